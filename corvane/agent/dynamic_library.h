// Run-time loading of shared libraries, one small file per platform.
#pragma once

#include <cstddef>

namespace corvane::platform {

// Loads a library with lazy binding. With deep_bind the library prefers its
// own symbols to those of the host process (where the platform offers it).
// Returns null on failure; last_library_error then tells why.
void* open_library(const char* path, bool deep_bind);

// The loader's text for the last failure, into a buffer of capacity bytes.
void last_library_error(char* buffer, std::size_t capacity);

void* find_symbol(void* library, const char* name);

void close_library(void* library);

// The file of the loaded module that contains address, into a buffer of
// capacity bytes. False when the platform cannot tell.
bool module_file_of(const void* address, char* buffer, std::size_t capacity);

// Why module_file_of last failed, as the loader reports it ("" when it did
// not, or when the platform has nothing to say).
const char* module_file_problem();

// The file name of the agent library on this platform, and the directory
// separator of its paths.
extern const char kAgentLibraryName[];
extern const char kPathSeparator;

}  // namespace corvane::platform
