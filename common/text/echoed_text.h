// How much of a text from outside (a setting's value, a key, a pattern) a
// log line repeats: a line must stay a line, whatever was configured (a
// 1 MB variable would otherwise be a 1 MB line, in every line naming it).
#pragma once

#include <cstddef>
#include <string_view>

namespace common {

// Bytes of a text a log line repeats; a longer one is cut there and says
// so (see echoed_start).
inline constexpr std::size_t kEchoedBytes = 200;

// The part of text a line repeats: all of it when it has at most
// kEchoedBytes, else its first bytes up to that, cut before a UTF-8
// character's continuation bytes so that the line stays valid UTF-8.
constexpr std::string_view echoed_start(std::string_view text) noexcept {
  if (text.size() <= kEchoedBytes) return text;
  std::size_t end = kEchoedBytes;
  // At most three continuation bytes (10xxxxxx) belong to the character
  // cut; a byte that does not start one stays.
  for (int back = 0; back < 3 && end > 0; ++back) {
    const auto byte = static_cast<unsigned char>(text[end]);
    if ((byte & 0xC0) != 0x80) break;
    --end;
  }
  return text.substr(0, end);
}

// Whether echoed_start(text) leaves some of text out.
constexpr bool echo_is_cut(std::string_view text) noexcept { return text.size() > kEchoedBytes; }

}  // namespace common
