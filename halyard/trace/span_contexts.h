// The answers to the exit's span-context requests: a new trace, or the
// continuation of the one the request names.
#pragma once

#include <string>

#include "agent/agent_interface.h"
#include "trace/sampler.h"

namespace halyard {

struct SpanContextAnswer {
  std::string trace_id;
  std::string span_id;
  std::string parent_span_id;  // "0000000000000000" for a new trace
  bool sampled = true;

  // "trace:span:parent:sampled", as the exit reads it.
  std::string text() const;
};

// A request without a trace id starts a new trace. A trace id or parent id
// that is not valid W3C also starts a new one, as W3C Trace Context asks.
SpanContextAnswer allocate_span_context(const SpanRequest& request, const Sampler& sampler);

}  // namespace halyard
