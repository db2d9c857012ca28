// The tags of a document of a known shape as an encoder writes them,
// kept per shape with where each tag's bytes end: the next document of the
// shape is written by copying the bytes of the runs of tags whose values
// are the same as in the document before it, and by writing only the tags
// that changed. A tag's bytes depend on its key, its value and the
// encoder's rules alone, so a copy is byte for byte what writing it again
// would make.
//
// One encoder's, used by its one thread. Forget what it keeps when the
// rules change.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/tag_attributes.h"
#include "encoding/tag_document_reader.h"

namespace halyard {

class WrittenTags {
 public:
  // Writes the tags of details' known document into out (an encoder's
  // output: length(), at(), ensure() and raw()), each that is kept by
  // write_tag(const AttributeView&).
  template <typename Output, typename WriteTag>
  void write(const SpanDetails& details, Output& out, WriteTag&& write_tag);
  // The same for what was derived from them (details' attributes()),
  // written as a change of the shape's last derivation; all of them for a
  // document of no known shape.
  template <typename Output, typename WriteTag>
  void write_derived(const SpanDetails& details, Output& out, WriteTag&& write_tag);

  void forget() {
    shapes_ = {};
    derived_ = {};
  }

 private:
  struct Written {
    std::uint64_t document = 0;  // the reader's number for it; 0: none
    std::string bytes;
    std::vector<std::uint32_t> ends;  // where each tag's bytes end
  };
  // Where the place's tag begins in last's bytes.
  static std::size_t start_of(const Written& last, std::size_t place) {
    return place == 0 ? 0 : last.ends[place - 1];
  }
  // Rebuilds where each tag ends after changed tags took another length.
  void moved(Written& last, std::span<const std::uint16_t> changes) const;
  // A list of tags as the reader numbered it: its number, the number of
  // the list it differs from only at the places in changes, its length.
  struct ListNumbers {
    std::uint64_t number;
    std::uint64_t previous;
    std::size_t count;
    std::span<const std::uint16_t> changes;
  };
  // Writes the tags of a list (get(i, tag): the i-th, false when it is
  // left out): by copying last's bytes where they are the previous list's
  // but for the places that changed.
  template <typename Output, typename Get, typename WriteTag>
  void write_list(Written& last, const ListNumbers& list, Get&& get, Output& out,
                  WriteTag&& write_tag);

  std::array<Written, TagDocumentReader::kShapes> shapes_;
  std::array<Written, TagDocumentReader::kShapes> derived_;
  std::vector<std::uint32_t> lengths_;  // of the changed tags, as written now
};

template <typename Output, typename WriteTag>
void WrittenTags::write(const SpanDetails& details, Output& out, WriteTag&& write_tag) {
  const KnownDocument& known = *details.known_tags();
  write_list(
      shapes_[known.shape], {known.number, known.previous, known.keys.size(), known.changes},
      [&](std::size_t i, AttributeView& tag) { return details.known_tag(i, tag); }, out, write_tag);
}

template <typename Output, typename WriteTag>
void WrittenTags::write_derived(const SpanDetails& details, Output& out, WriteTag&& write_tag) {
  const std::span<const AttributeView> attributes = details.attributes();
  const KnownDocument* known = details.known_tags();
  if (known == nullptr) {
    for (const AttributeView& attribute : attributes) write_tag(attribute);
    return;
  }
  write_list(
      derived_[known->shape],
      {details.derived_number(), details.derived_previous(), attributes.size(),
       details.derived_changes()},
      [&](std::size_t i, AttributeView& tag) {
        tag = attributes[i];
        return true;
      },
      out, write_tag);
}

template <typename Output, typename Get, typename WriteTag>
void WrittenTags::write_list(Written& last, const ListNumbers& list, Get&& get, Output& out,
                             WriteTag&& write_tag) {
  const std::uint64_t number = list.number;
  const std::size_t n = list.count;
  const std::span<const std::uint16_t> changes = list.changes;
  const std::size_t block = out.length();
  AttributeView tag;
  if (last.document == 0 || last.document != list.previous) {
    last.ends.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (get(i, tag)) write_tag(tag);
      last.ends[i] = static_cast<std::uint32_t>(out.length() - block);
    }
    last.bytes.assign(out.at(block), out.length() - block);
    last.document = number;
    return;
  }
  auto copy = [&](std::size_t from, std::size_t to) {
    if (to == from) return;
    out.ensure(to - from);
    out.raw(std::string_view(last.bytes.data() + from, to - from));
  };
  bool same_lengths = true;
  std::size_t copied = 0;  // of last.bytes
  lengths_.clear();
  for (const std::uint16_t place : changes) {
    const std::size_t start = start_of(last, place);
    copy(copied, start);
    const std::size_t at = out.length();
    if (get(place, tag)) write_tag(tag);
    const std::size_t length = out.length() - at;
    lengths_.push_back(static_cast<std::uint32_t>(length));
    same_lengths = same_lengths && length == last.ends[place] - start;
    copied = last.ends[place];
  }
  copy(copied, last.bytes.size());
  // What was written is the tags of this list, for the next one.
  if (same_lengths) {
    for (const std::uint16_t place : changes) {
      const std::size_t start = start_of(last, place);
      std::memcpy(last.bytes.data() + start, out.at(block + start), last.ends[place] - start);
    }
  } else {
    moved(last, changes);
    last.bytes.assign(out.at(block), out.length() - block);
  }
  last.document = number;
}

}  // namespace halyard
