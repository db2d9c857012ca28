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

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace halyard {

struct AttributeView;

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
  std::string text_;  // the document, followed by zero bytes
};

}  // namespace halyard
