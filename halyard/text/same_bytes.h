// Whether two short runs of bytes are the same: keys, texts and pieces of a
// document's skeleton (mostly 4 to 60 bytes), which are compared for every
// span, for which a call of memcmp costs more than the comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace halyard {

// Sixteen bytes at a time from 16 (the last 16 overlapping), else eight at
// a time (the last 8 overlapping), else byte by byte.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool
same_bytes(const char* a, const char* b, std::size_t n) {
#if defined(__SSE2__) || defined(_M_X64)
  if (n >= 16) {
    auto same16 = [](const char* x, const char* y) {
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(u, v)) == 0xFFFF;
    };
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      if (!same16(a + i, b + i)) return false;
    }
    return same16(a + n - 16, b + n - 16);
  }
#endif
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  std::uint64_t x = 0, y = 0;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, a + n - 8, 8);
  std::memcpy(&y, b + n - 8, 8);
  return x == y;
}

}  // namespace halyard
