#include "encoding/span_data.h"

namespace halyard {

namespace {

void assign(std::string& to, const char* text) {
  if (text != nullptr) {
    to.assign(text);
  } else {
    to.clear();
  }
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
