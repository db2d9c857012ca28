// halyard's own log file: the exit's log lines and halyard's reports, one
// line each with time, level, process and thread, filtered by level and
// bounded in size (the file is renamed to <file>.1 when full).
//
// The file is opened as halyard's own (files/own_file.h), in its directory
// as checked when the log was made and held since (a directory swapped
// later keeps the log where it was): a refused directory, or a planted
// link, FIFO or other user's file under its name, is refused with one line
// on standard error, and then no log is kept. An empty path keeps no log.
// A line that a full file system takes only in part is cut off again
// (unless another process has appended since) and reported as not written.
//
// Threading: write() may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "files/own_file.h"

namespace halyard {

enum LogLevel { kDebug = 0, kInfo = 1, kWarn = 2, kError = 3 };

class AgentLog {
 public:
  AgentLog(std::string path, int min_level, std::size_t max_bytes);
  ~AgentLog();
  AgentLog(const AgentLog&) = delete;
  AgentLog& operator=(const AgentLog&) = delete;

  // False when a line at or above the log's level reached no file (none is
  // kept, or writing failed), so that the caller can say it elsewhere.
  bool write(int level, std::string_view text);
  bool enabled(int level) const { return level >= min_level_.load(std::memory_order_relaxed); }
  // The level a re-read configuration gives; lines from now on follow it.
  void set_level(int min_level) { min_level_.store(min_level, std::memory_order_relaxed); }
  const std::string& path() const { return path_; }

  // From now on a line whose turn would have to wait is left out: at the
  // end of a Windows process a thread that Windows stopped may hold the
  // lock forever, and the process must still end.
  void never_wait() { never_wait_.store(true); }

  // Around fork(): the child gets an unlocked log that is its own.
  void lock_for_fork() { mutex_.lock(); }
  void unlock_after_fork() { mutex_.unlock(); }

 private:
  void open_locked();
  void rotate_locked();

  std::string path_;
  std::string name_;
  std::unique_ptr<OwnDirectory> directory_;  // none without a path
  std::atomic<int> min_level_;
  std::size_t max_bytes_;
  std::mutex mutex_;
  std::atomic<bool> never_wait_{false};
  int fd_ = -1;
  std::size_t size_ = 0;
};

}  // namespace halyard
