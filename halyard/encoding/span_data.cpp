#include "encoding/span_data.h"

#include <cstring>

#include "bytes/short_copy.h"

namespace halyard {

namespace {

// Inline in each of the six copies of a span's hand-off: called, it cost
// about 17 instructions more each.
[[gnu::always_inline]] inline void assign_length(std::string& to, const char* text,
                                                 std::size_t length) {
  if (length > to.capacity()) {
    // Room for this text in whole steps (with its zero byte), not the
    // double that assign would make: a full queue of spans keeps this
    // much. Ids and names take what they need; tag documents steps of 512
    // bytes, as those of a connection's puts and gets differ by a few
    // hundred bytes: a span of one mostly fits where one of the other was.
    const std::size_t step = length < 256 ? 16 : 512;
    std::string room;
    room.reserve(((length + step) & ~(step - 1)) - 1);
    room.assign(text, length);
    to.swap(room);
    return;
  }
  // Within the slot's room (the common case once the queue has gone round):
  // sized, then copied, without assign's care for a text inside itself;
  // ids and names without a call of memcpy. Ids and most names are as long
  // as the slot's last text: no call to size it.
  if (length != to.size()) to.resize(length);
  common::copy_short(to.data(), text, length);
}

[[gnu::always_inline]] inline void assign(std::string& to, const char* text) {
  if (text == nullptr) {
    to.clear();
    return;
  }
  assign_length(to, text, std::strlen(text));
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
  // The exit says how long its document is when it knows: a length that
  // does not end at the document's NUL is not taken.
  if (request.tags != nullptr && request.tagsLength != 0 &&
      request.tags[request.tagsLength] == '\0') {
    assign_length(span.tags, request.tags, request.tagsLength);
  } else {
    assign(span.tags, request.tags);
  }
  assign(span.endpoint_id, request.endpointId);
  span.call_start_micros = request.callStartTime;
  span.process_end_micros = request.processEndTime;
}

}  // namespace halyard
