// Watches the configuration file from a thread of halyard's own, so that a
// change is noticed without the application's threads doing anything: it
// looks at the file's identity (platform/os.h: the file, its size and when
// it was written, never its bytes) every interval, and calls changed() on
// its thread when the identity is not the one last seen, a file that
// appears or goes included, and has stayed so for one more look: a file
// written in place is not read while half of it is written. A file that
// stays as it is, read well or not, is not reported again.
//
// Threading: changed() and interval() are called on the watch's thread
// only, one call at a time. stop() may be called from any thread, once the
// watch is no longer wanted; it waits for a changed() under way.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/os.h"

namespace halyard {

class ConfigWatch {
 public:
  struct Hooks {
    // How long to wait before the next look; read before each wait, so
    // that a re-read may change it.
    std::function<std::chrono::milliseconds()> interval;
    std::function<void()> changed;
  };

  // seen: the identity of the file as it was read (nothing: there was
  // none). Starts the thread.
  ConfigWatch(std::string path, std::optional<os::FileIdentity> seen, Hooks hooks);
  // The thread must have been stopped (stop()) or be gone (a forked child).
  ~ConfigWatch();
  ConfigWatch(const ConfigWatch&) = delete;
  ConfigWatch& operator=(const ConfigWatch&) = delete;

  // Ends the thread and waits for it. Safe to call twice. With
  // threads_gone the thread no longer runs (a Windows process ends), and
  // nothing is waited for.
  void stop(bool threads_gone = false);

  // fork(): the child has no watch thread; start() gives it one again.
  void forget_after_fork();
  // Starts the thread when it does not run (after a fork), unless stopped.
  void start();
  bool running() const { return running_.load(std::memory_order_relaxed); }

 private:
  void run();

  std::string path_;
  // The watch thread's own: the identity last reported, and a new one
  // seen once, reported if the next look sees it again.
  std::optional<os::FileIdentity> seen_;
  std::optional<std::optional<os::FileIdentity>> settling_;
  Hooks hooks_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<bool> running_{false};
  std::thread* thread_ = nullptr;  // never destroyed while it may run
};

}  // namespace halyard
