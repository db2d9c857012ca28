// The agent's answer to a span-context request: "trace:span:parent:sampled".
#pragma once

#include <cstring>
#include <string_view>

#include "util/token_list.h"

namespace corvane {

// The fields of an agent answer, as views into it: the answer stays whole
// for the debug line, and each field is copied once, to where it goes.
class ResponseFields {
 public:
  explicit ResponseFields(const char* response) {
    if (response == nullptr) return;
    const std::string_view text(response);
    if (UsualAnswer::views(text, ':', fields_)) {
      count_ = kFields;
    } else {
      count_ = split_views(text, ':', fields_, kFields);
    }
  }

  // Trace id, span id, parent span id and sampled must all be there.
  bool complete() const { return count_ >= kFields; }
  std::string_view operator[](int i) const { return fields_[i]; }

 private:
  static constexpr int kFields = 4;
  // Ours: ids of 32, 16 and 16 digits and a decision.
  using UsualAnswer = FixedShapeSplit<68, 32, 49, 66>;
  std::string_view fields_[kFields];
  int count_ = 0;
};

}  // namespace corvane
