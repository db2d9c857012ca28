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
#include <string>
#include <string_view>
#include <vector>

#include "encoding/document_key.h"

namespace halyard {

struct AttributeView;

// Documents of a shape already read (the same bytes but for the string
// values, which hold nothing escaped, nothing beyond ASCII and no control
// character) are read by comparing that skeleton piece by piece and
// scanning each value: they read exactly as a full reading would, and each
// attribute points to its key's DocumentKey.
class TagDocumentReader {
 public:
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
  };
  static constexpr std::size_t kShapes = 8;

  bool read_as(const Shape& shape, std::size_t size, std::vector<AttributeView>& out) const;
  bool found(std::size_t shape);
  void learn(std::size_t size, const std::vector<AttributeView>& out, std::size_t first);
  bool matches_skeleton(const Shape& shape, std::size_t size, const std::vector<AttributeView>& out,
                        std::size_t first) const;

  std::string text_;  // the document, followed by zero bytes
  std::array<Shape, kShapes> shapes_;
  std::uint64_t reads_ = 0;
  std::size_t last_ = kShapes;  // the shape read last
};

}  // namespace halyard
