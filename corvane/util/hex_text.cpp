#include "util/hex_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define CORVANE_HEX_SSE2 1
#endif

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

#if defined(CORVANE_HEX_SSE2)
// Nibbles, one to a byte, made digits ('A' lies 7 after '9' + 1).
__m128i digits_of(__m128i nibbles) {
  const __m128i letters =
      _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(7));
  return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}

// Each byte's high and low nibbles, the high ones in the first vector.
void nibbles_of(__m128i bytes, __m128i& high, __m128i& low) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
  low = _mm_and_si128(bytes, nibble);
}

// The 32 digits of sixteen bytes: each byte's nibbles side by side.
void hex_of_16(const unsigned char* bytes, char* out) {
  __m128i high, low;
  nibbles_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), high, low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits_of(_mm_unpacklo_epi8(high, low)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), digits_of(_mm_unpackhi_epi8(high, low)));
}

// The 16 digits of eight bytes.
void hex_of_8(const unsigned char* bytes, char* out) {
  __m128i high, low;
  nibbles_of(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)), high, low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits_of(_mm_unpacklo_epi8(high, low)));
}
#endif

}  // namespace

void hex_of_24(const void* bytes, char* out) {
  const auto* in = static_cast<const unsigned char*>(bytes);
#if defined(CORVANE_HEX_SSE2)
  hex_of_16(in, out);
  hex_of_8(in + 16, out + 32);
#else
  for (std::size_t i = 0; i < 24; i += 4) {
    std::uint32_t word;
    std::memcpy(&word, in + i, sizeof word);
    const std::uint64_t digits = upper_hex_digits(__builtin_bswap32(word));
    std::memcpy(out + 2 * i, &digits, sizeof digits);
  }
#endif
}

std::size_t hex_into(char* out, std::size_t capacity, const void* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (out == nullptr || capacity == 0) return 0;
  const auto* in = static_cast<const unsigned char*>(bytes);
  if (in == nullptr) count = 0;
  // Whole bytes first, two digits each; a last half byte when the capacity
  // ends in the middle of one.
  const std::size_t whole = count < (capacity - 1) / 2 ? count : (capacity - 1) / 2;
  std::size_t i = 0;
#if defined(CORVANE_HEX_SSE2)
  // Sixteen bytes at a time in vectors (ids are 24 to 40 bytes), then
  // words.
  for (; i + 16 <= whole; i += 16) hex_of_16(in + i, out + 2 * i);
  if (i + 8 <= whole) {
    hex_of_8(in + i, out + 2 * i);
    i += 8;
  }
#endif
  // Four bytes at a time in a word, the rest a byte at a time.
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
