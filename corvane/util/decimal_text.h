// Decimal numbers written and read without the C library's locale-aware
// formatting: the tags' numbers and the context's times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane {

// The longest decimal an int64_t needs: a sign and 19 digits.
inline constexpr std::size_t kDecimalSize = 20;

// Writes value in decimal, as std::to_chars does, into out (kDecimalSize
// bytes, no NUL) and returns the number of characters. A time in
// microseconds since 1970 (sixteen digits until the year 2286) is written
// eight digits at a time: every put carries one.
std::size_t write_decimal(std::int64_t value, char* out);

// Reads text that is exactly sixteen decimal digits (such a time, as
// write_decimal wrote it) eight digits at a time; false for any other
// text, which the caller reads in full.
bool read_sixteen_digits(const char* text, std::size_t length, std::int64_t& value);

// Whether the eight bytes of a word, or at text, are all decimal digits
// (inline: a put's and a get's date and time are checked every message).
inline bool eight_digits_in(std::uint64_t word) {
  return ((word & 0xF0F0F0F0F0F0F0F0ULL) |
          (((word + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) == 0x3333333333333333ULL;
}
inline bool eight_digits(const char* text) {
  std::uint64_t word;
  std::memcpy(&word, text, 8);
  return eight_digits_in(word);
}

}  // namespace corvane
