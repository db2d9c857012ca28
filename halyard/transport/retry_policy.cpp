#include "transport/retry_policy.h"

#include <ctime>
#include <random>

#include "platform/os.h"

namespace halyard {

bool retryable_status(long status) {
  return status == 429 || status == 502 || status == 503 || status == 504;
}

std::chrono::milliseconds RetryPolicy::delay(
    int attempt, std::optional<std::chrono::milliseconds> retry_after) const {
  if (retry_after) return *retry_after;
  auto backoff = initial_;
  for (int i = 2; i < attempt && backoff < max_; ++i) backoff *= 2;
  if (backoff > max_) backoff = max_;
  thread_local std::minstd_rand jitter{std::random_device{}()};
  const auto spread = backoff.count() / 5;
  if (spread <= 0) return backoff;
  std::uniform_int_distribution<long long> offset(-spread, spread);
  return std::chrono::milliseconds(backoff.count() + offset(jitter));
}

std::optional<std::chrono::milliseconds> parse_retry_after(const std::string& value) {
  std::size_t digits = 0;
  while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
  if (digits > 0 && digits == value.size()) {
    // Longer than 31 years is as long: the wait granted is bounded anyway.
    if (digits > 9) return std::chrono::milliseconds(999999999LL * 1000);
    return std::chrono::milliseconds(std::stoll(value) * 1000);
  }
  const std::optional<std::time_t> date = os::http_date(value);
  if (!date) return std::nullopt;
  const std::time_t at = *date;
  const std::time_t now = std::time(nullptr);
  return std::chrono::milliseconds(at > now ? (at - now) * 1000 : 0);
}

}  // namespace halyard
