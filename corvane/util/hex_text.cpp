#include "util/hex_text.h"

#include <array>
#include <cstdint>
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

// The eight digits of a 32-bit value, most significant first in memory:
// its nibbles spread one to a byte, then each made a digit.
std::uint64_t upper_hex_digits(std::uint32_t value) {
  std::uint64_t v = value;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFULL;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFULL;
  v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0FULL;
  v = __builtin_bswap64(v);
  // 1 in each byte whose nibble is 10 or more: 'A' lies 7 after '9' + 1.
  const std::uint64_t letters = ((v + 0x0606060606060606ULL) >> 4) & 0x0101010101010101ULL;
  return v + 0x3030303030303030ULL + letters * 7;
}

}  // namespace

std::size_t hex_into(char* out, std::size_t capacity, const void* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (out == nullptr || capacity == 0) return 0;
  const auto* in = static_cast<const unsigned char*>(bytes);
  if (in == nullptr) count = 0;
  // Whole bytes first, two digits each; a last half byte when the capacity
  // ends in the middle of one.
  const std::size_t whole = count < (capacity - 1) / 2 ? count : (capacity - 1) / 2;
  std::size_t i = 0;
  // Four bytes at a time in a word (ids are 24 to 40 bytes), the rest a
  // byte at a time.
  for (; i + 4 <= whole; i += 4) {
    std::uint32_t word;
    std::memcpy(&word, in + i, sizeof word);
    const std::uint64_t digits = upper_hex_digits(__builtin_bswap32(word));
    std::memcpy(out + 2 * i, &digits, sizeof digits);
  }
  for (; i < whole; ++i) std::memcpy(out + 2 * i, kPairs[in[i]].digits, 2);
  std::size_t written = 2 * whole;
  if (whole < count && written + 1 < capacity) out[written++] = kDigits[in[whole] >> 4];
  out[written] = '\0';
  return written;
}

}  // namespace corvane
