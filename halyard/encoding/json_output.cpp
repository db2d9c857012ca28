#include "encoding/json_output.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "text/utf8_text.h"

namespace halyard {

namespace {

bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

}  // namespace

namespace {

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (plain_byte(c)) {
      std::size_t run = i + 1;
      while (run < text.size() && plain_byte(static_cast<unsigned char>(text[run]))) ++run;
      out.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out.append(escape, sizeof escape);
        } else if (const std::size_t length = utf8_sequence_length(text, i); length > 0) {
          out.append(text.data() + i, length);
          i += length;
          continue;
        } else {
          out += "\\ufffd";
        }
    }
    ++i;
  }
}

}  // namespace

void JsonOutput::content(std::string_view text) {
  if (json_plain(text)) {
    ensure(text.size());
    put(text);
    return;
  }
  std::string escaped;
  append_escaped(escaped, text);
  ensure(escaped.size());
  put(escaped);
}

void JsonOutput::decimal(std::int64_t value) {
  // Written in place: 20 characters at most.
  constexpr std::size_t kLongest = 24;
  ensure(kLongest);
  char* const at = out_.data() + length_;
  length_ += static_cast<std::size_t>(std::to_chars(at, at + kLongest, value).ptr - at);
}

void JsonOutput::real(double value) {
  ensure(32);
  if (std::isnan(value)) {
    put(R"("NaN")");
    return;
  }
  if (std::isinf(value)) {
    put(value > 0 ? R"("Infinity")" : R"("-Infinity")");
    return;
  }
  // Written in place: the shortest text of a double is 24 characters at most.
  char* const at = out_.data() + length_;
  length_ += static_cast<std::size_t>(std::to_chars(at, at + 32, value).ptr - at);
}

}  // namespace halyard
