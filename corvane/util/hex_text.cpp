#include "util/hex_text.h"

#include <array>
#include <cstring>

namespace corvane {

namespace {

// The two digits of every byte value.
struct HexPair {
  char digits[2];
};
constexpr std::array<HexPair, 256> make_pairs() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<HexPair, 256> pairs{};
  for (int b = 0; b < 256; ++b)
    pairs[static_cast<std::size_t>(b)] = {{kDigits[b >> 4], kDigits[b & 0xF]}};
  return pairs;
}
constexpr std::array<HexPair, 256> kPairs = make_pairs();

}  // namespace

std::size_t hex_into(char* out, std::size_t capacity, const void* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (out == nullptr || capacity == 0) return 0;
  const auto* in = static_cast<const unsigned char*>(bytes);
  if (in == nullptr) count = 0;
  // Whole bytes first, two digits each; a last half byte when the capacity
  // ends in the middle of one.
  const std::size_t whole = count < (capacity - 1) / 2 ? count : (capacity - 1) / 2;
  for (std::size_t i = 0; i < whole; ++i) std::memcpy(out + 2 * i, kPairs[in[i]].digits, 2);
  std::size_t written = 2 * whole;
  if (whole < count && written + 1 < capacity) out[written++] = kDigits[in[whole] >> 4];
  out[written] = '\0';
  return written;
}

}  // namespace corvane
