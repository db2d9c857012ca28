// Sampling decisions as OpenTelemetry's samplers make them.
#pragma once

#include <optional>
#include <string_view>

#include "settings/options.h"

namespace halyard {

class Sampler {
 public:
  explicit Sampler(SamplingOptions options) : options_(options) {}

  // parent_sampled: the incoming decision of a continued trace, or nothing
  // for a new trace (a root span).
  bool sample(std::string_view trace_id, std::optional<bool> parent_sampled) const;

 private:
  bool ratio_decision(std::string_view trace_id) const;

  SamplingOptions options_;
};

}  // namespace halyard
