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
#include "tracing/tag_document.h"

struct ExitUserArea;

namespace corvane {

struct HeldDelivery {
  bool held = false;
  SpanRequest request{};
  // The texts the request points to, copied: the delivery's own buffers
  // are gone, and a get inside the consumer function writes the
  // connection's get document again.
  char name[64] = {};
  char endpoint_id[512] = {};
  char ids[136] = {};  // trace id, parent span id, span id, sampled; each ends in NUL
  char document[kTagDocumentSize] = {};
};

// Holds the delivery's finished request and its tag document; false when
// it cannot be held (no memory for the connection's holder, or a text too
// long for it), and the caller hands it over at once.
bool hold_delivery(ExitUserArea& area, const SpanRequest& request, const char* document);

// Hands the held delivery span over, if there is one, with the moment its
// consumer function returned (0: not known).
void hand_over_delivery(ExitUserArea& area, int64_t function_returned);

}  // namespace corvane
