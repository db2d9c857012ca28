// Random ids for the traceparent a suppressed trace still carries.
#pragma once

#include <cstdint>

extern "C" {

// Writes length characters drawn from "abcdefghijklmnopqrstuvwxyz0123456789"
// and a NUL into out (at least length + 1 bytes). The exit's own generator:
// safe from any thread, seeded once from the operating system, and it never
// touches the process's rand() sequence.
void GenerateRondomId(uint64_t length, char* out);

}  // extern "C"
