// JSON string escaping for values taken from MQ fields and messages, which
// may hold any byte.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Appends text to out as the inside of a JSON string: quotation marks,
// backslashes and control characters escaped, valid UTF-8 kept, and every
// byte that is not part of valid UTF-8 written as the Latin-1 character of
// that value (\u00XX), so that the result is always valid JSON.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace corvane
