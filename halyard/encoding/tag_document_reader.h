// Reading the exit's tag documents in the exporter's loop. A document is
// one JSON object of ~45 short strings (keys and values of 1 to 80 bytes,
// about 1.5 KB), and general JSON readers spend most of their time per
// string on it: one indexes the whole text and builds a tape before
// anything can be read, another walks each string a byte at a time up to
// an aligned address before its vector loop (bench/RESULTS.md has the
// figures). This reader goes over a copy of the text once, scans
// strings 16 bytes at a time from wherever they start, unescapes in place
// and checks what those readers check: JSON's grammar, valid UTF-8, no
// control character in a string, one object and nothing after it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/document_key.h"

namespace halyard {

struct AttributeView;

// A document of a shape already read (see TagDocumentReader): where its
// values are, and which of them differ from the last document of the
// shape read before it. Valid until the reader's next read.
struct KnownDocument {
  std::size_t shape = 0;  // the reader's place for the shape
  // The shape's keys, one per value, in the document's order.
  std::span<const DocumentKey> keys;
  const char* text = nullptr;
  std::span<const std::uint32_t> starts;  // where each value begins in text
  std::span<const std::uint32_t> ends;    // and ends (its closing quote)
  // With a previous document: the places of the values that may differ
  // from its, in order; every other value is the same text.
  std::span<const std::uint16_t> changes;
  std::uint64_t number = 0;    // this read's number: never 0, never the same twice
  std::uint64_t previous = 0;  // the number of the previous document; 0: none
  std::uint64_t learnt = 0;    // the read that learnt the shape: another one, another shape
  // Whether the text is somewhere else than the previous document's, or
  // its values are (some changed length): views into it are then stale.
  bool moved = true;

  std::string_view value(std::size_t i) const {
    return std::string_view(text + starts[i], ends[i] - starts[i]);
  }
};

// Documents of a shape already read (the same bytes but for the string
// values, which hold nothing escaped, nothing beyond ASCII and no control
// character) are read by comparing that skeleton piece by piece and
// scanning each value: they read exactly as a full reading would, and each
// attribute points to its key's DocumentKey. The last such document of each
// shape is kept: the next one is compared with it a block at a time, and
// only the values where the two differ are scanned.
class TagDocumentReader {
 public:
  static constexpr std::size_t kShapes = 8;

  TagDocumentReader();

  // Appends the document's scalars to out: a nested object's key joins its
  // members' prefix (dotted), null adds nothing, arrays make the document
  // unreadable, as does nesting deeper than 16 objects. Keys and values
  // are views into the reader's copy, or into texts (a deque: views into it
  // survive its growth), valid until the next read. An attribute is safe
  // when nothing in the document was escaped. False when the document is
  // not readable; out may then hold part of it.
  bool read(std::string_view document, std::vector<AttributeView>& out,
            std::deque<std::string>& texts);

  // The same in two steps, for a reader that takes documents of a known
  // shape as they are: true when the document is of a known shape (known
  // says where its values are). Otherwise read_unknown() reads it.
  bool read_known(std::string_view document, KnownDocument& known);
  // Right after read_known() said false: what read() does with the
  // document.
  bool read_unknown(std::vector<AttributeView>& out, std::deque<std::string>& texts);
  // The attributes of a document of a known shape, as read() gives them.
  static void append_attributes(const KnownDocument& known, std::vector<AttributeView>& out);

 private:
  // A document's skeleton: the bytes before its first string value,
  // between one value and the next (from the closing quote on) and after
  // the last one; and the value's key in each place.
  struct Shape {
    std::string skeleton;
    std::vector<std::uint32_t> ends;  // where each piece ends in skeleton
    std::vector<DocumentKey> keys;
    std::uint64_t used = 0;      // the read that last found it; 0: none yet
    std::size_t next = kShapes;  // the shape read after it last time
    std::uint64_t learnt = 0;
    // The last document read by the shape (zero bytes after it), where
    // its values begin and end, and that read's number (0: none).
    std::string last;
    std::size_t last_size = 0;
    std::vector<std::uint32_t> value_starts;
    std::vector<std::uint32_t> value_ends;
    std::uint64_t last_read = 0;
  };

  // Reads text_ (size bytes) by a shape's skeleton, into starts_ and ends_.
  bool read_as(const Shape& shape, std::size_t size);
  // Reads document against the shape's last document, which it then
  // becomes; changes_ says which values differ. Leaves the shape as it was
  // when the document is not like it.
  bool read_like_last(Shape& shape, std::string_view document);
  // The shape's document is now text (size bytes, zero bytes after them),
  // whose values starts_ and ends_ give.
  void keep_last(Shape& shape, const char* text, std::size_t size);
  // The text alone, with its zero bytes after it.
  static void keep_text(Shape& shape, const char* text, std::size_t size);
  void describe(std::size_t shape, KnownDocument& known, std::uint64_t previous) const;
  bool found(std::size_t shape);
  void learn(std::size_t size, const std::vector<AttributeView>& out, std::size_t first);
  bool matches_skeleton(const Shape& shape, std::size_t size, const std::vector<AttributeView>& out,
                        std::size_t first) const;

  std::string text_;  // the document, followed by zero bytes
  std::size_t size_ = 0;
  std::array<Shape, kShapes> shapes_;
  std::uint64_t reads_ = 0;
  std::size_t last_ = kShapes;  // the shape read last
  // A document's values read by a skeleton.
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> ends_;
  // The values of the last known document that changed, and what a
  // document that turned out not to be like its shape's last one had
  // changed in the shape (place, start, end) before that showed.
  std::vector<std::uint16_t> changes_;
  struct Undo {
    std::size_t place;
    std::uint32_t start;
    std::uint32_t end;
  };
  std::vector<Undo> undo_;
  bool moved_ = true;  // the last read_like_last()'s
};

}  // namespace halyard
