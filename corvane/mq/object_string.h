// The topic string an object descriptor carries, and any other MQCHARV,
// read as MQ reads one: at VSOffset bytes from the start of the structure
// that holds it when VSOffset is set, else at VSPtr.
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

// Copies the text of a variable-length string of the structure at owner
// into out (size bytes, NUL-terminated): its first VSLength characters, as
// many as fit and stopping early at a NUL. Empty when it has none, and for
// one MQ filled in (output) when the buffer given (VSBufSize) could not
// hold it whole: a name cut short would name another destination.
inline void copy_charv_text(const void* owner, const MQCHARV& v, bool output, char* out,
                            std::size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  if (v.VSLength <= 0) return;
  std::size_t length = static_cast<std::size_t>(v.VSLength);
  if (output && (v.VSBufSize <= 0 || v.VSLength > v.VSBufSize)) return;
  const char* text = v.VSOffset > 0 ? static_cast<const char*>(owner) + v.VSOffset
                                    : static_cast<const char*>(v.VSPtr);
  if (text == nullptr) return;
  std::size_t n = 0;
  while (n < size - 1 && n < length && text[n] != '\0') ++n;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace corvane
