// halyard's own log file: the exit's log lines and halyard's reports, one
// line each with time, level, process and thread, filtered by level and
// bounded in size (the file is renamed to <file>.1 when full).
//
// Threading: write() may be called from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace halyard {

enum LogLevel { kDebug = 0, kInfo = 1, kWarn = 2, kError = 3 };

class AgentLog {
 public:
  AgentLog(std::string path, int min_level, std::size_t max_bytes);
  ~AgentLog();
  AgentLog(const AgentLog&) = delete;
  AgentLog& operator=(const AgentLog&) = delete;

  void write(int level, std::string_view text);
  bool enabled(int level) const { return level >= min_level_; }
  const std::string& path() const { return path_; }

  // Around fork(): the child gets an unlocked log that is its own.
  void lock_for_fork() { mutex_.lock(); }
  void unlock_after_fork() { mutex_.unlock(); }

 private:
  void open_locked();

  std::string path_;
  int min_level_;
  std::size_t max_bytes_;
  std::mutex mutex_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

}  // namespace halyard
