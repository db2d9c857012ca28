#include "util/blank_fields.h"

#include <cstring>

#include "util/short_copy.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define CORVANE_FIELDS_SSE2 1
#endif

extern "C" void trimTailingSpaces(char* s) {
  if (s == nullptr) return;
  for (; *s != '\0'; ++s) {
    if (*s == ' ') {
      *s = '\0';
      return;
    }
  }
}

extern "C" size_t remove_spaces(char* s) {
  if (s == nullptr) return 0;
  char* out = s;
  const char* in = s;
  for (; *in != '\0'; ++in) {
    if (*in != ' ') *out++ = *in;
  }
  *out = '\0';
  return static_cast<size_t>(in - s);
}

extern "C" int getRTrimLength(const char* field, int len) {
  if (field == nullptr) return 0;
  while (len > 0 && field[len - 1] == ' ') --len;
  return len < 0 ? 0 : len;
}

extern "C" int getLTrimLength(const char* field) {
  if (field == nullptr) return 0;
  int n = 0;
  while (field[n] != '\0' && field[n] != ' ') ++n;
  return n;
}

extern "C" int myCheckPointer(const void* p) { return p != nullptr ? 1 : 0; }

namespace corvane {

std::size_t field_text_length(const char* field, std::size_t width) {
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

std::size_t cut_field_text(char* field, std::size_t width) {
  const std::size_t n = field_text_length(field, width);
  if (n < width) field[n] = '\0';
  return n;
}

std::size_t copy_field_text(const char* field, std::size_t width, char* out) {
  const std::size_t n = field_text_length(field, width);
  copy_short(out, field, n);  // names of a few characters: no call of memcpy
  out[n] = '\0';
  return n;
}

}  // namespace corvane
