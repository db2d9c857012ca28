// Copying the short pieces that requests are made of (keys, values, ids:
// mostly 3 to 40 bytes) without a call of memcpy, which costs more than
// such a copy. Loads stay within the n bytes copied: longer moves overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halyard {

inline void copy_short(char* to, const char* from, std::size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
    return;
  }
  if (n > 16) {
    std::uint64_t a, b, c, d;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + 8, 8);
    std::memcpy(&c, from + n - 16, 8);
    std::memcpy(&d, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + 8, &b, 8);
    std::memcpy(to + n - 16, &c, 8);
    std::memcpy(to + n - 8, &d, 8);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace halyard
