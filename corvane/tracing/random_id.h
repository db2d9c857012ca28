// Random ids: for the traceparent a suppressed trace still carries, and
// span ids the exit gives itself.
#pragma once

#include <cstdint>

extern "C" {

// Writes length characters drawn from "abcdefghijklmnopqrstuvwxyz0123456789"
// and a NUL into out (at least length + 1 bytes). The exit's own generator:
// safe from any thread, seeded once from the operating system, and it never
// touches the process's rand() sequence.
void GenerateRondomId(uint64_t length, char* out);

}  // extern "C"

namespace corvane {

// A W3C span id from the same generator: 16 lowercase hex digits, never
// all zeros, and a NUL.
void random_span_id(char (&out)[17]);

}  // namespace corvane
