// OTLP/JSON: the body of an OTLP/HTTP traces request, which is also the line
// format of the OpenTelemetry Collector's file exporter.
#pragma once

#include <string>
#include <vector>

#include "export/span_data.h"

namespace halyard {

inline constexpr int kOtlpKindProducer = 4;
inline constexpr int kOtlpKindConsumer = 5;
inline constexpr int kOtlpStatusError = 2;

// One ExportTraceServiceRequest on one line. Spans whose trace id is not
// valid are left out; a span without a valid span id gets a new one.
std::string encode_traces(const Resource& resource, const std::vector<SpanData>& spans,
                          std::size_t* left_out = nullptr);

}  // namespace halyard
