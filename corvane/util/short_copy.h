// Copying short pieces of text (keys, values, ids: mostly 3 to 40 bytes)
// without a call of memcpy, which costs more than such a copy: a tag
// document holds dozens of them. Loads stay within the n bytes copied:
// longer moves overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane {

namespace short_copy_detail {

// 8 to 16 bytes: two 8-byte moves, overlapping below 16.
inline void copy_8_to_16(char* to, const char* from, std::size_t n) {
  std::uint64_t head, tail;
  std::memcpy(&head, from, 8);
  std::memcpy(&tail, from + n - 8, 8);
  std::memcpy(to, &head, 8);
  std::memcpy(to + n - 8, &tail, 8);
}

}  // namespace short_copy_detail

inline void copy_short(char* to, const char* from, std::size_t n) {
  using short_copy_detail::copy_8_to_16;
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n > 16) {
    copy_8_to_16(to, from, 16);
    copy_8_to_16(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    copy_8_to_16(to, from, n);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n >= 2) {
    std::uint16_t head, tail;
    std::memcpy(&head, from, 2);
    std::memcpy(&tail, from + n - 2, 2);
    std::memcpy(to, &head, 2);
    std::memcpy(to + n - 2, &tail, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

}  // namespace corvane
