// A consumer function's delivery span, held while the function works on
// the message: MQ calls the exit again when the function returns, and the
// span then goes to the agent with that moment, so that the agent can say
// how long the consumer worked. The span itself is the one made at the
// delivery; only when it is handed over changes.
//
// One span at most is held per connection: MQ delivers to a connection's
// consumers one message at a time. A held span still there at the next
// delivery, or at the connection's end, goes without the moment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agent/agent_interface.h"
#include "tracing/span_tags.h"
#include "tracing/tag_document.h"

struct ExitUserArea;

namespace corvane {

inline constexpr std::size_t kDeliveryNameSize = 64;
inline constexpr std::size_t kDeliveryContextSize = 129;

// What a held span's request points to. A delivery's span is made in the
// first three, so that holding it copies nothing; its tag document stays
// in the connection's get document until a get is to write that again.
struct HeldDelivery {
  bool held = false;
  SpanRequest request{};
  char name[kDeliveryNameSize] = {};
  char endpoint_id[kEndpointIdSize] = {};
  char context[kDeliveryContextSize] = {};  // the message's context, split in place
  // Copies of what was made elsewhere (a W3C context's ids), and of the
  // document once the get document is to be written again.
  char ids[136] = {};
  char document[kTagDocumentSize] = {};
};

// The connection's holder, to make a delivery's span in; a delivery held
// still (its function's return never came) is handed over first. Null
// when there is no memory for it.
HeldDelivery* delivery_holder(ExitUserArea& area);
// The same, for the common case inline: a holder that holds nothing.
inline HeldDelivery* delivery_holder(ExitUserArea& area, HeldDelivery* holder) {
  return holder != nullptr && !holder->held ? holder : delivery_holder(area);
}

// Holds the delivery's finished request, whose texts are in the holder's
// buffers, in the connection's get document (kept) or anywhere else (then
// copied); false when it cannot be held (a text too long for the holder),
// and the caller hands it over at once.
bool hold_delivery(ExitUserArea& area, const SpanRequest& request, const char* kept);

// Before the connection's get document is written again: a held delivery's
// document there is copied out first.
void copy_held_document(HeldDelivery& held);
inline void keep_held_document(HeldDelivery* held, const char* get_document) {
  if (held != nullptr && held->held && held->request.tags == get_document) {
    copy_held_document(*held);
  }
}

// Hands the held delivery span over, if there is one, with the moment its
// consumer function returned (0: not known).
void hand_over_delivery(ExitUserArea& area, int64_t function_returned);

}  // namespace corvane
