// OTLP/JSON: the body of an OTLP/HTTP traces request, which is also the line
// format of the OpenTelemetry Collector's file exporter.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "export/span_data.h"
#include "export/tag_attributes.h"

namespace halyard {

inline constexpr int kOtlpKindProducer = 4;
inline constexpr int kOtlpKindConsumer = 5;
inline constexpr int kOtlpStatusError = 2;

// Writes ExportTraceServiceRequests in one pass, from the spans straight
// into an output string that the caller reuses: no tree, no copy of the
// spans. Spans whose trace id is not valid are left out; a span without a
// valid span id gets a new one. One encoder is used by one thread.
class OtlpJsonEncoder {
 public:
  OtlpJsonEncoder();
  ~OtlpJsonEncoder();

  // One request on one line, written into buffer (which keeps its size from
  // use to use), span by span: the caller may let go of each span once it
  // is added.
  void begin(const Resource& resource, std::string& buffer);
  // False when the span is left out.
  bool add(const SpanData& span);
  // The request, a view into the buffer.
  std::string_view finish();

  // All at once.
  std::string_view encode(const Resource& resource, std::span<const SpanData* const> spans,
                          std::string& buffer, std::size_t* left_out = nullptr);

 private:
  void write_span(const SpanData& span, class JsonOutput& out);

  SpanDetails details_;
  std::unique_ptr<JsonOutput> out_;
  bool first_ = true;
};

// The same for a list of spans, into a new string.
std::string encode_traces(const Resource& resource, const std::vector<SpanData>& spans,
                          std::size_t* left_out = nullptr);

}  // namespace halyard
