#include "util/blank_fields.h"

#include <cstring>

extern "C" void trimTailingSpaces(char* s) {
  if (s == nullptr) return;
  for (; *s != '\0'; ++s) {
    if (*s == ' ') {
      *s = '\0';
      return;
    }
  }
}

extern "C" size_t remove_spaces(char* s) {
  if (s == nullptr) return 0;
  char* out = s;
  const char* in = s;
  for (; *in != '\0'; ++in) {
    if (*in != ' ') *out++ = *in;
  }
  *out = '\0';
  return static_cast<size_t>(in - s);
}

extern "C" int getRTrimLength(const char* field, int len) {
  if (field == nullptr) return 0;
  while (len > 0 && field[len - 1] == ' ') --len;
  return len < 0 ? 0 : len;
}

extern "C" int getLTrimLength(const char* field) {
  if (field == nullptr) return 0;
  int n = 0;
  while (field[n] != '\0' && field[n] != ' ') ++n;
  return n;
}

extern "C" int myCheckPointer(const void* p) { return p != nullptr ? 1 : 0; }

namespace corvane {

std::size_t cut_field_text(char* field, std::size_t width) {
  const std::size_t n = field_text_length(field, width);
  if (n < width) field[n] = '\0';
  return n;
}

}  // namespace corvane
