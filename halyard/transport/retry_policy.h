// When and how soon a failed OTLP/HTTP export is tried again: on 429, 502,
// 503, 504 and on connection failures, with exponential backoff and jitter,
// honouring the server's Retry-After.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace halyard {

bool retryable_status(long status);

class RetryPolicy {
 public:
  RetryPolicy(int max_attempts, std::chrono::milliseconds initial_backoff,
              std::chrono::milliseconds max_backoff)
      : max_attempts_(max_attempts), initial_(initial_backoff), max_(max_backoff) {}

  int max_attempts() const { return max_attempts_; }

  // The wait before attempt number `attempt` (2 for the first retry): the
  // server's Retry-After when it gave one, else the backoff with jitter of
  // up to a fifth either way.
  std::chrono::milliseconds delay(int attempt,
                                  std::optional<std::chrono::milliseconds> retry_after) const;

 private:
  int max_attempts_;
  std::chrono::milliseconds initial_;
  std::chrono::milliseconds max_;
};

// A Retry-After value: delta-seconds or an HTTP date (against now); none
// when it is neither.
std::optional<std::chrono::milliseconds> parse_retry_after(const std::string& value);

}  // namespace halyard
