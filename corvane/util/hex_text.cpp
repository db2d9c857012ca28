#include "util/hex_text.h"

namespace corvane {

std::size_t hex_into(char* out, std::size_t capacity, const void* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (out == nullptr || capacity == 0) return 0;
  const auto* in = static_cast<const unsigned char*>(bytes);
  if (in == nullptr) count = 0;
  // Whole bytes first, two digits each; a last half byte when the capacity
  // ends in the middle of one.
  const std::size_t whole = count < (capacity - 1) / 2 ? count : (capacity - 1) / 2;
  for (std::size_t i = 0; i < whole; ++i) {
    out[2 * i] = kDigits[in[i] >> 4];
    out[2 * i + 1] = kDigits[in[i] & 0x0F];
  }
  std::size_t written = 2 * whole;
  if (whole < count && written + 1 < capacity) out[written++] = kDigits[in[whole] >> 4];
  out[written] = '\0';
  return written;
}

}  // namespace corvane
