// W3C trace and span ids: lowercase hexadecimal, never all zero.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halyard {

// From a fast generator of the calling thread, seeded from the operating
// system (again in a child after fork).
std::string new_trace_id();  // 32 characters
std::string new_span_id();   // 16 characters
// The same, written at out without allocating.
inline constexpr std::size_t kTraceIdLength = 32;
inline constexpr std::size_t kSpanIdLength = 16;
void write_new_trace_id(char* out);
void write_new_span_id(char* out);
// Both of a new trace's ids at once.
void write_new_trace_and_span_ids(char* trace_id, char* span_id);

// A random (version 4) UUID in its usual text form, for service.instance.id.
std::string new_instance_id();

// A trace id of 32 characters, or of 16 as the exit writes shorter ones.
bool valid_trace_id(std::string_view id);
bool valid_span_id(std::string_view id);

// The 32-character form: a 16-character id gets sixteen leading zeros.
std::string full_trace_id(std::string_view id);

// Makes every thread draw a new seed, for a child process after fork.
void reseed_ids_after_fork();

}  // namespace halyard
