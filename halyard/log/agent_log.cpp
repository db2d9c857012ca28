#include "log/agent_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/os.h"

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
  if (!path_.empty()) {
    name_ = file_name_of(path_);
    directory_ = std::make_unique<OwnDirectory>(directory_of(path_));
  }
  open_locked();
}

AgentLog::~AgentLog() {
  if (fd_ >= 0) os::close_file(fd_);
}

void AgentLog::open_locked() {
  fd_ = -1;
  size_ = 0;
  if (!directory_) return;
  // The log itself is refused: standard error is the only place left.
  if (!directory_->refusal().empty()) {
    std::fprintf(stderr, "halyard: the directory %s %s; no log is kept there\n",
                 directory_->path().c_str(), directory_->refusal().c_str());
    return;
  }
  OwnFile file = directory_->open_file(name_);
  if (file.fd < 0) {
    std::fprintf(stderr, "halyard: the log file %s is refused (%s); no log is kept\n",
                 path_.c_str(), file.problem.c_str());
    return;
  }
  fd_ = file.fd;
  size_ = file_size(fd_);
}

void AgentLog::rotate_locked() {
  const OwnFile file = directory_->rotate_file(fd_, name_);
  fd_ = file.fd;
  size_ = fd_ >= 0 ? file_size(fd_) : 0;
  if (fd_ < 0) {
    std::fprintf(stderr, "halyard: the log file %s is refused (%s); no log is kept\n",
                 path_.c_str(), file.problem.c_str());
  }
}

bool AgentLog::write(int level, std::string_view text) {
  if (!enabled(level)) return true;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
  const std::tm utc = os::utc_time(seconds);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  char head[128];
  std::snprintf(head, sizeof head, "%s.%06lldZ %s pid=%ld tid=%ld ", stamp,
                static_cast<long long>(micros), level_name(level), os::process_id(),
                os::thread_id());
  std::string line = head;
  // One record a line, whatever the text holds.
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);

  std::unique_lock lock(mutex_, std::defer_lock);
  if (!never_wait_.load(std::memory_order_relaxed)) {
    lock.lock();
  } else if (!lock.try_lock()) {
    // Left out on purpose: anywhere else could wait as well.
    return true;
  }
  if (fd_ >= 0 && size_ + line.size() + 1 > max_bytes_) rotate_locked();
  if (fd_ < 0) return false;
  if (!append_line(fd_, line, Turns::kNeverWait).whole) return false;
  size_ += line.size() + 1;
  return true;
}

}  // namespace halyard
