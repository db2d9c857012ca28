// Splitting a fuzzer's bytes into the fields a harness needs: fields are
// separated by 0xFF bytes; missing fields are empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzzing {

class Fields {
 public:
  Fields(const uint8_t* data, std::size_t size) {
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == 0xFF) {
        fields_.push_back(current);
        current.clear();
      } else {
        current.push_back(static_cast<char>(data[i]));
      }
    }
    fields_.push_back(current);
  }

  std::string text(std::size_t i) const { return i < fields_.size() ? fields_[i] : std::string(); }
  bool has(std::size_t i) const { return i < fields_.size(); }
  unsigned char byte(std::size_t i) const {
    const std::string t = text(i);
    return t.empty() ? 0 : static_cast<unsigned char>(t[0]);
  }
  // Fills a structure's bytes from a field, the rest left as they were.
  template <typename T>
  void fill(std::size_t i, T& target) const {
    const std::string t = text(i);
    std::memcpy(&target, t.data(), t.size() < sizeof target ? t.size() : sizeof target);
  }

 private:
  std::vector<std::string> fields_;
};

}  // namespace fuzzing
