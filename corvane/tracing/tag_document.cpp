#include "tracing/tag_document.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "bytes/short_copy.h"
#include "util/blank_fields.h"
#include "util/decimal_text.h"
#include "util/hex_text.h"
#include "util/json_text.h"

namespace corvane {

namespace {

constexpr std::size_t kLastCharacter = kTagDocumentSize - 1;  // room for the NUL
// The widest field written in hex: MQAXC.SecurityId.
constexpr std::size_t kMaxHexBytes = 40;

void write_at(char* document, std::size_t offset, std::string_view text) {
  std::memcpy(document + offset, text.data(), text.size());
  document[offset + text.size()] = '\0';
}

}  // namespace

std::size_t document_length(const char* document) { return strnlen(document, kLastCharacter); }

std::string tag_text(std::string_view key, std::string_view value) {
  std::string tag = "\"";
  append_json_escaped(tag, key);
  tag += "\":\"";
  append_json_escaped(tag, value);
  tag += "\",";
  return tag;
}

int TagWriter::plain_tag(PlainKey key, std::string_view value) {
  return framed_tag(key, value.size(),
                    [&](char* at) { common::copy_short(at, value.data(), value.size()); });
}

int TagWriter::tag(PlainKey key, std::string_view value) {
  if (json_plain(value)) return plain_tag(key, value);
  return escaped_tag(key, value);
}

int TagWriter::escaped_tag(PlainKey key, std::string_view value) {
  const std::size_t size = key.size() + json_escaped_length(value) + 2;
  if (length_ + size + kTagReserve <= kTagDocumentSize) {
    char* out = document_ + length_;
    std::memcpy(out, key.opening(), key.size());
    out = write_json_escaped(out + key.size(), value);
    std::memcpy(out, "\",", 2);
    length_ += size;
    document_[length_] = '\0';
  }
  return static_cast<int>(size);
}

int TagWriter::tag(NumberKey key, long long value) {
  char digits[24];
  const auto length =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  // A plain copy: the short copy's moves of up to 32 bytes would reach,
  // for all the compiler can tell, beyond the digits.
  return framed_tag(key.plain(), length, [&](char* at) { std::memcpy(at, digits, length); });
}

int TagWriter::hex_tag(PlainKey key, const void* bytes, std::size_t count) {
  // An MQ id of 24 bytes (a message's id changes every message) goes
  // straight into the document.
  constexpr std::size_t kIdBytes = 24;
  if (count == kIdBytes) {
    return framed_tag(key, 2 * kIdBytes, [&](char* at) { hex_of_24(bytes, at); });
  }
  char hex[2 * kMaxHexBytes + 1];
  const std::size_t length =
      hex_into(hex, sizeof hex, bytes, count < kMaxHexBytes ? count : kMaxHexBytes);
  return plain_tag(key, std::string_view(hex, length));
}

void TagWriter::write(std::string_view text) {
  write_at(document_, length_, text);
  length_ += text.size();
}

void TagWriter::structure(std::string_view text) {
  if (length_ + text.size() <= kLastCharacter) write(text);
}

bool TagWriter::tags_again(std::string_view tags) {
  if (length_ + tags.size() + kTagReserve > kTagDocumentSize) return false;
  write(tags);
  return true;
}

void TagWriter::end_object(std::string_view closing) {
  std::size_t at = length_;
  if (at > 0 && document_[at - 1] == ',') --at;
  if (at + closing.size() <= kLastCharacter) {
    length_ = at;
    write(closing);
  }
}

bool insert_before_closing(char* document, int32_t span_format, std::string_view members) {
  const std::string_view closing = closing_of(span_format);
  const std::size_t length = document_length(document);
  if (length < closing.size() + 1 ||
      std::string_view(document + length - closing.size(), closing.size()) != closing) {
    return false;
  }
  const std::size_t at = length - closing.size();
  // An object without members takes no separating comma.
  const std::string_view separator = document[at - 1] == '{' ? "" : ", ";
  if (at + separator.size() + members.size() + closing.size() > kLastCharacter) return false;
  std::string insertion(separator);
  insertion += members;
  insertion += closing;
  write_at(document, at, insertion);
  return true;
}

std::string_view text_value(const char* field, std::size_t width) {
  // Blanks are trimmed over the whole width first; a NUL then ends what is
  // left, blanks before it kept ("Q1  \0xyz  " is "Q1  ").
  std::size_t length = width;
  // Blank padding, eight bytes at a time, then the rest.
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  while (length >= 8) {
    std::uint64_t word;
    std::memcpy(&word, field + length - 8, sizeof word);
    if (word != kBlanks) break;
    length -= 8;
  }
  while (length > 0 && field[length - 1] == ' ') --length;
  // A NUL, looked for eight bytes at a time (fields are 4 to 48 bytes):
  // the lowest byte the test marks is the first NUL.
  std::size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    for (; at + 8 <= length; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, field + at, sizeof word);
      if (const std::uint64_t zeros = (word - kOnes) & ~word & kHighs; zeros != 0) {
        return std::string_view(field, at + static_cast<std::size_t>(std::countr_zero(zeros)) / 8);
      }
    }
  }
  for (; at < length; ++at) {
    if (field[at] == '\0') return std::string_view(field, at);
  }
  return std::string_view(field, length);
}

std::string_view name_value(const char* field, std::size_t width) {
  return std::string_view(field, field_text_length(field, width));
}

}  // namespace corvane
