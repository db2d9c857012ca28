// Copying short pieces of text (keys, values, ids: mostly 3 to 40 bytes)
// without a call of memcpy, which costs more than such a copy: a tag
// document holds dozens of them, the encoders write thousands a batch.
// Loads stay within the n bytes copied: longer moves overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace common {

namespace short_copy_detail {

// n bytes, from sizeof(Word) to twice that: two moves of a word each,
// overlapping below twice.
template <typename Word>
inline void copy_overlapping(char* to, const char* from, std::size_t n) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

}  // namespace short_copy_detail

inline void copy_short(char* to, const char* from, std::size_t n) {
  using short_copy_detail::copy_overlapping;
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n > 16) {
    copy_overlapping<std::uint64_t>(to, from, 16);
    copy_overlapping<std::uint64_t>(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    copy_overlapping<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    copy_overlapping<std::uint32_t>(to, from, n);
  } else if (n >= 2) {
    copy_overlapping<std::uint16_t>(to, from, n);
  } else if (n == 1) {
    *to = *from;
  }
}

}  // namespace common
