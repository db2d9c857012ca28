// OTLP/JSON: the body of an OTLP/HTTP traces request in the JSON encoding,
// which is also the line format of the OpenTelemetry Collector's file
// exporter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoding/span_encoder.h"
#include "encoding/tag_attributes.h"
#include "encoding/written_tags.h"

namespace halyard {

class JsonOutput;

// One request on one line.
class OtlpJsonEncoder : public SpanEncoder {
 public:
  void set_rules(const AttributeRules& rules) override {
    details_.set_rules(rules);
    written_.forget();
  }
  const SpanDetails& details() const override { return details_; }
  OtlpJsonEncoder();
  ~OtlpJsonEncoder() override;

  void begin(const Resource& resource, std::string& buffer) override;
  bool add(const SpanData& span) override;
  std::string_view finish() override;
  std::size_t written() const override;

 private:
  // The span, whose tags details_ has read.
  void write_span(const SpanData& span, JsonOutput& out);
  // A ResourceSpans up to the first span: ...{"resource":...,"spans":[
  void open_resource_spans(const Resource& resource, JsonOutput& out);

  // The spans of one resource. The first resource of a request writes
  // straight into the request; any other into spans of its own, put behind
  // the first at finish(). Reused from request to request.
  struct Group {
    const Resource* resource = nullptr;
    std::string spans;
    std::unique_ptr<JsonOutput> out;
    bool empty = true;
  };
  Group& group_for(const Resource& resource);

  SpanDetails details_;
  WrittenTags written_;
  std::string* buffer_ = nullptr;
  std::vector<std::unique_ptr<Group>> groups_;
  std::size_t group_count_ = 0;
};

// One KeyValue as OTLP/JSON writes it, texts escaped and mended.
void write_otlp_attribute(JsonOutput& out, const AttributeView& attribute);
// Microseconds as OTLP/JSON's nanoseconds (a 64-bit integer in quotes); a
// time before 1970 as 0.
void write_otlp_nanos(JsonOutput& out, std::int64_t micros);

}  // namespace halyard
