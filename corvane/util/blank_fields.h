// Helpers for MQ's fixed-width character fields, which are padded with
// blanks (0x20) and not NUL-terminated. Only the space character counts as
// a blank; tabs are ordinary characters.
#pragma once

#include <cstddef>

extern "C" {

// Cuts s at its first blank, in place; everything after it is lost.
void trimTailingSpaces(char* s);

// Removes every blank from s, in place; returns the length s had before.
size_t remove_spaces(char* s);

// Length of the first len characters of field without trailing blanks.
int getRTrimLength(const char* field, int len);

// Characters before the first blank or NUL. Reads until it finds one: use
// field_text_length for a field that may be full.
int getLTrimLength(const char* field);

// 1 when p is non-null, else 0.
int myCheckPointer(const void* p);

}  // extern "C"

namespace corvane {

// Characters of a width-wide field before its first blank or NUL; never
// reads beyond width.
std::size_t field_text_length(const char* field, std::size_t width);

// Cuts a width-wide field at its first blank, in place, and returns the
// length of its text; a field with no blank or NUL is left whole.
std::size_t cut_field_text(char* field, std::size_t width);

// Copies a width-wide field up to its first blank or NUL into out (which has
// room for at least width + 1 bytes) and NUL-terminates it; returns the
// text's length.
std::size_t copy_field_text(const char* field, std::size_t width, char* out);

}  // namespace corvane
