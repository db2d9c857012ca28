// halyard's conversion of a span and its tag document to OTLP: any input
// gives one valid request in each encoding, every string in it valid UTF-8.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "encoding/span_encoder.h"
#include "fuzz_input.h"
#include "otlp_protobuf_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzing::Fields in(data, size);
  halyard::SpanData span;
  span.kind = in.byte(0) % 2 ? 3 : 4;
  span.tags = in.text(1);
  span.trace_id = in.has(2) ? in.text(2) : "4bf92f3577b34da6a3ce929d0e0e4736";
  span.span_id = in.text(3);
  span.parent_span_id = in.text(4);
  span.name = in.text(5);
  span.endpoint_id = in.text(6);
  halyard::Resource resource;
  resource.attributes = {{"service.name", in.text(7)}};
  const std::string json = halyard::encode_spans(halyard::Encoding::kOtlpJson, resource, {span});
  if (nlohmann::json::parse(json, nullptr, false).is_discarded()) __builtin_trap();
  const std::string protobuf =
      halyard::encode_spans(halyard::Encoding::kOtlpProtobuf, resource, {span});
  try {
    // dump() refuses a string that is not valid UTF-8.
    (void)testsupport::otlp_protobuf_to_json(protobuf).dump();
  } catch (...) {
    __builtin_trap();
  }
  return 0;
}
