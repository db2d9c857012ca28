#include "tracing/tag_document.h"

#include <cstring>

#include "util/blank_fields.h"
#include "util/hex_text.h"
#include "util/json_text.h"

namespace corvane {

namespace {

constexpr std::size_t kLastCharacter = kTagDocumentSize - 1;  // room for the NUL

void write_at(char* document, std::size_t offset, std::string_view text) {
  std::memcpy(document + offset, text.data(), text.size());
  document[offset + text.size()] = '\0';
}

}  // namespace

const char* closing_of(int32_t span_format) { return messaging_format(span_format) ? "}" : "}}"; }

std::size_t document_length(const char* document) { return strnlen(document, kLastCharacter); }

std::string tag_text(std::string_view key, std::string_view value) {
  std::string tag = "\"";
  append_json_escaped(tag, key);
  tag += "\":\"";
  append_json_escaped(tag, value);
  tag += "\",";
  return tag;
}

int append_tag(char* document, std::string_view key, std::string_view value) {
  const std::string tag = tag_text(key, value);
  const std::size_t length = document_length(document);
  if (length + tag.size() + kTagReserve <= kTagDocumentSize) write_at(document, length, tag);
  return static_cast<int>(tag.size());
}

void append_structure(char* document, std::string_view text) {
  const std::size_t length = document_length(document);
  if (length + text.size() <= kLastCharacter) write_at(document, length, text);
}

void end_object(char* document, std::string_view closing) {
  std::size_t length = document_length(document);
  if (length > 0 && document[length - 1] == ',') --length;
  if (length + closing.size() <= kLastCharacter) write_at(document, length, closing);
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
  std::size_t length = 0;
  while (length < width && field[length] != '\0') ++length;
  while (length > 0 && field[length - 1] == ' ') --length;
  return std::string_view(field, length);
}

std::string_view name_value(const char* field, std::size_t width) {
  return std::string_view(field, field_text_length(field, width));
}

std::string hex_value(const void* bytes, std::size_t count) {
  std::string hex(count * 2 + 1, '\0');
  hex.resize(hex_into(hex.data(), hex.size(), bytes, count));
  return hex;
}

}  // namespace corvane
