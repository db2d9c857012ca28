#include "log/agent_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace halyard {

namespace {

const char* level_name(int level) {
  switch (level) {
    case kDebug: return "DEBUG";
    case kInfo: return "INFO ";
    case kWarn: return "WARN ";
    default: return "ERROR";
  }
}

}  // namespace

AgentLog::AgentLog(std::string path, int min_level, std::size_t max_bytes)
    : path_(std::move(path)), min_level_(min_level), max_bytes_(max_bytes) {
  std::lock_guard lock(mutex_);
  open_locked();
}

AgentLog::~AgentLog() {
  if (fd_ >= 0) close(fd_);
}

void AgentLog::open_locked() {
  // Readable by its owner only: the trace directory is shared by every user.
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  struct stat info {};
  size_ = fd_ >= 0 && fstat(fd_, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

void AgentLog::write(int level, std::string_view text) {
  if (!enabled(level)) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  char head[128];
  std::snprintf(head, sizeof head, "%s.%06lldZ %s pid=%ld tid=%ld ", stamp,
                static_cast<long long>(micros), level_name(level), static_cast<long>(getpid()),
                static_cast<long>(syscall(SYS_gettid)));
  std::string line = head;
  // One record a line, whatever the text holds.
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');

  std::lock_guard lock(mutex_);
  if (fd_ >= 0 && size_ + line.size() > max_bytes_) {
    close(fd_);
    std::rename(path_.c_str(), (path_ + ".1").c_str());
    open_locked();
  }
  if (fd_ < 0) return;
  const ssize_t written = ::write(fd_, line.data(), line.size());
  if (written > 0) size_ += static_cast<std::size_t>(written);
}

}  // namespace halyard
