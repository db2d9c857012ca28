// A second API exit for the tests, linked into the test program and
// configured as MQ configures any exit: by the Data= of its stanza, which
// reaches MQAXP.ExitData. Tokens, separated by ';':
//   name=<x>      how it names itself in the call log (default "exit")
//   props=<p>     asks MQ for the properties under prefix <p>
//   optout        GetBefore sets ExitMsgHandle to MQHM_NONE
//   put=<n>       PutBefore answers ExitResponse <n> (MQXCC_*)
//   put2=<n>      ... and ExitResponse2 <n> (MQXR2_*)
//   change        PutBefore changes the message: priority 7, data "changed"
//   tag=<v>       PutBefore sets property "<props>.tag" to <v> on its handle
//   stat=<n>      StatBefore answers ExitResponse <n>
// Every exit function it registers (put, get, cmit, back, stat) writes
// "<name>:<function>:<reason>" to the call log, which all scripted exits of
// the process share.
#pragma once

#include <string>
#include <vector>

#include "mq/mq_exits.h"
#include "queue_manager.h"

namespace testsupport {

extern "C" void ScriptedExitEntryPoint(PMQAXP pExitParms, PMQAXC pExitContext, PMQLONG pCompCode,
                                       PMQLONG pReason);

// Adds a scripted exit to the queue manager, after the exits it has.
void add_scripted_exit(mqsim::QueueManager& qmgr, const std::string& data);

std::vector<std::string> scripted_exit_calls();
void clear_scripted_exit_calls();

// What the scripted exits saw in their handles after a get.
std::vector<std::string> scripted_exit_properties_seen();

}  // namespace testsupport
