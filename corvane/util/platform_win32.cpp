// The exit's operating-system calls on Windows.
#include <windows.h>

#include <bcrypt.h>
#include <io.h>

#include <cstdlib>

#include "util/platform.h"

namespace corvane::platform {

namespace {

// A static SRWLOCK needs no constructor: it is usable as it stands, also
// while the DLL is still being attached.
SRWLOCK g_agent_start_lock = SRWLOCK_INIT;

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kFileTimeOf1970 = 116444736000000000LL;

}  // namespace

// The system time, to the millisecond as Windows keeps it.
std::int64_t wall_clock_micros() {
  SYSTEMTIME system_time{};
  GetSystemTime(&system_time);
  FILETIME file_time{};
  SystemTimeToFileTime(&system_time, &file_time);
  const std::int64_t intervals =
      (static_cast<std::int64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
  const std::int64_t seconds = (intervals - kFileTimeOf1970) / 10000000;
  return seconds * 1000000 + static_cast<std::int64_t>(system_time.wMilliseconds) * 1000;
}

bool file_exists(const char* path) { return path != nullptr && _access(path, 0) == 0; }

const char* environment(const char* name) { return std::getenv(name); }

// Windows keeps no trace directory for the exit.
bool create_shared_directory(const char*) { return false; }

bool read_entropy(void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ULONG chunk = length > 0x10000000 ? 0x10000000 : static_cast<ULONG>(length);
    if (BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    out += chunk;
    length -= chunk;
  }
  return true;
}

void lock_agent_start() noexcept { AcquireSRWLockExclusive(&g_agent_start_lock); }
void unlock_agent_start() noexcept { ReleaseSRWLockExclusive(&g_agent_start_lock); }

}  // namespace corvane::platform
