#include "config/config_watch.h"

#include <new>
#include <system_error>
#include <utility>

namespace halyard {

ConfigWatch::ConfigWatch(std::string path, std::optional<os::FileIdentity> seen, Hooks hooks)
    : path_(std::move(path)), seen_(seen), hooks_(std::move(hooks)) {
  start();
}

ConfigWatch::~ConfigWatch() { stop(); }

void ConfigWatch::start() {
  std::lock_guard lock(mutex_);
  if (stopping_ || thread_ != nullptr) return;
  try {
    thread_ = new std::thread(&ConfigWatch::run, this);
    running_.store(true, std::memory_order_relaxed);
  } catch (const std::system_error&) {
    // No thread to be had: the file is not watched, the settings stay.
  }
}

void ConfigWatch::stop(bool threads_gone) {
  std::thread* thread = nullptr;
  {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!threads_gone) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return;  // held by a thread Windows stopped: nothing to do
    }
    stopping_ = true;
    wake_.notify_all();
    if (!threads_gone) thread = std::exchange(thread_, nullptr);
  }
  if (thread != nullptr) {
    thread->join();
    delete thread;
  }
  running_.store(false, std::memory_order_relaxed);
}

void ConfigWatch::forget_after_fork() {
  // Only the forking thread exists in the child: the parent's watch thread
  // and its lock are not the child's.
  new (&mutex_) std::mutex();
  new (&wake_) std::condition_variable();
  thread_ = nullptr;
  running_.store(false, std::memory_order_relaxed);
}

void ConfigWatch::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const std::chrono::milliseconds interval = hooks_.interval();
    if (interval.count() <= 0) {
      wake_.wait(lock, [&] { return stopping_; });
    } else {
      wake_.wait_for(lock, interval, [&] { return stopping_; });
    }
    if (stopping_) return;
    lock.unlock();
    const std::optional<os::FileIdentity> now = os::file_identity(path_);
    if (now == seen_) {
      settling_.reset();  // changed and changed back
    } else if (settling_ != now) {
      settling_ = now;
    } else {
      seen_ = now;
      settling_.reset();
      hooks_.changed();
    }
    lock.lock();
  }
}

}  // namespace halyard
