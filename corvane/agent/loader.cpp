#include "agent/loader.h"

#include <cstdio>
#include <cstring>

#include "agent/dynamic_library.h"
#include "agent/ngx_dem_utl.h"
#include "util/bounded_format.h"
#include "util/platform.h"

#ifndef CORVANE_AGENT_INSTALL_PATH
#define CORVANE_AGENT_INSTALL_PATH "/opt/corvane/lib/halyard.so"
#endif

#ifndef CORVANE_USE_DEEPBIND
#define CORVANE_USE_DEEPBIND 1
#endif

namespace corvane::agent {

void* _local_mq_dem_handle = nullptr;
#define CORVANE_DEFINE_AGENT_POINTER(name, result, params) name##_fn _local_mq_##name = nullptr;
CORVANE_AGENT_FUNCTIONS(CORVANE_DEFINE_AGENT_POINTER)
#undef CORVANE_DEFINE_AGENT_POINTER

namespace {

static_assert(sizeof(SpanRequest) == 19 * 8, "SpanRequest is 19 words");

// Libraries that lacked a function. Each is reported once and never loaded
// again in this process; the search treats it as absent. Plain storage: the
// module must not run constructors in its host.
constexpr int kMaxRejected = 8;
char g_rejected[kMaxRejected][kAgentPathCapacity];
int g_rejected_count = 0;

bool is_rejected(const char* path) {
  for (int i = 0; i < g_rejected_count; ++i) {
    if (std::strcmp(g_rejected[i], path) == 0) return true;
  }
  return false;
}

void reject(const char* path) {
  if (g_rejected_count < kMaxRejected) {
    copy_text(g_rejected[g_rejected_count++], kAgentPathCapacity, path);
  }
}

// Libraries that could not be loaded (a truncated or damaged file, one
// built for another machine). Reported once each: the load is tried again
// at every connection, so that a library mended or replaced while the
// process runs is taken, but a line at every connection would flood a
// queue manager's output. Plain storage, written under the agent start
// lock.
char g_unloadable[kMaxRejected][kAgentPathCapacity];
int g_unloadable_count = 0;

// True the first time a path's load failure is seen.
bool first_load_failure(const char* path) {
  for (int i = 0; i < g_unloadable_count; ++i) {
    if (std::strcmp(g_unloadable[i], path) == 0) return false;
  }
  if (g_unloadable_count < kMaxRejected) {
    copy_text(g_unloadable[g_unloadable_count++], kAgentPathCapacity, path);
  }
  return true;
}

struct AgentFunctions {
#define CORVANE_AGENT_MEMBER(name, result, params) name##_fn name;
  CORVANE_AGENT_FUNCTIONS(CORVANE_AGENT_MEMBER)
#undef CORVANE_AGENT_MEMBER
};

// Looks every function up before publishing any, so that a library that
// lacks one leaves all pointers null and the connection runs untraced
// instead of ending the host process.
bool bind_functions(void* library, void* ctx) {
  AgentFunctions found{};
#define CORVANE_BIND_AGENT_FUNCTION(name, result, params)                          \
  found.name = reinterpret_cast<name##_fn>(platform::find_symbol(library, #name)); \
  if (found.name == nullptr) {                                                     \
    mq_demlog(ctx, "no symbol, incompatible tracing agent!");                      \
    mq_demlog(ctx, #name);                                                         \
    return false;                                                                  \
  }
  CORVANE_AGENT_FUNCTIONS(CORVANE_BIND_AGENT_FUNCTION)
#undef CORVANE_BIND_AGENT_FUNCTION

#define CORVANE_PUBLISH_AGENT_FUNCTION(name, result, params) _local_mq_##name = found.name;
  CORVANE_AGENT_FUNCTIONS(CORVANE_PUBLISH_AGENT_FUNCTION)
#undef CORVANE_PUBLISH_AGENT_FUNCTION
  return true;
}

// No library in any place searched: the connection runs untraced, which
// would look like success. Said once per process (the search is repeated
// at every connection), with the places searched. Plain storage, written
// under the agent start lock.
bool g_absence_reported = false;

void report_absence(const AgentCandidates& candidates, void* ctx) {
  if (g_absence_reported) return;
  g_absence_reported = true;
  static char line[kMaxAgentCandidates * (kAgentPathCapacity + 2) + 96];  // off the stack
  std::size_t used = copy_text(line, sizeof line, "no tracing agent library found (searched ");
  for (int i = 0; i < candidates.count; ++i) {
    used += join_into(line + used, sizeof line - used, {i == 0 ? "" : ", ", candidates.paths[i]});
  }
  copy_text(line + used, sizeof line - used, "); connections run untraced");
  mq_demlog(ctx, line);
}

int load_agent_from(const char* path, void* ctx) {
  void* library = platform::open_library(path, CORVANE_USE_DEEPBIND != 0);
  if (library == nullptr) {
    char error[1024];
    platform::last_library_error(error, sizeof error);
    if (first_load_failure(path)) {
      mq_demlog(ctx, "failed to load tracing agent library!");
      mq_demlog(ctx, error);
    }
    return -1;
  }
  if (!bind_functions(library, ctx)) {
    platform::close_library(library);
    reject(path);
    return -1;
  }
  _local_mq_dem_handle = library;
  return 0;
}

}  // namespace

void build_agent_candidates(const char* module_file, AgentCandidates& out) {
  out = AgentCandidates{};
  char* first = out.paths[0];
  std::size_t dir_length = 0;
  if (module_file != nullptr) {
    const char* last = std::strrchr(module_file, platform::kPathSeparator);
    if (last != nullptr) {
      dir_length = static_cast<std::size_t>(last - module_file) + 1;
      if (dir_length > kAgentPathCapacity - 1) dir_length = kAgentPathCapacity - 1;
      std::memcpy(first, module_file, dir_length);
    }
  }
  copy_text(first + dir_length, kAgentPathCapacity - dir_length, platform::kAgentLibraryName);
  int n = 1;
#if defined(_WIN32)
  copy_text(out.paths[n++], kAgentPathCapacity, "C:\\ProgramData\\IBM\\MQ\\exits64\\halyard.dll");
#else
  copy_text(out.paths[n++], kAgentPathCapacity, "/var/mqm/exits64/halyard.so");
  copy_text(out.paths[n++], kAgentPathCapacity, "/var/mqm/exits/halyard.so");
  copy_text(out.paths[n++], kAgentPathCapacity, CORVANE_AGENT_INSTALL_PATH);
#endif
  out.count = n;
}

}  // namespace corvane::agent

using namespace corvane;
using namespace corvane::agent;

extern "C" int mq_preload_agent(void* ctx) {
  if (_local_mq_dem_handle != nullptr) {
    mq_demlog(ctx, "Load Tracing Agent in shared mode (loaded)");
    return 0;
  }
  char module_file[kAgentPathCapacity];
  const bool known = platform::module_file_of(reinterpret_cast<const void*>(&mq_preload_agent),
                                              module_file, sizeof module_file);
  if (!known && platform::module_file_problem()[0] != '\0') {
    mq_demlog(ctx, platform::module_file_problem());
  }

  static AgentCandidates candidates;  // 16 KiB: kept off the caller's stack
  build_agent_candidates(known ? module_file : nullptr, candidates);
  bool rejected_one = false;
  for (int i = 0; i < candidates.count; ++i) {
    const char* path = candidates.paths[i];
    if (!platform::file_exists(path)) continue;
    if (!is_rejected(path)) return load_agent_from(path, ctx);
    rejected_one = true;
  }
  // A library refused as incompatible was reported when it was refused.
  if (!rejected_one) report_absence(candidates, ctx);
  return -1;
}

extern "C" int mq_debug_preload_agent(const char* path) {
  if (path == nullptr) return -1;
  platform::AgentStartGuard guard;
  // An agent in use is never replaced: connections may be calling it.
  if (_local_mq_dem_handle == nullptr && load_agent_from(path, nullptr) != 0) {
    return -1;
  }
  std::printf("debug_preload_agent, %p, %p\n", reinterpret_cast<void*>(&mq_preload_agent),
              _local_mq_dem_handle);
  std::fflush(stdout);
  return 0;
}
