#include "trace/sampler.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace halyard {

bool Sampler::ratio_decision(std::string_view trace_id) const {
  if (options_.ratio >= 1.0) return true;
  if (options_.ratio <= 0.0) return false;
  // The last 16 hex digits of the trace id against the ratio, so that every
  // process decides the same for the same trace.
  const std::string_view low =
      trace_id.size() >= 16 ? trace_id.substr(trace_id.size() - 16) : trace_id;
  std::uint64_t value = 0;
  std::from_chars(low.data(), low.data() + low.size(), value, 16);
  const auto bound = static_cast<std::uint64_t>(std::ldexp(options_.ratio, 64));
  return value < bound;
}

bool Sampler::sample(std::string_view trace_id, std::optional<bool> parent_sampled) const {
  switch (options_.sampler) {
    case SamplerKind::kAlwaysOn: return true;
    case SamplerKind::kAlwaysOff: return false;
    case SamplerKind::kTraceIdRatio: return ratio_decision(trace_id);
    case SamplerKind::kParentBasedAlwaysOn: return parent_sampled.value_or(true);
    case SamplerKind::kParentBasedAlwaysOff: return parent_sampled.value_or(false);
    case SamplerKind::kParentBasedTraceIdRatio:
      return parent_sampled ? *parent_sampled : ratio_decision(trace_id);
  }
  return true;
}

}  // namespace halyard
