// Whether a text needs no escaping as JSON string content (the common case
// for tag values and attributes): no control character, DEL, byte from
// 0x80 on, '"' or '\\'. Sixteen bytes at a time where SSE2 is there, else
// eight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bytes/short_copy.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define COMMON_JSON_PLAIN_SSE2 1
#endif

namespace common {

namespace json_plain_detail {

inline bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

#if defined(COMMON_JSON_PLAIN_SSE2)
// Whether any of sixteen bytes needs escaping or a closer look.
inline bool special_16(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control =
      _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  const __m128i high =
      _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x7F)), _mm_set1_epi8(0x7F));
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  return _mm_movemask_epi8(
             _mm_or_si128(_mm_or_si128(control, high), _mm_or_si128(quote, backslash))) != 0;
}
#else
// Whether eight bytes are all plain.
inline bool plain_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_byte = [](std::uint64_t w, unsigned char byte) {
    const std::uint64_t x = w ^ (kOnes * byte);
    return ((x - kOnes) & ~x & kHighs) != 0;
  };
  const bool control = ((word - kOnes * 0x20) & ~word & kHighs) != 0;
  return !(control || (word & kHighs) != 0 || has_byte(word, '"') || has_byte(word, '\\') ||
           has_byte(word, 0x7F));
}
#endif

}  // namespace json_plain_detail

#if defined(COMMON_JSON_PLAIN_SSE2)
// The last sixteen bytes overlapping what was read; a shorter text (most
// tag values) in a copy padded with plain bytes, so that nothing past it
// is read.
inline bool json_plain(std::string_view text) {
  using json_plain_detail::special_16;
  const std::size_t size = text.size();
  const char* data = text.data();
  if (size < 16) {
    char block[16];
    std::memset(block, 'a', sizeof block);
    copy_short(block, data, size);
    return !special_16(block);
  }
  for (std::size_t i = 0; i + 16 <= size; i += 16) {
    if (special_16(data + i)) return false;
  }
  return !special_16(data + size - 16);
}
#else
// Whole words, then the last eight bytes overlapping what was read,
// instead of a byte at a time.
inline bool json_plain(std::string_view text) {
  using json_plain_detail::plain_word;
  const std::size_t size = text.size();
  const char* data = text.data();
  if (size >= 8) {
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::memcpy(&word, data + i, sizeof word);
      if (!plain_word(word)) return false;
    }
    std::memcpy(&word, data + size - 8, sizeof word);
    return plain_word(word);
  }
  if (size >= 4) {
    // Two overlapping halves, in one word.
    std::uint32_t head, tail;
    std::memcpy(&head, data, sizeof head);
    std::memcpy(&tail, data + size - 4, sizeof tail);
    return plain_word(static_cast<std::uint64_t>(head) << 32 | tail);
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (!json_plain_detail::plain_byte(static_cast<unsigned char>(data[i]))) return false;
  }
  return true;
}
#endif

}  // namespace common
