// The answers to the exit's span-context requests: a new trace, or the
// continuation of the one the request names.
#pragma once

#include <string>

#include "agent/agent_interface.h"
#include "trace/sampler.h"

namespace halyard {

// The answer to a span-context request: "trace:span:parent:sampled", as
// the exit reads it, written at out without allocating; returns its length.
// A request without a trace id starts a new trace (parent
// "0000000000000000"). A trace id or parent id that is not valid W3C also
// starts a new one, as W3C Trace Context asks.
inline constexpr std::size_t kSpanContextTextSize = 32 + 1 + 16 + 1 + 16 + 1 + 1 + 1;
std::size_t write_span_context(const SpanRequest& request, const Sampler& sampler, char* out);

}  // namespace halyard
