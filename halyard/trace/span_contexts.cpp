#include "trace/span_contexts.h"

#include <cstring>

#include "trace/ids.h"

namespace halyard {

namespace {

const std::string kNoParent = "0000000000000000";

std::optional<bool> incoming_decision(const char* sampled) {
  if (sampled == nullptr) return std::nullopt;
  if (std::strcmp(sampled, "1") == 0) return true;
  if (std::strcmp(sampled, "0") == 0) return false;
  return std::nullopt;
}

}  // namespace

std::string SpanContextAnswer::text() const {
  return trace_id + ":" + span_id + ":" + parent_span_id + ":" + (sampled ? "1" : "0");
}

SpanContextAnswer allocate_span_context(const SpanRequest& request, const Sampler& sampler) {
  SpanContextAnswer answer;
  answer.span_id = new_span_id();
  const bool continued = request.traceId != nullptr && request.parentSpanId != nullptr &&
                         valid_trace_id(request.traceId) && valid_span_id(request.parentSpanId);
  if (continued) {
    answer.trace_id = request.traceId;
    answer.parent_span_id = request.parentSpanId;
    answer.sampled = sampler.sample(answer.trace_id, incoming_decision(request.sampled));
  } else {
    answer.trace_id = new_trace_id();
    answer.parent_span_id = kNoParent;
    answer.sampled = sampler.sample(answer.trace_id, std::nullopt);
  }
  return answer;
}

}  // namespace halyard
