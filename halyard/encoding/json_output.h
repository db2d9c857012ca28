// Writing JSON text into a string that is reused from request to request:
// the writer keeps its own length and grows the string ahead of what it
// writes, so that small pieces are copied straight into place.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bytes/json_plain.h"
#include "bytes/short_copy.h"
#include "encoding/output_growth.h"

namespace halyard {

class JsonOutput {
 public:
  // Writes into out from its start. out keeps its size between uses, so
  // that growing it costs nothing after the first requests: what was
  // written is view(), not all of out.
  explicit JsonOutput(std::string& out) : out_(out) {}
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  std::string_view view() const { return std::string_view(out_.data(), length_); }
  std::size_t length() const { return length_; }
  char* at(std::size_t offset) { return out_.data() + offset; }

  // Room for at least n more bytes. Checked for every piece; growing is
  // rare and kept out of the writing code.
  void ensure(std::size_t n) {
    if (out_.size() - length_ < n) [[unlikely]]
      grow(n);
  }
  // Raw text: what follows an ensure() that covered it.
  void put(std::string_view text) {
    common::copy_short(out_.data() + length_, text.data(), text.size());
    length_ += text.size();
  }
  void put(char c) { out_[length_++] = c; }
  void raw(std::string_view bytes) { put(bytes); }

  // Text as the inside of a JSON string: what JSON requires escaped, valid
  // UTF-8 as it is, any byte that is not valid UTF-8 as U+FFFD. Ensures its
  // own room.
  void content(std::string_view text);
  // Text known to need no escaping (checked before), in quotes.
  void safe_string(std::string_view text) {
    ensure(text.size() + 2);
    put('"');
    put(text);
    put('"');
  }
  // The same in quotes.
  void string(std::string_view text) {
    ensure(2);
    put('"');
    content(text);
    ensure(1);
    put('"');
  }
  void decimal(std::int64_t value);
  // A finite number as the shortest text that reads back the same; what
  // JSON cannot hold (NaN, infinities) as the protobuf JSON mapping's
  // strings.
  void real(double value);

 private:
  [[gnu::noinline]] void grow(std::size_t n) { out_.resize(grown_size(out_, length_ + n)); }

  std::string& out_;
  std::size_t length_ = 0;
};

// Whether text needs no escaping as JSON string content.
using common::json_plain;

}  // namespace halyard
