#include "util/hex_text.h"

namespace corvane {

std::size_t hex_into(char* out, std::size_t capacity, const void* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (out == nullptr || capacity == 0) return 0;
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::size_t written = 0;
  for (std::size_t i = 0; i < count && in != nullptr; ++i) {
    if (written + 1 >= capacity) break;
    out[written++] = kDigits[in[i] >> 4];
    if (written + 1 >= capacity) break;
    out[written++] = kDigits[in[i] & 0x0F];
  }
  out[written] = '\0';
  return written;
}

}  // namespace corvane
