// Counting what a test's OTLP receiver got.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>

#include "otlp_receiver.h"

namespace testsupport {

// Spans in every OTLP/JSON request the receiver got.
inline std::size_t span_count(const OtlpReceiver& receiver) {
  std::size_t n = 0;
  for (const auto& request : receiver.requests()) {
    const auto body = nlohmann::json::parse(request.body);
    for (const auto& resource : body["resourceSpans"]) {
      for (const auto& scope : resource["scopeSpans"]) n += scope["spans"].size();
    }
  }
  return n;
}

}  // namespace testsupport
