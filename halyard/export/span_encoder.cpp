#include "export/span_encoder.h"

#include "export/otlp_json.h"
#include "export/otlp_protobuf.h"
#include "export/readable_text.h"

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

std::unique_ptr<SpanEncoder> make_encoder(Encoding encoding) {
  switch (encoding) {
    case Encoding::kOtlpJson: return std::make_unique<OtlpJsonEncoder>();
    case Encoding::kReadableText: return std::make_unique<ReadableTextEncoder>();
    case Encoding::kOtlpProtobuf: break;
  }
  return std::make_unique<OtlpProtobufEncoder>();
}

std::string encode_spans(Encoding encoding, const Resource& resource,
                         const std::vector<SpanData>& spans, std::size_t* left_out) {
  std::vector<const SpanData*> pointers;
  pointers.reserve(spans.size());
  for (const SpanData& span : spans) pointers.push_back(&span);
  std::string buffer;
  return std::string(make_encoder(encoding)->encode(resource, pointers, buffer, left_out));
}

}  // namespace halyard
