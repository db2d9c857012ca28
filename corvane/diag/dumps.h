// Debug dumps of the MQ structures of an exit call, written to the agent's
// log at level 0. Callers call them only when the connection's log level is
// debug.
#pragma once

#include "agent/agent_interface.h"
#include "mq/mq_structs.h"

extern "C" {

void DumpParms(PMQAXP pExitParms);
void DumpContext(AgentHandle agent, PMQAXC pExitContext);

}  // extern "C"
