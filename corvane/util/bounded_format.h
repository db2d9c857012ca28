// printf-style formatting into fixed buffers. snprintf returns the length the
// whole output would need; these return what was actually written, so the
// result can be used as a length without checking.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <initializer_list>
#include <string_view>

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

// The same for a text whose length is known.
std::size_t copy_view(char* buffer, std::size_t capacity, std::string_view text);

// Writes the pieces one after the other, cut where format_into would cut
// the same text: what format_into(buffer, capacity, "%s%s...", ...) writes,
// without parsing a format. Returns the number of characters written.
std::size_t join_into(char* buffer, std::size_t capacity,
                      std::initializer_list<std::string_view> pieces);

}  // namespace corvane
