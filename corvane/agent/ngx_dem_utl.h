// Starting the agent, and the loader's own messages while no agent exists.
#pragma once

#include <cstdio>

#include "agent/agent_interface.h"

extern "C" {

// The product name and build identity the agent is started with.
extern const char kAgentProductName[];
extern const char kExitBuildIdentity[];   // as reported in span tags
extern const char kAgentBuildIdentity[];  // as given to i_start_agent

dem_ctx make_dem_ctx(FILE* stream, int flags);

// Starts the agent. Returns 0 when it started, -1 when not; on failure
// writes a line to stream when one is given.
int dem_init_process(AgentHandle agent, FILE* stream, const char* qmgr_name);

// Writes text and a newline to standard output; ctx is ignored.
void mq_demlog(void* ctx, const char* text);

}  // extern "C"
