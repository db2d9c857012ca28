// A key of a known shape of tag document (see tag_document_reader.h): the
// exit writes the same keys in the same order in every span of a kind,
// so what the exporter makes of a key is worked out the first time it
// meets the key in a shape and kept with it.
#pragma once

#include <cstdint>
#include <string>

namespace halyard {

// What a tag's key is to the span derivation: a number by nature, and
// which of the keys it looks for (if any).
struct KeyClass {
  static constexpr std::uint8_t kNotWanted = 0xFF;
  bool numeric = false;
  std::uint8_t wanted = kNotWanted;
};

struct DocumentKey {
  std::string prefix;  // the dotted path of the objects it is in, or empty
  std::string name;
  // Filled by the derivation and the encoders when they first meet the
  // key (one exporter thread reads and encodes): what depends on the key
  // alone.
  mutable bool classified = false;
  mutable KeyClass what;
  mutable std::string protobuf_key;  // OTLP KeyValue's key field, whole
  mutable std::string json_opening;  // OTLP/JSON {"key":"...","value":{
};

}  // namespace halyard
