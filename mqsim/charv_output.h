// Output MQCHARVs: MQ writes a string into the buffer the caller gave
// (VSPtr, or VSOffset from the start of the structure that holds the
// MQCHARV), as much as VSBufSize holds, and always the whole length.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "mq/mq_structs.h"

namespace mqsim {

inline void set_charv_text(MQCHARV& value, void* base, std::string_view text) {
  char* into = value.VSPtr != nullptr ? static_cast<char*>(value.VSPtr)
               : value.VSOffset > 0   ? static_cast<char*>(base) + value.VSOffset
                                      : nullptr;
  value.VSLength = static_cast<MQLONG>(text.size());
  if (into != nullptr && value.VSBufSize > 0) {
    std::memcpy(into, text.data(),
                std::min(text.size(), static_cast<std::size_t>(value.VSBufSize)));
  }
}

}  // namespace mqsim
