// JSON string escaping for values taken from MQ fields and messages, which
// may hold any byte.
//
// The inside of a JSON string: quotation marks, backslashes and control
// characters escaped, valid UTF-8 kept, and every byte that is not part of
// valid UTF-8 written as the Latin-1 character of that value (\u00XX), so
// that the result is always valid JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bytes/json_plain.h"

namespace corvane {

// The length text takes once escaped.
std::size_t json_escaped_length(std::string_view text);

// Writes text escaped at out, which has room for json_escaped_length(text)
// bytes; returns the end of what it wrote. Runs of bytes that need no
// escaping are copied whole.
char* write_json_escaped(char* out, std::string_view text);

// Whether text needs no escaping at all (the common case).
using common::json_plain;

// The same, appended to a string.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace corvane
