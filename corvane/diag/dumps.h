// Debug dumps of the MQ structures of an exit call. Every line goes to the
// agent's log at level 0; callers call these only when the connection's log
// level is debug. Functions given the MQAXP log to the agent of the
// connection's ExitUserArea.
#pragma once

#include <cstdint>

#include "agent/agent_interface.h"
#include "mq/mq_structs.h"

extern "C" {

void DumpParms(PMQAXP pExitParms);
void DumpContext(AgentHandle agent, PMQAXC pExitContext);
void DumpExitChainArea(PMQAXP pExitParms);
void DumpMQMD(AgentHandle agent, PMQMD pMsgDesc);

// Sixteen bytes a line: address, four groups of four bytes in hexadecimal,
// and the bytes as characters ('.' for those not printable). Nothing for a
// null address or a length of 0.
void DumpHex(AgentHandle agent, const void* address, uint64_t length);

// Every property of the exit message handle, one line each.
void dumpProperties(PMQAXP pExitParms, PMQHCONN pHconn);

void fprint_hex(AgentHandle agent, const char* name, const MQLONG* value);
void fprint_phex(AgentHandle agent, const char* name, MQLONG* const* value);
void fprint_int(AgentHandle agent, const char* name, const MQLONG* value);
void fprint_pint(AgentHandle agent, const char* name, MQLONG* const* value);

}  // extern "C"
