#include "util/bounded_format.h"

#include <cstdio>
#include <cstring>

#include "bytes/short_copy.h"

namespace corvane {

int vformat_into(char* buffer, std::size_t capacity, const char* format, std::va_list args) {
  if (buffer == nullptr || capacity == 0) return 0;
  const int needed = std::vsnprintf(buffer, capacity, format, args);
  if (needed < 0) {
    buffer[0] = '\0';
    return 0;
  }
  const auto written = static_cast<std::size_t>(needed);
  return static_cast<int>(written < capacity ? written : capacity - 1);
}

int format_into(char* buffer, std::size_t capacity, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int written = vformat_into(buffer, capacity, format, args);
  va_end(args);
  return written;
}

std::size_t copy_text(char* buffer, std::size_t capacity, const char* text) {
  if (buffer == nullptr || capacity == 0) return 0;
  // strnlen goes a vector at a time, and never past the room there is.
  return copy_view(
      buffer, capacity,
      text != nullptr ? std::string_view(text, strnlen(text, capacity - 1)) : std::string_view());
}

std::size_t join_into(char* buffer, std::size_t capacity,
                      std::initializer_list<std::string_view> pieces) {
  if (capacity == 0) return 0;
  // Pieces are mostly ids, names and separators of 1 to 48 bytes: copied
  // without a call of memcpy each.
  const std::size_t room = capacity - 1;
  std::size_t length = 0;
  for (std::string_view piece : pieces) {
    if (piece.size() > room - length) {
      common::copy_short(buffer + length, piece.data(), room - length);
      length = room;
      break;
    }
    common::copy_short(buffer + length, piece.data(), piece.size());
    length += piece.size();
  }
  buffer[length] = '\0';
  return length;
}

}  // namespace corvane
