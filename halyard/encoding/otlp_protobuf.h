// OTLP protobuf: the body of an OTLP/HTTP traces request in the binary
// encoding (an ExportTraceServiceRequest), which is what OpenTelemetry SDKs
// send by default. Written by hand from the span data: a generated message
// library would pull a protobuf runtime into the MQ application's process,
// where it could clash with the application's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/span_encoder.h"
#include "encoding/tag_attributes.h"
#include "encoding/written_tags.h"

namespace halyard {

class ProtobufOutput;

class OtlpProtobufEncoder : public SpanEncoder {
 public:
  void set_rules(const AttributeRules& rules) override {
    details_.set_rules(rules);
    written_.forget();
  }
  const SpanDetails& details() const override { return details_; }
  OtlpProtobufEncoder();
  ~OtlpProtobufEncoder() override;

  void begin(const Resource& resource, std::string& buffer) override;
  bool add(const SpanData& span) override;
  std::string_view finish() override;
  std::size_t written() const override;

 private:
  // The span, whose tags details_ has read.
  void write_span(const SpanData& span, ProtobufOutput& out);
  // As a KeyValue in field number of the message being written.
  void write_attribute(const AttributeView& attribute, std::uint32_t number, ProtobufOutput& out);

  // The spans of one resource. The first resource of a request writes its
  // spans straight into the request, behind room for its head; any other
  // into spans of its own, put behind the first at finish(). Groups and
  // their strings are reused from request to request.
  struct Group {
    const Resource* resource = nullptr;
    std::string resource_message;
    std::string spans;
    std::unique_ptr<ProtobufOutput> out;  // over spans; the first's over the request
  };
  // The group of the resource, made when it is new to the request.
  Group& group_for(const Resource& resource);
  void write_resource(const Resource& resource, std::string& message);
  // Key, length, resource and scope of a ResourceSpans whose spans take
  // spans_size bytes, into head_.
  void write_head(const Group& group, std::size_t spans_size);
  // The schema URLs of the ScopeSpans and the ResourceSpans, which end
  // them after the spans.
  void write_tail(ProtobufOutput& out);

  SpanDetails details_;
  WrittenTags written_;
  std::string* buffer_ = nullptr;
  std::vector<std::unique_ptr<Group>> groups_;
  std::size_t group_count_ = 0;
  std::string scope_;
  std::string head_;
  std::size_t spans_start_ = 0;
  // Texts mended to valid UTF-8.
  std::string key_text_;
  std::string value_text_;
};

// One KeyValue, in field number of the message being written: keys and
// texts that are not valid UTF-8 mended into the scratch strings.
void write_otlp_attribute(ProtobufOutput& out, std::uint32_t number, const AttributeView& attribute,
                          std::string& key_text, std::string& value_text);

// A trace id (16 bytes) or span id (8) from its lowercase hex, checked
// before, as the bytes field number: a trace id of 16 digits gets eight
// leading zero bytes.
void write_otlp_id(ProtobufOutput& out, std::uint32_t number, std::string_view hex,
                   std::size_t bytes);

}  // namespace halyard
