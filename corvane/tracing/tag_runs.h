// Runs of tags written again from their text. Much of what a span's tags
// say is the same from call to call of a connection: its context (user,
// security id, connection name, application, process, thread, channel),
// and most of a message descriptor (all but the message id and the time
// of the put). Writing such a run of tags costs far more than comparing
// the bytes it is made of, so the run's text is kept with those bytes and
// written again while they are the same and the run fits whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "exit/exit_user_area.h"
#include "mq/mq_structs.h"
#include "tracing/span_tags.h"
#include "tracing/tag_document.h"

namespace corvane {

// What a run of tags is made of, put together from the fields it reads.
class RunInputs {
 public:
  void add(const void* bytes, std::size_t size) {
    if (size_ + size > sizeof bytes_) {
      size_ = sizeof bytes_ + 1;  // too much: never the same
      return;
    }
    std::memcpy(bytes_ + size_, bytes, size);
    size_ += size;
  }
  template <typename T>
  void add(const T& value) {
    add(&value, sizeof value);
  }
  // A text with its length, so that two texts never run into each other.
  void add_text(std::string_view text) {
    add(text.size());
    if (!text.empty()) add(text.data(), text.size());  // most extra texts are empty
  }
  bool usable() const { return size_ <= sizeof bytes_; }
  std::string_view bytes() const { return std::string_view(bytes_, size_); }

 private:
  char bytes_[512];
  std::size_t size_ = 0;
};

// A part of a structure that changes at every call and that its run does
// not show (a message's id, the time of its put): left out of the run's
// key, and zeroed in the copy its tags are written from.
struct ChangingField {
  std::size_t offset;
  std::size_t size;
};
// A structure none of whose fields change from call to call.
inline constexpr std::array<ChangingField, 0> kNoChangingFields{};

// A run's inputs as a structure, declared once: `numbers`, a plain
// structure of the values it reads, whose bytes (padding zeroed) are part
// of the run's key whatever members it gains; and the texts TEXTS(X) names
// as X(name), each a std::string_view added to the key with its length.
// CORVANE_RUN_INPUTS(Numbers, TEXTS) in a structure declares them and
// add_to(inputs), so that whatever the run's tags read from the structure
// is in its key without a second list.
#define CORVANE_RUN_INPUT_TEXT(name) std::string_view name;
#define CORVANE_RUN_INPUT_ADD_TEXT(name) inputs.add_text(name);
#define CORVANE_RUN_INPUTS(Numbers, TEXTS)              \
  static_assert(std::is_trivially_copyable_v<Numbers>); \
  Numbers numbers{};                                    \
  TEXTS(CORVANE_RUN_INPUT_TEXT)                         \
  void add_to(::corvane::RunInputs& inputs) const {     \
    inputs.add(numbers);                                \
    TEXTS(CORVANE_RUN_INPUT_ADD_TEXT)                   \
  }

class TagRun {
 public:
  // Writes the run of one structure's tags: again from its text while the
  // structure (its first length bytes, as much as its Version has) is the
  // same as when the text was made, apart from its changing fields (in
  // order of offset), and the format too; else with write_tags(copy),
  // given a copy of the structure without its changing fields. The tags
  // are written from that copy alone, so that whatever they show is part
  // of what the run compares, without a list of fields to keep.
  template <const auto& Changing, typename T, typename WriteTags>
  void write_from_copy(TagWriter& w, std::int32_t format, const T& live, std::size_t length,
                       WriteTags&& write_tags) {
    // Known while compiling: each field's moves are of a fixed size.
    const std::span<const ChangingField> changing(Changing);
    static_assert(sizeof(T) <= kLongestCopy && alignof(T) <= alignof(std::max_align_t));
    const std::size_t at = w.length();
    const bool same = kept_ && copy_format_ == format && copy_length_ == length &&
                      same_outside(&live, length, changing);
    if (same && still_in_place(w, at)) {
      w.tags_in_place(tags_);
      placed(w, at);
      return;
    }
    if (same && w.tags_again(tags_)) {
      placed(w, at);
      return;
    }
    T* copy = reinterpret_cast<T*>(copy_);
    std::memcpy(copy_, &live, length);
    std::memset(copy_ + length, 0, sizeof(T) - length);
    for (const ChangingField& field : changing) {
      if (field.offset + field.size <= length) std::memset(copy_ + field.offset, 0, field.size);
    }
    copy_format_ = format;
    copy_length_ = length;
    const auto needed = static_cast<std::size_t>(write_tags(*copy));
    remember_tags(w.text() + at, w.length() - at, needed);
    if (kept_) placed(w, at);
  }

  // Writes the run: again from its text when made of the same inputs and
  // it fits whole (then it is exactly what write_tags would write), else
  // with write_tags, which returns the length the run needs; the text is
  // kept when every tag of it was written.
  // In a kept document, where the last build wrote the run, the bytes
  // are mostly there still.
  template <typename WriteTags>
  void write(TagWriter& w, const RunInputs& inputs, WriteTags&& write_tags) {
    const std::size_t at = w.length();
    if (kept_ && inputs.bytes() == inputs_) {
      if (still_in_place(w, at)) {
        w.tags_in_place(tags_);
        placed(w, at);
        return;
      }
      if (w.tags_again(tags_)) {
        placed(w, at);
        return;
      }
    }
    const auto needed = static_cast<std::size_t>(write_tags());
    remember(inputs, w.text() + at, w.length() - at, needed);
    if (kept_) placed(w, at);
  }

 private:
  void remember(const RunInputs& inputs, const char* tags, std::size_t written, std::size_t needed);
  // The tags of a run written from a copy: kept when whole.
  void remember_tags(const char* tags, std::size_t written, std::size_t needed);
  // Whether the live structure is the copy, outside the changing fields:
  // the copy takes the live ones first, so that one comparison of the
  // whole decides. (They are zeroed again before tags are written from
  // the copy.)
  inline bool same_outside(const void* live, std::size_t length,
                           std::span<const ChangingField> changing) {
    const auto* bytes = static_cast<const char*>(live);
    for (const ChangingField& field : changing) {
      if (field.offset + field.size <= length) {
        std::memcpy(copy_ + field.offset, bytes + field.offset, field.size);
      }
    }
    return std::memcmp(bytes, copy_, length) == 0;
  }
  // Whether the writer's kept document holds the run at this place from
  // its last build, where nothing but the reaches of the writes around it
  // has changed it since; and it fits as tags_again would have it.
  bool still_in_place(const TagWriter& w, std::size_t at) const {
    return w.build() != 0 && placed_build_ + 1 == w.build() && placed_in_ == w.text() &&
           placed_at_ == at && at + tags_.size() + kTagReserve <= kTagDocumentSize;
  }
  void placed(const TagWriter& w, std::size_t at) {
    placed_in_ = w.text();
    placed_build_ = w.build();
    placed_at_ = at;
  }

  // Runs longer than this (values of hundreds of escaped bytes) are
  // written each time.
  static constexpr std::size_t kLongestRun = 2048;

  // The largest structure a run is written from (a context, 424 bytes).
  static constexpr std::size_t kLongestCopy = 512;

  bool kept_ = false;
  // Grown to what the connection's runs need (a few hundred bytes each).
  std::string inputs_;
  // The copy a run of one structure's tags was written from.
  alignas(std::max_align_t) char copy_[kLongestCopy] = {};
  std::int32_t copy_format_ = 0;
  std::size_t copy_length_ = 0;
  std::string tags_;
  // Where the run was last written: the document, its build, the place.
  const char* placed_in_ = nullptr;
  std::uint64_t placed_build_ = 0;
  std::size_t placed_at_ = 0;
};

// A document kept with a connection's runs from build to build, so that a
// run where the last build wrote it is not copied again.
struct KeptDocument {
  char text[kTagDocumentSize] = {};
  std::uint64_t builds = 0;
  // Begins the next build: an empty document, and its writer.
  TagWriter begin() { return TagWriter(text, ++builds); }
};

// A connection's runs: its context, and the descriptors of what it puts
// and of what it gets (apart, as one connection may do both in turn, and
// each kind's runs stay in place in its own document).
struct TagRuns {
  TagRun put_context;
  TagRun get_context;
  TagRun put_descriptor;
  TagRun get_descriptor;
  TagRun put_head;
  TagRun get_head;
  TagRun put_options;
  TagRun get_options;
  // The documents of the connection's puts and of its gets.
  KeptDocument put_document;
  KeptDocument get_document;
};

// A span's head: the tags that open its document (in an empty document),
// from the run of the area's connection when made of the same inputs.
// write_head writes them; the run is kept only when the document had room
// for all of them.
template <typename WriteHead>
void write_head_run(ExitUserArea& area, TagWriter& w, const RunInputs& inputs, bool put,
                    WriteHead&& write_head);

// The context tags and the closing of a span of the area's connection,
// with the application's name as application_name_for_tags makes it.
void write_context_tags(ExitUserArea& area, TagWriter& w, const MQAXC* context, bool put);
// The message descriptor's tags of a put's or a get's span.
void write_descriptor_tags(ExitUserArea& area, TagWriter& w, const MQMD& md, bool put);
// The put-message and get-message options' tags.
void write_put_options_tags(ExitUserArea& area, TagWriter& w, const MQPMO& pmo);
void write_get_options_tags(ExitUserArea& area, TagWriter& w, const MQGMO& gmo);

// The connection's runs, made on first use; null when there is no memory
// for them (the tags are then written in full).
TagRuns* make_tag_runs(ExitUserArea& area);
inline TagRuns* tag_runs_of(ExitUserArea& area) {
  return area.tagRuns != nullptr ? area.tagRuns : make_tag_runs(area);
}

template <typename WriteHead>
void write_head_run(ExitUserArea& area, TagWriter& w, const RunInputs& inputs, bool put,
                    WriteHead&& write_head) {
  TagRuns* runs = tag_runs_of(area);
  if (runs == nullptr || w.length() != 0) {
    write_head();
    return;
  }
  (put ? runs->put_head : runs->get_head).write(w, inputs, [&] {
    write_head();
    // Every tag had room when the whole head, and the comma an object's
    // end may have taken back, leave the reserve free; the run then
    // counts as whole.
    const std::size_t written = w.length();
    return written + 1 + kTagReserve <= kTagDocumentSize ? written : written + 1;
  });
}

}  // namespace corvane
