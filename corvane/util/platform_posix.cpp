#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "util/platform.h"

namespace corvane::platform {

namespace {
pthread_mutex_t g_agent_start_mutex = PTHREAD_MUTEX_INITIALIZER;
}  // namespace

std::int64_t wall_clock_micros() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

bool file_exists(const char* path) { return path != nullptr && access(path, F_OK) == 0; }

const char* environment(const char* name) { return std::getenv(name); }

bool create_shared_directory(const char* path) {
  if (path == nullptr || mkdir(path, 01777) != 0) return false;
  // mkdir applies the umask; set the full mode again, but only on the
  // directory this call made, never on one that existed before, and
  // through a descriptor of it: a path swapped for a link in between
  // leads nowhere.
  const int directory = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return true;
  struct stat info {};
  if (fstat(directory, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid()) {
    fchmod(directory, 01777);
  }
  close(directory);
  return true;
}

bool read_entropy(void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t got = getrandom(out, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

void lock_agent_start() noexcept { pthread_mutex_lock(&g_agent_start_mutex); }

void unlock_agent_start() noexcept { pthread_mutex_unlock(&g_agent_start_mutex); }

}  // namespace corvane::platform
