// Helpers for MQ's fixed-width character fields, which are padded with
// blanks (0x20) and not NUL-terminated. Only the space character counts as
// a blank; tabs are ordinary characters.
#pragma once

#include <cstddef>

#include "bytes/short_copy.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define CORVANE_FIELDS_SSE2 1
#endif

extern "C" {

// Cuts s at its first blank, in place; everything after it is lost.
void trimTailingSpaces(char* s);

// Removes every blank from s, in place; returns the length s had before.
size_t remove_spaces(char* s);

// Length of the first len characters of field without trailing blanks.
int getRTrimLength(const char* field, int len);

// Characters before the first blank or NUL. Reads until it finds one: use
// field_text_length for a field that may be full.
int getLTrimLength(const char* field);

// 1 when p is non-null, else 0.
int myCheckPointer(const void* p);

}  // extern "C"

namespace corvane {

// Characters of a width-wide field before its first blank or NUL; never
// reads beyond width. Inline, as every put and get measures names with it.
inline std::size_t field_text_length(const char* field, std::size_t width) {
  if (field == nullptr) return 0;
  std::size_t n = 0;
#if defined(CORVANE_FIELDS_SSE2)
  // Sixteen bytes at a time within the width (queue and manager names are
  // 48 bytes), then the rest a byte at a time.
  const __m128i blank = _mm_set1_epi8(' '), zero = _mm_setzero_si128();
  for (; n + 16 <= width; n += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + n));
    const auto ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, zero))));
    if (ends != 0) return n + static_cast<std::size_t>(__builtin_ctz(ends));
  }
#endif
  while (n < width && field[n] != '\0' && field[n] != ' ') ++n;
  return n;
}

// Cuts a width-wide field at its first blank, in place, and returns the
// length of its text; a field with no blank or NUL is left whole.
std::size_t cut_field_text(char* field, std::size_t width);

// Copies a width-wide field up to its first blank or NUL into out (which has
// room for at least width + 1 bytes) and NUL-terminates it; returns the
// text's length.
inline std::size_t copy_field_text(const char* field, std::size_t width, char* out) {
  const std::size_t n = field_text_length(field, width);
  common::copy_short(out, field, n);  // names of a few characters: no call of memcpy
  out[n] = '\0';
  return n;
}

}  // namespace corvane
