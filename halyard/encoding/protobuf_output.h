// Writing protobuf wire format into a string that is reused from request
// to request, as JsonOutput does for JSON: the writer keeps its own length
// and grows the string ahead of what it writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bytes/short_copy.h"
#include "encoding/output_growth.h"

namespace halyard {

class ProtobufOutput {
 public:
  enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

  explicit ProtobufOutput(std::string& out) : out_(out) {}
  ProtobufOutput(const ProtobufOutput&) = delete;
  ProtobufOutput& operator=(const ProtobufOutput&) = delete;

  std::size_t length() const { return length_; }
  char* at(std::size_t offset) { return out_.data() + offset; }
  std::string_view view(std::size_t from) const {
    return std::string_view(out_.data() + from, length_ - from);
  }

  // Room for at least n more bytes. Checked for every field; growing is
  // rare and kept out of the writing code.
  void ensure(std::size_t n) {
    if (out_.size() - length_ < n) [[unlikely]]
      grow(n);
  }
  // Moves the writing position; what lies between is the caller's.
  void skip(std::size_t n) {
    ensure(n);
    length_ += n;
  }

  // Writing many small fields at once through a plain pointer, which the
  // compiler keeps in a register: room for n bytes, then the end written.
  char* reserve(std::size_t n) {
    ensure(n);
    return out_.data() + length_;
  }
  void commit(const char* end) { length_ = static_cast<std::size_t>(end - out_.data()); }
  static char* put_varint(char* p, std::uint64_t value) {
    while (value >= 0x80) {
      *p++ = static_cast<char>(value | 0x80);
      value >>= 7;
    }
    *p++ = static_cast<char>(value);
    return p;
  }
  static char* put_key(char* p, std::uint32_t field, WireType type) {
    return put_varint(p, (field << 3) | type);
  }
  static char* put_raw(char* p, std::string_view bytes) {
    common::copy_short(p, bytes.data(), bytes.size());
    return p + bytes.size();
  }

  // What follows is written after an ensure() that covered it: a key and a
  // value take at most 10 bytes each, plus the bytes of a text.
  void key(std::uint32_t field, WireType type) { varint((field << 3) | type); }
  void varint(std::uint64_t value) { commit(put_varint(out_.data() + length_, value)); }
  void fixed64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out_[length_++] = static_cast<char>(value >> (8 * i));
  }
  void fixed32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out_[length_++] = static_cast<char>(value >> (8 * i));
  }
  void raw(std::string_view bytes) { commit(put_raw(out_.data() + length_, bytes)); }
  void bytes_field(std::uint32_t field, std::string_view bytes) {
    key(field, kLengthDelimited);
    varint(bytes.size());
    raw(bytes);
  }

  static std::size_t varint_size(std::uint64_t value) {
    if (value < 0x80) return 1;
    std::size_t size = 1;
    while (value >= 0x80) {
      value >>= 7;
      ++size;
    }
    return size;
  }

  // A nested message of unknown length: open() writes its key and keeps
  // two bytes for the length, close() writes the length and moves the
  // message when it needs another size.
  std::size_t open(std::uint32_t field) {
    ensure(16);
    key(field, kLengthDelimited);
    const std::size_t start = length_;
    length_ += kKeptForLength;
    return start;
  }
  void close(std::size_t start) {
    const std::size_t body = start + kKeptForLength;
    const std::size_t size = length_ - body;
    const std::size_t needed = varint_size(size);
    if (needed != kKeptForLength) {
      ensure(needed);
      std::memmove(out_.data() + start + needed, out_.data() + body, size);
    }
    const std::size_t end = start + needed + size;
    length_ = start;
    varint(size);
    length_ = end;
  }

 private:
  static constexpr std::size_t kKeptForLength = 2;  // lengths up to 16383

  [[gnu::noinline]] void grow(std::size_t n) { out_.resize(grown_size(out_, length_ + n)); }

  std::string& out_;
  std::size_t length_ = 0;
};

}  // namespace halyard
