// The tag document of a span: one JSON object in a 3072-byte buffer, built
// piece by piece by the span code and the tag builders.
//
// Every value is escaped as JSON requires, and the document stays valid
// whatever the values: a tag that does not fit, with room kept for the rest
// of the document's structure, its closing and a possible error tag, is
// left out whole instead of being cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bytes/short_copy.h"
#include "tags/numeric_tags.h"
#include "util/decimal_text.h"

namespace corvane {

inline constexpr std::size_t kTagDocumentSize = 3072;

// Room every tag leaves free: what structure may still follow, the closing,
// the error tag and the terminating NUL.
inline constexpr std::size_t kTagReserve = 224;

// The messaging tag format (2) keeps all tags in one object; the native one
// (any other value) nests them in "sdk.custom.tags".
inline bool messaging_format(int32_t span_format) { return span_format == 2; }
inline std::string_view closing_of(int32_t span_format) {
  return messaging_format(span_format) ? std::string_view("}") : std::string_view("}}");
}

std::size_t document_length(const char* document);

// "key":"value", with both escaped.
std::string tag_text(std::string_view key, std::string_view value);

// Writes tags at the end of a document, measured once: what the span code
// and the tag builders use for a run of tags. Each tag is escaped straight
// into the document; no tag allocates.
// A key as it opens its tag, `"key":"`, made when the program is compiled
// (and checked then to need no JSON escaping): writing it is one copy of a
// fixed size, whatever the key. Keys are written as tag_key<"name">.
class PlainKey {
 public:
  // The opening in an array of this size, zero-padded, so that it can be
  // copied whole: every tag keeps more than this free behind it.
  static constexpr std::size_t kRoom = 64;

  constexpr PlainKey(const char* opening, std::size_t size) : opening_(opening), size_(size) {}
  const char* opening() const { return opening_; }
  std::size_t size() const { return size_; }

 private:
  const char* opening_;
  std::size_t size_;
};

template <std::size_t N>
struct KeyLiteral {
  char text[N];
  // NOLINTNEXTLINE(google-explicit-constructor): a literal as a template argument
  consteval KeyLiteral(const char (&key)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = key[i];
  }
};

// A key's opening, "key":" (made while compiling: a free function, as a
// static member cannot call a function of its own class, still
// incomplete, to make its value).
template <KeyLiteral Key>
consteval std::array<char, PlainKey::kRoom> make_key_opening() {
  constexpr std::size_t length = sizeof Key.text - 1;
  static_assert(length + 4 <= PlainKey::kRoom, "a key longer than a tag's opening holds");
  std::array<char, PlainKey::kRoom> opening{};
  opening[0] = '"';
  for (std::size_t i = 0; i < length; ++i) {
    const char c = Key.text[i];
    if (c < 0x20 || c == '"' || c == '\\' || c == 0x7F) throw "a key that needs escaping";
    opening[i + 1] = c;
  }
  opening[length + 1] = '"';
  opening[length + 2] = ':';
  opening[length + 3] = '"';
  return opening;
}

template <KeyLiteral Key>
inline constexpr std::array<char, PlainKey::kRoom> kKeyOpening = make_key_opening<Key>();

template <KeyLiteral Key>
inline constexpr PlainKey tag_key{kKeyOpening<Key>.data(), sizeof Key.text - 1 + 4};

// The key of a tag whose value is a number: only a key that halyard knows
// to export as an integer (common/tags/numeric_tags.h) can be one, checked
// while compiling, so that a numeric tag is never added on one side alone.
// Written as number_key<"name">.
class NumberKey {
 public:
  explicit constexpr NumberKey(PlainKey key) : key_(key) {}
  constexpr PlainKey plain() const { return key_; }

 private:
  PlainKey key_;
};

template <KeyLiteral Key>
consteval NumberKey make_number_key() {
  static_assert(common::is_numeric_tag(std::string_view(Key.text, sizeof Key.text - 1)),
                "a number's tag whose key is not among the numeric tags halyard reads");
  return NumberKey(tag_key<Key>);
}

template <KeyLiteral Key>
inline constexpr NumberKey number_key = make_number_key<Key>();

class TagWriter {
 public:
  // How far past its end a write may change the document: the padded
  // opening of a key.
  static constexpr std::size_t kReachPastEnd = PlainKey::kRoom;
  // How far back from its end a write may change it: an object's end takes
  // back a trailing ','.
  static constexpr std::size_t kReachBeforeEnd = 1;

  explicit TagWriter(char* document) : document_(document), length_(document_length(document)) {}
  // A writer of a document kept from build to build, begun empty: build
  // is its number, one more than the document's last (never 0).
  TagWriter(char* document, std::uint64_t build) : document_(document), length_(0), build_(build) {
    document_[0] = '\0';
  }

  // "key":"value", when it fits with the reserve kept free; returns the
  // length the tag needs, written or not.
  int tag(PlainKey key, std::string_view value);
  // The same with a number, in decimal.
  int tag(NumberKey key, long long value);
  // The same with bytes, as upper-case hex.
  int hex_tag(PlainKey key, const void* bytes, std::size_t count);
  // The same with a fixed field of text, as text_value() reads it.
  int field_tag(PlainKey key, const char* field, std::size_t width);
  // Structural text (an opening or closing of an object). It always fits:
  // every tag keeps the reserve free.
  void structure(std::string_view text);
  // Ends an object: replaces a trailing ',' by closing, or appends it.
  void end_object(std::string_view closing);
  // Tags written before, appended whole where the last of them would fit
  // with the reserve kept free (then each of them would); returns whether
  // they were.
  bool tags_again(std::string_view tags);
  // Tags that the document's last build left here, at this very place and
  // written as they are now: only where the writes since may have reached
  // are they written again. The caller knows they fit.
  void tags_in_place(std::string_view tags);
  std::size_t length() const { return length_; }
  const char* text() const { return document_; }
  // The build of a kept document; 0 for any other.
  std::uint64_t build() const { return build_; }

 private:
  void write(std::string_view text);
  // Writes "key":"value", where value needs no escaping.
  int plain_tag(PlainKey key, std::string_view value);
  // The same for a value of eight characters, in moves of a fixed size.
  int eight_character_tag(PlainKey key, const char* value);
  // Writes "key":", the value_size characters write_value(at) puts at at,
  // and the tag's end, when the tag fits with the reserve kept free;
  // returns the length the tag needs, written or not.
  template <typename WriteValue>
  int framed_tag(PlainKey key, std::size_t value_size, WriteValue&& write_value);
  // Writes "key":"value", with value escaped.
  int escaped_tag(PlainKey key, std::string_view value);

  char* document_;
  std::size_t length_;
  std::uint64_t build_ = 0;
};

// Writes ", " + members before the document's closing, when the document
// ends with it and the result fits the document. Returns whether it did.
bool insert_before_closing(char* document, int32_t span_format, std::string_view members);

// Values from MQ fields.
// A fixed-width text field without its trailing blanks, ended early by a NUL.
std::string_view text_value(const char* field, std::size_t width);
// A name field up to its first blank or NUL.
std::string_view name_value(const char* field, std::size_t width);

template <typename WriteValue>
inline int TagWriter::framed_tag(PlainKey key, std::size_t value_size, WriteValue&& write_value) {
  const std::size_t size = key.size() + value_size + 2;
  if (length_ + size + kTagReserve <= kTagDocumentSize) {
    // The whole padded opening: a fixed-size copy is a few moves, and what
    // it writes past the key lies in the room every tag keeps free.
    static_assert(PlainKey::kRoom < kTagReserve);
    std::memcpy(document_ + length_, key.opening(), PlainKey::kRoom);
    char* const value = document_ + length_ + key.size();
    write_value(value);
    std::memcpy(value + value_size, "\",", 3);  // the end, and the NUL after it
    length_ += size;
  }
  return static_cast<int>(size);
}

// Inline, as every put's and get's date and time are written with it.
inline int TagWriter::eight_character_tag(PlainKey key, const char* value) {
  return framed_tag(key, 8, [&](char* at) { std::memcpy(at, value, 8); });
}

inline int TagWriter::field_tag(PlainKey key, const char* field, std::size_t width) {
  // A date or time of eight digits (every put's and get's) is its own
  // value, with nothing to trim or escape.
  if (width == 8 && eight_digits(field)) return eight_character_tag(key, field);
  return tag(key, text_value(field, width));
}

// Inline: a connection's runs are written in place four times a span.
inline void TagWriter::tags_in_place(std::string_view tags) {
  // What the writes before these tags wrote past their end, and what the
  // last build's writes after them took back from it, in moves of a fixed
  // size, as runs are longer than those reaches.
  char* at = document_ + length_;
  const std::size_t size = tags.size();
  constexpr std::size_t kTail = 16;
  static_assert(kTail >= kReachBeforeEnd && kTail <= kReachPastEnd);
  if (size >= kReachPastEnd) {
    std::memcpy(at, tags.data(), kReachPastEnd);
    std::memcpy(at + size - kTail, tags.data() + size - kTail, kTail);
  } else {
    common::copy_short(at, tags.data(), size);
  }
  length_ += size;
  document_[length_] = '\0';
}

}  // namespace corvane
