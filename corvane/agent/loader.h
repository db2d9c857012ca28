// Finds, loads and binds the tracing agent library.
//
// The library handle and the 28 function pointers are written only while
// loading, which callers do under the agent start lock; afterwards they are
// only read, from every thread.
#pragma once

#include <cstddef>

#include "agent/agent_interface.h"

extern "C" {

// Loads the agent unless it already is. Returns 0 when it is loaded, -1
// when no usable library was found. ctx is only passed to mq_demlog. The
// caller holds the agent start lock.
int mq_preload_agent(void* ctx);

// Loads the agent from path instead of searching (a diagnostic aid).
// Returns 0 or -1.
int mq_debug_preload_agent(const char* path);

}  // extern "C"

namespace corvane::agent {

inline constexpr std::size_t kAgentPathCapacity = 4096;
inline constexpr int kMaxAgentCandidates = 4;

struct AgentCandidates {
  char paths[kMaxAgentCandidates][kAgentPathCapacity];
  int count;
};

// The places to look for the agent library, in order: next to the module
// whose file is module_file (null when unknown), the MQ exit directories,
// and the product's installation directory.
void build_agent_candidates(const char* module_file, AgentCandidates& out);

extern void* _local_mq_dem_handle;
#define CORVANE_DECLARE_AGENT_POINTER(name, result, params) extern name##_fn _local_mq_##name;
CORVANE_AGENT_FUNCTIONS(CORVANE_DECLARE_AGENT_POINTER)
#undef CORVANE_DECLARE_AGENT_POINTER

}  // namespace corvane::agent
