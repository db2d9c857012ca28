// Bytes as hexadecimal text: MQ's ids in the tags and in the trace context.
#pragma once

#include <cstddef>

namespace corvane {

// Writes bytes as uppercase hexadecimal, two digits per byte, into out and
// NUL-terminates it. Stops at capacity - 1 digits, which may split a byte.
// Returns the number of digits written.
std::size_t hex_into(char* out, std::size_t capacity, const void* bytes, std::size_t count);

// The 48 digits of an MQ id of 24 bytes, as hex_into writes them, without
// the NUL: every message's id is written so.
void hex_of_24(const void* bytes, char* out);

}  // namespace corvane
