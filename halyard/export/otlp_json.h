// OTLP/JSON: the body of an OTLP/HTTP traces request in the JSON encoding,
// which is also the line format of the OpenTelemetry Collector's file
// exporter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "export/span_encoder.h"
#include "export/tag_attributes.h"

namespace halyard {

class JsonOutput;

// One request on one line.
class OtlpJsonEncoder : public SpanEncoder {
 public:
  void set_rules(const AttributeRules& rules) override { details_.set_rules(rules); }
  OtlpJsonEncoder();
  ~OtlpJsonEncoder() override;

  void begin(const Resource& resource, std::string& buffer) override;
  bool add(const SpanData& span) override;
  std::string_view finish() override;

 private:
  void write_span(const SpanData& span, JsonOutput& out);

  SpanDetails details_;
  std::unique_ptr<JsonOutput> out_;
  bool first_ = true;
};

// The same for a list of spans, into a new string.
std::string encode_traces(const Resource& resource, const std::vector<SpanData>& spans,
                          std::size_t* left_out = nullptr);

}  // namespace halyard
