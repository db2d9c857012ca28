// The tag document of a span: one JSON object in a 3072-byte buffer, built
// piece by piece by the span code and the tag builders.
//
// Every value is escaped as JSON requires, and the document stays valid
// whatever the values: a tag that does not fit, with room kept for the rest
// of the document's structure, its closing and a possible error tag, is
// left out whole instead of being cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::size_t kTagDocumentSize = 3072;

// Room every tag leaves free: what structure may still follow, the closing,
// the error tag and the terminating NUL.
inline constexpr std::size_t kTagReserve = 224;

// The messaging tag format (2) keeps all tags in one object; the native one
// (any other value) nests them in "sdk.custom.tags".
inline bool messaging_format(int32_t span_format) { return span_format == 2; }
const char* closing_of(int32_t span_format);

std::size_t document_length(const char* document);

// "key":"value", with both escaped.
std::string tag_text(std::string_view key, std::string_view value);

// Writes tags at the end of a document, measured once: what the span code
// and the tag builders use for a run of tags. Each tag is escaped straight
// into the document; no tag allocates.
// A key written as it stands: checked when the program is compiled to need
// no JSON escaping, so that writing it checks nothing.
class PlainKey {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): keys are written as literals
  consteval PlainKey(const char* key) : key_(key) {
    for (const char* c = key; *c != '\0'; ++c) {
      if (*c < 0x20 || *c == '"' || *c == '\\' || *c == 0x7F) throw "a key that needs escaping";
    }
  }
  constexpr PlainKey(std::string_view key, int /*checked*/) : key_(key) {}
  constexpr std::string_view text() const { return key_; }

 private:
  std::string_view key_;
};

class TagWriter {
 public:
  explicit TagWriter(char* document) : document_(document), length_(document_length(document)) {}

  // "key":"value", when it fits with the reserve kept free; returns the
  // length the tag needs, written or not.
  int tag(PlainKey key, std::string_view value);
  // The same with a number, in decimal.
  int tag(PlainKey key, long long value);
  // The same with bytes, as upper-case hex.
  int hex_tag(PlainKey key, const void* bytes, std::size_t count);
  // A tag whose key is not known in advance: both escaped as needed.
  int any_tag(std::string_view key, std::string_view value);
  // Structural text (an opening or closing of an object). It always fits:
  // every tag keeps the reserve free.
  void structure(std::string_view text);
  // Ends an object: replaces a trailing ',' by closing, or appends it.
  void end_object(std::string_view closing);

 private:
  void write(std::string_view text);
  // Writes "key":"value", where value needs no escaping.
  int plain_tag(std::string_view key, std::string_view value);

  char* document_;
  std::size_t length_;
};

// Writes ", " + members before the document's closing, when the document
// ends with it and the result fits the document. Returns whether it did.
bool insert_before_closing(char* document, int32_t span_format, std::string_view members);

// Values from MQ fields.
// A fixed-width text field without its trailing blanks, ended early by a NUL.
std::string_view text_value(const char* field, std::size_t width);
// A name field up to its first blank or NUL.
std::string_view name_value(const char* field, std::size_t width);

}  // namespace corvane
