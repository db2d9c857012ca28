// The agent's few operating-system calls, one file per platform
// (os_posix.cpp, os_win32.cpp), so that the rest of halyard is the same
// source on Linux and on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace halyard::os {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The directory of the agent's own library file, or empty when unknown.
std::string library_directory();

// The running program's file name without its directory.
std::string executable_name();

std::string host_name();

// Where the agent keeps its log and span files unless told otherwise.
std::string default_file_directory();

// The current user's id, which names the agent's default files.
std::string user_id();

long process_id();
long thread_id();

// True while the process ends without its other threads: Windows stops
// every other thread before a DLL's exit handlers run, so that waiting for
// the exporter thread then would wait for nothing. False on Linux, whose
// exit handlers run while the threads still do.
bool other_threads_stopped_for_exit();

// Calls before/parent/child around fork(), where processes fork.
void on_fork(void (*before)(), void (*parent)(), void (*child)());

// Fills buffer from the operating system's random source.
bool random_bytes(void* buffer, std::size_t length);

// Broken-down UTC time of seconds since the epoch, and back.
std::tm utc_time(std::time_t seconds);
std::time_t utc_seconds(std::tm& utc);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds since the
// epoch.
std::optional<std::time_t> http_date(const std::string& text);

// Writes text and a newline with one call, so that lines appended by
// several processes do not interleave. Returns the bytes written, or -1.
long write_line(int fd, std::string_view text);

// Writes all of text (a console may take it in parts). False on failure.
bool write_all(int fd, std::string_view text);

int close_file(int fd);

// What tells one version of a file from another without reading it: the
// file itself (device and inode; on Windows the volume and file index),
// its size and when it was last written (in the platform's own units).
// An editor that writes a new file and renames it over the old one gives
// a new identity even within the same second.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path (links followed), or nothing when there
// is none or it cannot be looked at.
std::optional<FileIdentity> file_identity(const std::string& path);

// Whether a POSIX extended regular expression finds a match anywhere in
// text: 1 when it does, 0 when not, -1 when the pattern is not valid.
int extended_regex_search(const char* text, const char* pattern);

// Why pattern is not a valid POSIX extended regular expression for the
// exit's matcher (regcomp on Linux, this library's matcher on Windows), or
// empty when it is.
std::string extended_regex_problem(const std::string& pattern);

}  // namespace halyard::os
