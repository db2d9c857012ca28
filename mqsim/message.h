// A message as the stand-in queue manager stores it: descriptor, data and
// properties.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mq/mq_structs.h"
#include "property.h"

namespace mqsim {

// Where a message stands on its queue, fixed when it arrives there: MQ
// returns higher priorities first and, within one priority, the earlier
// arrival first. The browse cursor and the unit of work keep a position, so
// that two messages with one MsgId are still two.
struct QueuePosition {
  MQLONG priority = 0;    // as the queue ordered it on arrival
  long long arrival = 0;  // unique on its queue
  bool operator==(const QueuePosition&) const = default;
};

inline bool comes_before(const QueuePosition& a, const QueuePosition& b) {
  return a.priority != b.priority ? a.priority > b.priority : a.arrival < b.arrival;
}

struct StoredMessage {
  MQMD md{};  // Version 2, filled as MQ fills it on put
  std::vector<unsigned char> data;
  std::vector<Property> properties;
  QueuePosition position;  // set by the queue that holds it
  // When the message's Expiry runs out, in milliseconds since the epoch
  // of the queue manager's clock; 0 for a message that does not expire.
  long long expires_at_millis = 0;
};

// Sets PutDate and PutTime to now, as MQ does when it puts a message.
void put_date_and_time(MQMD& md);

// A self-contained binary form, for queues that live in files.
std::vector<unsigned char> encode_message(const StoredMessage& message);
std::optional<StoredMessage> decode_message(const std::vector<unsigned char>& bytes);

}  // namespace mqsim
