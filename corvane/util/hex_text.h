#pragma once

#include <cstddef>

namespace corvane {

// Writes bytes as uppercase hexadecimal, two digits per byte, into out and
// NUL-terminates it. Stops at capacity - 1 digits, which may split a byte.
// Returns the number of digits written.
std::size_t hex_into(char* out, std::size_t capacity, const void* bytes, std::size_t count);

}  // namespace corvane
