// Text that must be valid UTF-8 on the wire (protobuf strings, JSON): what
// is checked and how the rest is mended.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halyard {

bool valid_utf8(std::string_view text);

// The length of the valid UTF-8 sequence that starts at text[i], or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// Appends text with every byte that is not part of valid UTF-8 replaced by
// U+FFFD, as the JSON writer does.
void append_mended_utf8(std::string& out, std::string_view text);

}  // namespace halyard
