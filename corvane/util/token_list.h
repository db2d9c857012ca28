// Token lists: a malloc'ed array of malloc'ed strings ended by a null entry.
// The caller owns the list and every token and releases them with
// freeSplitTokens(list, getNumOfTokens(list)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/delimiter_blocks.h"

extern "C" {

// Splits s at every d. Leading, trailing and repeated delimiters produce no
// empty tokens; an empty s gives a list whose first entry is null. Returns
// null when memory runs out. s is not changed.
char** str_split(const char* s, char d);

// Entries before the first null; 0 for a null list.
int getNumOfTokens(char** list);

// Frees the first count tokens and the array; a null list is ignored.
void freeSplitTokens(char** list, int count);

}  // extern "C"

namespace corvane {

// The same split without allocating, for texts the caller owns: every
// delimiter in text is overwritten with a NUL, and the first `capacity`
// tokens are pointed at in fields. Returns the number of tokens, which can
// be more than capacity.
int split_in_place(char* text, char delimiter, char** fields, int capacity);

// The same tokens as views into text, which stays as it is.
int split_views(std::string_view text, char delimiter, std::string_view* fields, int capacity);

// The splits above for texts of one shape, split on every message: Size
// characters with the delimiter at Places (ascending, none at either end,
// no two side by side) and nowhere else. Such a text is split by one
// comparison of where its delimiters are and fields at fixed places,
// giving what the general splits give; any other text is refused with
// nothing touched.
template <std::size_t Size, std::size_t... Places>
class FixedShapeSplit {
 public:
  static constexpr std::size_t kFields = sizeof...(Places) + 1;

  static bool views(std::string_view text, char delimiter, std::string_view* fields) {
    if (text.size() != Size ||
        !delimiters_exactly_at(std::string_view(text.data(), Size), delimiter, kLow, kHigh)) {
      return false;
    }
    std::size_t i = 0;
    std::size_t start = 0;
    ((fields[i++] = std::string_view(text.data() + start, Places - start), start = Places + 1),
     ...);
    fields[i] = std::string_view(text.data() + start, Size - start);
    return true;
  }

  static bool in_place(char* text, std::size_t size, char delimiter, char** fields) {
    if (size != Size ||
        !delimiters_exactly_at(std::string_view(text, Size), delimiter, kLow, kHigh)) {
      return false;
    }
    std::size_t i = 0;
    std::size_t start = 0;
    ((fields[i++] = text + start, text[Places] = '\0', start = Places + 1), ...);
    fields[i] = text + start;
    return true;
  }

 private:
  static constexpr bool well_formed() {
    constexpr std::size_t places[] = {Places...};
    std::size_t least = 1;  // where the next delimiter may be, at the soonest
    for (const std::size_t place : places) {
      if (place < least || place + 1 >= Size) return false;
      least = place + 2;
    }
    return Size >= 16 && Size <= 128;
  }
  static_assert(sizeof...(Places) > 0 && well_formed());
  static constexpr std::uint64_t kLow = ((Places < 64 ? std::uint64_t{1} << Places : 0) | ...);
  static constexpr std::uint64_t kHigh =
      ((Places >= 64 ? std::uint64_t{1} << (Places % 64) : 0) | ...);
};

}  // namespace corvane
