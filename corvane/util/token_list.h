// Token lists: a malloc'ed array of malloc'ed strings ended by a null entry.
// The caller owns the list and every token and releases them with
// freeSplitTokens(list, getNumOfTokens(list)).
#pragma once

#include <cstddef>
#include <string_view>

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

}  // namespace corvane
