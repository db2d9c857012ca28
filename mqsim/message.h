// A message as the stand-in queue manager stores it: descriptor, data and
// properties.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mq/mq_structs.h"
#include "property.h"

namespace mqsim {

struct StoredMessage {
  MQMD md{};  // Version 2, filled as MQ fills it on put
  std::vector<unsigned char> data;
  std::vector<Property> properties;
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
