// Message expiry (MQMD.Expiry, tenths of a second from the put): a message
// whose time has run out is discarded when a get would have returned it,
// with the expiration report it asked for, and is never returned.
#include <chrono>

#include "mqi_common.h"

namespace mqsim {

using namespace mqi;

namespace {

bool expired(const StoredMessage& message, long long now) {
  return message.expires_at_millis != 0 && message.expires_at_millis <= now;
}

}  // namespace

long long Connection::now_millis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(qmgr_.clock_().time_since_epoch())
      .count();
}

void Connection::discard_expired(const std::shared_ptr<Queue>& queue, const MessageFilter& filter) {
  const long long now = now_millis();
  for (;;) {
    const auto first = queue->get(filter, 0, false);
    if (!first || !expired(*first, now)) return;
    // Taken by its place on the queue: another getter may have taken it
    // first, and another message may have the same id.
    const QueuePosition position = first->position;
    const auto taken =
        queue->get([&](const StoredMessage& m) { return m.position == position; }, 0, true);
    if (taken) report_expiry(*taken);
  }
}

bool Connection::discard_if_expired(const StoredMessage& message) {
  if (!expired(message, now_millis())) return false;
  report_expiry(message);
  return true;
}

void Connection::present_expiry(StoredMessage& message) const {
  if (message.expires_at_millis == 0) return;
  // What is left, rounded up: a message returned has not expired.
  const long long left = message.expires_at_millis - now_millis();
  message.md.Expiry = static_cast<MQLONG>(std::max(1LL, (left + 99) / 100));
}

}  // namespace mqsim
