// Every operating-system call of the exit sits behind these few functions,
// so that each platform supplies one file (platform_posix.cpp, ...) and the
// callers stay the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::platform {

// Wall clock, microseconds since 1970-01-01 UTC.
std::int64_t wall_clock_micros();

bool file_exists(const char* path);

// The value of an environment variable, or null.
const char* environment(const char* name);

// Creates a directory that every user may write into but in which nobody
// can remove or replace another user's files (mode 01777, whatever the
// umask). An existing directory is left as it is. Returns true when this
// call created it.
bool create_shared_directory(const char* path);

// Fills buffer with bytes from the operating system's random source.
// Returns false when the source cannot be read.
bool read_entropy(void* buffer, std::size_t length);

// The process-wide lock under which the exit loads and starts the agent once
// per process. It needs no constructor or destructor, so that it can live in
// a module loaded into processes we do not own.
void lock_agent_start() noexcept;
void unlock_agent_start() noexcept;

class AgentStartGuard {
 public:
  AgentStartGuard() noexcept { lock_agent_start(); }
  ~AgentStartGuard() { unlock_agent_start(); }
  AgentStartGuard(const AgentStartGuard&) = delete;
  AgentStartGuard& operator=(const AgentStartGuard&) = delete;
};

}  // namespace corvane::platform
