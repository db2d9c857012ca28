#include "encoding/span_encoder.h"

#include "encoding/otlp_json.h"
#include "encoding/otlp_protobuf.h"
#include "encoding/readable_text.h"

namespace halyard {

std::string_view SpanEncoder::encode(const Resource& resource,
                                     std::span<const SpanData* const> spans, std::string& buffer,
                                     std::size_t* left_out) {
  begin(resource, buffer);
  std::size_t skipped = 0;
  for (const SpanData* span : spans) {
    if (!add(*span)) ++skipped;
  }
  if (left_out != nullptr) *left_out = skipped;
  return finish();
}

std::unique_ptr<SpanEncoder> make_encoder(Encoding encoding, const AttributeRules& rules) {
  std::unique_ptr<SpanEncoder> encoder;
  switch (encoding) {
    case Encoding::kOtlpJson: encoder = std::make_unique<OtlpJsonEncoder>(); break;
    case Encoding::kReadableText: encoder = std::make_unique<ReadableTextEncoder>(); break;
    case Encoding::kOtlpProtobuf: encoder = std::make_unique<OtlpProtobufEncoder>(); break;
  }
  encoder->set_rules(rules);
  return encoder;
}

std::string encode_spans(Encoding encoding, const Resource& resource,
                         const std::vector<SpanData>& spans, std::size_t* left_out,
                         const AttributeRules& rules) {
  std::vector<const SpanData*> pointers;
  pointers.reserve(spans.size());
  for (const SpanData& span : spans) pointers.push_back(&span);
  std::string buffer;
  return std::string(make_encoder(encoding, rules)->encode(resource, pointers, buffer, left_out));
}

}  // namespace halyard
