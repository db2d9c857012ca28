#include "log/agent_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "files/own_file.h"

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
  fd_ = -1;
  size_ = 0;
  if (path_.empty()) return;
  OwnFile file = open_own_file(path_);
  if (file.fd < 0) {
    // The log itself is refused: standard error is the only place left.
    std::fprintf(stderr, "halyard: the log file %s is refused (%s); no log is kept\n",
                 path_.c_str(), file.problem.c_str());
    return;
  }
  fd_ = file.fd;
  struct stat info {};
  if (fstat(fd_, &info) == 0) size_ = static_cast<std::size_t>(info.st_size);
}

void AgentLog::rotate_locked() {
  const std::string old_path = path_ + ".1";
  struct stat ours {}, named {};
  const bool still_ours = fstat(fd_, &ours) == 0 && lstat(path_.c_str(), &named) == 0 &&
                          ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
  if (still_ours && !is_own_file_or_absent(old_path)) {
    // Something not ours sits where the old log goes, and rename() would
    // replace it: start the log afresh in place instead.
    if (ftruncate(fd_, 0) != 0) {
      std::fprintf(stderr, "halyard: the log file %s is full and cannot be rotated; no log is kept\n",
                   path_.c_str());
      close(fd_);
      fd_ = -1;
    }
    size_ = 0;
    return;
  }
  close(fd_);
  // A name someone else has taken over meanwhile is not ours to move.
  if (still_ours) std::rename(path_.c_str(), old_path.c_str());
  open_locked();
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
  if (fd_ >= 0 && size_ + line.size() > max_bytes_) rotate_locked();
  if (fd_ < 0) return;
  const ssize_t written = ::write(fd_, line.data(), line.size());
  if (written > 0) size_ += static_cast<std::size_t>(written);
}

}  // namespace halyard
