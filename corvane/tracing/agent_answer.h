// The agent's answer to a span-context request: "trace:span:parent:sampled".
#pragma once

#include <cstring>
#include <string>

#include "util/token_list.h"

namespace corvane {

// The fields of an agent answer, split in a copy of it (the whole answer
// still goes into the debug line): on the stack for any answer of a usual
// size.
class ResponseFields {
 public:
  explicit ResponseFields(const char* response) {
    if (response == nullptr) return;
    const std::size_t length = std::strlen(response);
    char* copy = stack_;
    if (length >= sizeof stack_) {
      heap_.assign(response, length);
      copy = heap_.data();
    } else {
      std::memcpy(stack_, response, length + 1);
    }
    count_ = split_in_place(copy, ':', fields_, kFields);
  }

  // Trace id, span id, parent span id and sampled must all be there.
  bool complete() const { return count_ >= kFields; }
  const char* operator[](int i) const { return fields_[i]; }

 private:
  static constexpr int kFields = 4;
  char stack_[256];
  std::string heap_;
  char* fields_[kFields] = {};
  int count_ = 0;
};

}  // namespace corvane
