// What the transports to one backend share: its scheme, host and port, so
// that the spans' and the metrics' exports to one collector are one
// backend. It keeps the backend's request to wait, so that no transport
// sends to it before the time it named, and which hints about its endpoint
// were said, so that each is said once.
//
// Threading: every function may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "transport/transport.h"

namespace halyard {

class SharedBackend {
 public:
  using Clock = std::chrono::steady_clock;

  // The longest wait a backend is granted at a time. A collector sheds load
  // for seconds; one that asks for more (by mistake, or "a year") is asked
  // again after this, one request, so that a backend cannot silence the
  // export for longer, nor be flooded.
  static constexpr std::chrono::milliseconds kLongestWait{5 * 60 * 1000};
  // While a backend keeps asking to wait, it is said again at most this
  // often.
  static constexpr std::chrono::milliseconds kSayAgainEvery{5 * 60 * 1000};

  // The backend that url names (scheme, host and port), shared with every
  // transport made to it that still exists.
  static std::shared_ptr<SharedBackend> of(std::string_view url);

  // The backend answered a request of destination's by asking to wait
  // asked (why: what it answered). Nothing goes to it before now plus
  // asked, or kLongestWait at most; a wait is never shortened. Returns the
  // line to say: the first of an episode of waits, or one not said for
  // kSayAgainEvery; empty otherwise.
  std::string asked_to_wait(const std::string& destination, std::chrono::milliseconds asked,
                            const std::string& why);
  // The backend answered without asking to wait: an episode of waits ends.
  // Returns the line that says so, once; else empty.
  std::string answered(const std::string& destination);
  // The wait still to be waited, if any.
  std::optional<Hold> hold() const;

  // Hints about an endpoint's settings, each said once per backend.
  // True the first time for hint; false after.
  bool first_time(unsigned hint);

 private:
  mutable std::mutex mutex_;
  // The clock's ticks until which nothing is sent, also read without the
  // lock: a backend that does not ask to wait costs a send one load (and a
  // forked child never waits for a lock its parent's threads held).
  std::atomic<Clock::rep> until_{0};
  std::string why_;
  // The episode: from its first request to wait to the first answer
  // without one.
  bool waiting_ = false;
  Clock::time_point episode_began_{};
  Clock::time_point last_said_{};
  int asks_ = 0;
  unsigned hints_said_ = 0;
};

// A duration as the log says it: "300 ms", "1.5 s", "30 s".
std::string duration_text(std::chrono::milliseconds duration);

}  // namespace halyard
