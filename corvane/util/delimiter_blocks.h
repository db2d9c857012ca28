// Where a delimiter is in a text, sixteen bytes at a time: what the
// general splits and those of a fixed shape both scan. Inline, so that a
// text whose size is known when compiled (an agent's answer, the exit's
// context) is scanned in a few fixed moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define CORVANE_TOKENS_SSE2 1
#endif

namespace corvane {

#if defined(CORVANE_TOKENS_SSE2)
// Calls block(from, mask) for the delimiters of text (16 bytes or more)
// sixteen bytes at a time, bit i of mask the place from + i: the last
// block overlaps the one before, its bits already seen shifted out.
template <typename Block>
inline void for_each_block_of_delimiters(std::string_view text, char delimiter, Block&& block) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  const __m128i wanted = _mm_set1_epi8(delimiter);
  auto delimiters_at = [&](std::size_t from) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
  };
  std::size_t from = 0;
  for (; from + 16 <= size; from += 16) block(from, delimiters_at(from));
  if (from < size) block(from, delimiters_at(size - 16) >> (from - (size - 16)));
}
#endif

// Whether text (16 to 128 characters) has the delimiter where the bits of
// low and high (place i: bit i of the two) say, and nowhere else.
inline bool delimiters_exactly_at(std::string_view text, char delimiter, std::uint64_t low,
                                  std::uint64_t high) {
  std::uint64_t found[2] = {0, 0};  // the places below 64, and the rest
#if defined(CORVANE_TOKENS_SSE2)
  for_each_block_of_delimiters(text, delimiter, [&](std::size_t from, unsigned mask) {
    found[from / 64] |= std::uint64_t{mask} << (from % 64);
  });
#else
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == delimiter) found[at / 64] |= std::uint64_t{1} << (at % 64);
  }
#endif
  return found[0] == low && found[1] == high;
}

}  // namespace corvane
