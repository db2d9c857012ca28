#include "encoding/span_data.h"

#include <cstring>

namespace halyard {

namespace {

void assign(std::string& to, const char* text) {
  if (text == nullptr) {
    to.clear();
    return;
  }
  const std::size_t length = std::strlen(text);
  if (length > to.capacity()) {
    // Room for this text and a little more (tag documents of one kind vary
    // by a few bytes), not the double that assign would make: a full queue
    // of spans keeps this much.
    constexpr std::size_t kStep = 64;
    std::string room;
    room.reserve((length + kStep) & ~(kStep - 1));
    room.assign(text, length);
    to.swap(room);
    return;
  }
  // Within the slot's room (the common case once the queue has gone round):
  // sized, then copied, without assign's care for a text inside itself.
  to.resize(length);
  std::memcpy(to.data(), text, length);
}

}  // namespace

void copy_request(const SpanRequest& request, SpanData& span) {
  assign(span.name, request.name);
  span.kind = request.kind;
  span.start_micros = request.startTime;
  span.end_micros = request.endTime;
  assign(span.trace_id, request.traceId);
  assign(span.parent_span_id, request.parentSpanId);
  assign(span.span_id, request.spanId);
  assign(span.tags, request.tags);
  assign(span.endpoint_id, request.endpointId);
}

}  // namespace halyard
