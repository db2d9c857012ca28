// The one tracing agent of the process, started by the first connection.
#pragma once

#include "agent/agent_interface.h"
#include "mq/mq_structs.h"

namespace corvane {

// The started agent; null until a connection has started it. Read and
// written only under the agent start lock.
extern AgentHandle g_tracelib_self;

// Returns the process's agent, loading and starting it first when no
// connection has yet. The first start cuts MQAXP.QMgrName at its first
// blank and starts the agent with that name. Null when the agent cannot be
// loaded or started; the next connection tries again.
AgentHandle start_agent_once(MQAXP* parms);

}  // namespace corvane
