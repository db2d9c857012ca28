// The topic string an object descriptor carries, read as MQ reads any
// MQCHARV: at VSOffset bytes from the start of the MQOD when VSOffset is
// set, else at VSPtr.
#pragma once

#include <cstddef>
#include <cstring>

#include "mq/mq_structs.h"

namespace corvane {

inline constexpr MQLONG kObjectStringVersion = 4;  // MQOD fields from ObjectString on

// Copies its first VSLength characters into name (size bytes), as many as
// fit before a NUL and stopping early at one; the rest of name is zeroed.
// False, and name untouched, when the descriptor carries no topic string.
inline bool copy_object_string(const MQOD& od, char* name, std::size_t size) {
  if (od.Version < kObjectStringVersion || od.ObjectString.VSLength <= 0 || size == 0) {
    return false;
  }
  const char* text = od.ObjectString.VSOffset > 0
                         ? reinterpret_cast<const char*>(&od) + od.ObjectString.VSOffset
                         : static_cast<const char*>(od.ObjectString.VSPtr);
  if (text == nullptr) return false;
  std::size_t n = 0;
  while (n < size - 1 && n < static_cast<std::size_t>(od.ObjectString.VSLength) &&
         text[n] != '\0') {
    ++n;
  }
  std::memcpy(name, text, n);
  std::memset(name + n, 0, size - n);
  return true;
}

}  // namespace corvane
