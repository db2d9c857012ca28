#include "trace/span_contexts.h"

#include <cstring>

#include "trace/ids.h"

namespace halyard {

namespace {

// A plain array: no destructor, so still there for a call during the
// process's exit handlers.
constexpr char kNoParent[] = "0000000000000000";

std::optional<bool> incoming_decision(const char* sampled) {
  if (sampled == nullptr) return std::nullopt;
  if (std::strcmp(sampled, "1") == 0) return true;
  if (std::strcmp(sampled, "0") == 0) return false;
  return std::nullopt;
}

}  // namespace

std::size_t write_span_context(const SpanRequest& request, const Sampler& sampler, char* out) {
  char* at = out;
  std::string_view trace_id;
  std::optional<bool> parent_decision;
  // Each id measured once, for its check and its copy.
  const std::string_view incoming_trace =
      request.traceId != nullptr ? std::string_view(request.traceId) : std::string_view();
  const bool continued = request.traceId != nullptr && request.parentSpanId != nullptr &&
                         valid_trace_id(incoming_trace) && valid_span_id(request.parentSpanId);
  if (continued) {
    std::memcpy(at, incoming_trace.data(), incoming_trace.size());
    trace_id = std::string_view(at, incoming_trace.size());
    at += incoming_trace.size();
    parent_decision = incoming_decision(request.sampled);
    *at++ = ':';
    write_new_span_id(at);
  } else {
    write_new_trace_and_span_ids(at, at + kTraceIdLength + 1);
    trace_id = std::string_view(at, kTraceIdLength);
    at += kTraceIdLength;
    *at++ = ':';
  }
  at += kSpanIdLength;
  *at++ = ':';
  std::memcpy(at, continued ? request.parentSpanId : kNoParent, kSpanIdLength);
  at += kSpanIdLength;
  *at++ = ':';
  *at++ = sampler.sample(trace_id, parent_decision) ? '1' : '0';
  *at = '\0';
  return static_cast<std::size_t>(at - out);
}

}  // namespace halyard
