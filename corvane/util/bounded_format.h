// printf-style formatting into fixed buffers. snprintf returns the length the
// whole output would need; these return what was actually written, so the
// result can be used as a length without checking.
#pragma once

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

#include <cstdarg>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "bytes/short_copy.h"

namespace corvane {

// Writes at most capacity - 1 characters and a NUL. Returns the number of
// characters written (0 for a zero capacity or a formatting error).
int format_into(char* buffer, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

int vformat_into(char* buffer, std::size_t capacity, const char* format, std::va_list args)
    __attribute__((format(printf, 3, 0)));

// Copies at most capacity - 1 characters of text and a NUL; returns the
// number copied. A null text copies as the empty string.
std::size_t copy_text(char* buffer, std::size_t capacity, const char* text);

// Writes the pieces one after the other, cut where format_into would cut
// the same text: what format_into(buffer, capacity, "%s%s...", ...) writes,
// without parsing a format. Returns the number of characters written.
std::size_t join_into(char* buffer, std::size_t capacity,
                      std::initializer_list<std::string_view> pieces);

// copy_text for a text whose length is known: ids and fields of an agent's
// answer, inline where they are copied.
inline std::size_t copy_view(char* buffer, std::size_t capacity, std::string_view text) {
  if (buffer == nullptr || capacity == 0) return 0;
  const std::size_t n = text.size() < capacity ? text.size() : capacity - 1;
  common::copy_short(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

// The text of a NUL-terminated array, measured within the array (and
// sixteen bytes at a time where that is how the processor reads: a name
// is copied on every put and get).
template <std::size_t N>
inline std::string_view text_in(const char (&array)[N]) {
  std::size_t n = 0;
#if defined(__SSE2__) && defined(__GNUC__)
  if constexpr (N % 16 == 0) {
    for (; n < N; n += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(array + n));
      if (const auto zeros =
              static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
          zeros != 0) {
        return std::string_view(array, n + static_cast<std::size_t>(__builtin_ctz(zeros)));
      }
    }
    return std::string_view(array, N);
  }
#endif
  while (n < N && array[n] != '\0') ++n;
  return std::string_view(array, n);
}

namespace join_detail {
// Each piece made a character or a view once: a C string's length is
// found once.
inline char piece(char c) { return c; }
inline std::string_view piece(std::string_view text) { return text; }
inline std::size_t size_of(char) { return 1; }
inline std::size_t size_of(std::string_view text) { return text.size(); }
inline char* put(char* at, char c) {
  *at = c;
  return at + 1;
}
inline char* put(char* at, std::string_view text) {
  common::copy_short(at, text.data(), text.size());
  return at + text.size();
}
inline std::string_view view_of(const char& c) { return std::string_view(&c, 1); }
inline std::string_view view_of(std::string_view text) { return text; }

template <typename... Pieces>
std::size_t join(char* buffer, std::size_t capacity, Pieces... pieces) {
  const std::size_t total = (size_of(pieces) + ...);
  if (total >= capacity) return join_into(buffer, capacity, {view_of(pieces)...});
  char* at = buffer;
  ((at = put(at, pieces)), ...);
  *at = '\0';
  return total;
}
}  // namespace join_detail

// What join_into writes, for a list of pieces fixed where it is called, in
// which a single character may stand as one: when the whole fits (ids,
// names and separators always do) each piece is stored once, without a
// bound checked at each.
template <typename... Pieces>
std::size_t join_pieces(char* buffer, std::size_t capacity, const Pieces&... pieces) {
  return join_detail::join(buffer, capacity, join_detail::piece(pieces)...);
}

}  // namespace corvane
