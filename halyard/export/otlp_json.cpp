#include "export/otlp_json.h"

#include <nlohmann/json.hpp>

#include "export/tag_attributes.h"
#include "trace/ids.h"

namespace halyard {

namespace {

using nlohmann::json;

json attribute_list(const Attributes& attributes) {
  json list = json::array();
  for (const auto& [key, value] : attributes) {
    list.push_back({{"key", key}, {"value", {{"stringValue", value}}}});
  }
  return list;
}

std::string nanos(int64_t micros) { return std::to_string(micros) + "000"; }

}  // namespace

std::string encode_traces(const Resource& resource, const std::vector<SpanData>& spans,
                          std::size_t* left_out) {
  json encoded = json::array();
  std::size_t skipped = 0;
  for (const SpanData& span : spans) {
    if (!valid_trace_id(span.trace_id)) {
      ++skipped;
      continue;
    }
    const SpanDetails details = span_details(span);
    json otlp = {
        {"traceId", full_trace_id(span.trace_id)},
        {"spanId", valid_span_id(span.span_id) ? span.span_id : new_span_id()},
        {"name", span.name},
        {"kind", span.kind == 3 ? kOtlpKindProducer : kOtlpKindConsumer},
        {"startTimeUnixNano", nanos(span.start_micros)},
        {"endTimeUnixNano", nanos(span.end_micros)},
        {"attributes", attribute_list(details.attributes)},
    };
    if (valid_span_id(span.parent_span_id)) otlp["parentSpanId"] = span.parent_span_id;
    if (details.error) {
      otlp["status"] = {{"code", kOtlpStatusError}, {"message", *details.error}};
    }
    encoded.push_back(std::move(otlp));
  }
  if (left_out != nullptr) *left_out = skipped;
  const json request = {
      {"resourceSpans",
       json::array({{{"resource", {{"attributes", attribute_list(resource.attributes)}}},
                     {"scopeSpans",
                      json::array({{{"scope", {{"name", "halyard"}, {"version", "0.1.0"}}},
                                    {"spans", encoded}}})}}})}};
  // Invalid UTF-8 cannot reach here (the exit escapes it), but never throw.
  return request.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace halyard
