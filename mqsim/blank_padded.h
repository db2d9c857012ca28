// Filling MQ's blank-padded character fields from strings.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace mqsim {

// Copies text into a width-wide field and pads it with blanks; longer text
// is cut at the width.
inline void fill_blank_padded(char* field, std::size_t width, std::string_view text) {
  const std::size_t n = text.size() < width ? text.size() : width;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', width - n);
}

template <std::size_t N>
void fill_blank_padded(char (&field)[N], std::string_view text) {
  fill_blank_padded(field, N, text);
}

// The text of a blank-padded field without its trailing blanks (and cut at
// an embedded NUL).
inline std::string field_text(const char* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field, n);
}

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return field_text(field, N);
}

}  // namespace mqsim
