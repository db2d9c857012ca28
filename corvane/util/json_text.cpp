#include "util/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "bytes/short_copy.h"

namespace corvane {

namespace {

// What each byte needs: kPlain ones are copied as they are.
enum ByteClass : unsigned char { kPlain, kShortEscape, kUnicodeEscape, kUtf8Lead };

constexpr std::array<ByteClass, 256> make_classes() {
  std::array<ByteClass, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c == 0x7F) {
      classes[c] = kUnicodeEscape;
    } else if (c >= 0x80) {
      classes[c] = kUtf8Lead;
    } else {
      classes[c] = kPlain;
    }
  }
  for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) classes[c] = kShortEscape;
  return classes;
}

constexpr std::array<ByteClass, 256> kClasses = make_classes();

char short_escape_of(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    default: return 't';
  }
}

// Length of the valid UTF-8 sequence starting at text[i], or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  unsigned char min_second = 0x80, max_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) min_second = 0xA0;  // no overlong forms
    if (lead == 0xED) max_second = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) min_second = 0x90;
    if (lead == 0xF4) max_second = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < min_second || byte(i + 1) > max_second) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

constexpr std::size_t kUnicodeEscapeLength = 6;  // \u00XX

std::size_t plain_run(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size() && kClasses[static_cast<unsigned char>(text[i])] == kPlain) ++i;
  return i - from;
}

}  // namespace

std::size_t json_escaped_length(std::string_view text) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t run = plain_run(text, i);
    length += run;
    i += run;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    switch (kClasses[c]) {
      case kShortEscape:
        length += 2;
        ++i;
        break;
      case kUtf8Lead:
        if (const std::size_t sequence = utf8_sequence_length(text, i); sequence > 0) {
          length += sequence;
          i += sequence;
          break;
        }
        [[fallthrough]];
      default:
        length += kUnicodeEscapeLength;
        ++i;
        break;
    }
  }
  return length;
}

char* write_json_escaped(char* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t run = plain_run(text, i);
    std::memcpy(out, text.data() + i, run);
    out += run;
    i += run;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    switch (kClasses[c]) {
      case kShortEscape:
        *out++ = '\\';
        *out++ = short_escape_of(c);
        ++i;
        break;
      case kUtf8Lead:
        if (const std::size_t sequence = utf8_sequence_length(text, i); sequence > 0) {
          std::memcpy(out, text.data() + i, sequence);
          out += sequence;
          i += sequence;
          break;
        }
        [[fallthrough]];
      default:
        std::memcpy(out, "\\u00", 4);
        out[4] = kHex[c >> 4];
        out[5] = kHex[c & 0xF];
        out += kUnicodeEscapeLength;
        ++i;
        break;
    }
  }
  return out;
}

void append_json_escaped(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + json_escaped_length(text));
  write_json_escaped(out.data() + start, text);
}

}  // namespace corvane
