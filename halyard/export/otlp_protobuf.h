// OTLP protobuf: the body of an OTLP/HTTP traces request in the binary
// encoding (an ExportTraceServiceRequest), which is what OpenTelemetry SDKs
// send by default. Written by hand from the span data: a generated message
// library would pull a protobuf runtime into the MQ application's process,
// where it could clash with the application's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "export/span_encoder.h"
#include "export/tag_attributes.h"

namespace halyard {

class ProtobufOutput;

class OtlpProtobufEncoder : public SpanEncoder {
 public:
  void set_rules(const AttributeRules& rules) override { details_.set_rules(rules); }
  OtlpProtobufEncoder();
  ~OtlpProtobufEncoder() override;

  void begin(const Resource& resource, std::string& buffer) override;
  bool add(const SpanData& span) override;
  std::string_view finish() override;

 private:
  void write_span(const SpanData& span, ProtobufOutput& out);
  // As a KeyValue in field number of the message being written.
  void write_attribute(const AttributeView& attribute, std::uint32_t number, ProtobufOutput& out);

  SpanDetails details_;
  std::unique_ptr<ProtobufOutput> out_;
  // The resource and scope messages of the request, written at begin(),
  // and the head of the request written in front of its spans at finish().
  std::string resource_;
  std::string scope_;
  std::string head_;
  std::size_t spans_start_ = 0;
  // Texts mended to valid UTF-8.
  std::string key_text_;
  std::string value_text_;
};

}  // namespace halyard
