// The exporter's tag document reader against an independent JSON reader:
// on any input both must find it readable or not, and read the same
// attributes.
#include <cstdint>
#include <string_view>

#include "reference_tag_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static halyard::TagDocumentReader reader;  // reused, as the exporter does
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  // nlohmann's reader skips a byte order mark; JSON has none, nor the exit.
  if (document.starts_with("\xEF\xBB\xBF")) {
    (void)testsupport::read_with_exporter(reader, document);
    return 0;
  }
  if (testsupport::read_with_exporter(reader, document) !=
      testsupport::read_with_reference(document)) {
    __builtin_trap();
  }
  return 0;
}
