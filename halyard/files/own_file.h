// halyard's files (its log and its span file) live by default in a
// directory that every user may write into. A local user can plant a
// symbolic link, a hard link or a FIFO under the name halyard is about to
// open, so that an MQ process (often root or mqm) appends to a file of the
// attacker's choosing. These functions open and check files as careful
// daemons do: never follow a link, then check what was actually opened.
#pragma once

#include <cstddef>
#include <string>

namespace halyard {

struct OwnFile {
  int fd = -1;          // open for appending; -1 when refused
  std::string problem;  // why it was refused
};

// Opens path for appending, creating it readable by its owner only (0600).
// Refuses, without writing a byte, a symbolic link (not followed), and
// anything that is not a regular file owned by the effective user with a
// single link: hard links, directories, FIFOs, devices, other users' files.
OwnFile open_own_file(const std::string& path);

// Whether path names a regular file of ours with a single link (or nothing
// at all, when absent_is_fine): what may be renamed over or away.
bool is_own_file_or_absent(const std::string& path);

// Why directory must not hold halyard's files, or empty when it may: a
// symbolic link (someone may have pointed it anywhere), not a directory, or
// writable by users other than its owner without the sticky bit (they
// could swap our files). A directory that does not exist is not refused
// here: opening a file in it fails on its own.
std::string directory_problem(const std::string& directory);

// The directory part of a file path ("." for a bare name).
std::string directory_of(const std::string& path);

// The size of an open file, 0 when unknown.
std::size_t file_size(int fd);

// Whether path still names the file open as fd (nobody renamed or replaced
// it meanwhile).
bool still_names(int fd, const std::string& path);

// Empties an open file. False when it cannot.
bool truncate_file(int fd);

// Renames from to to, replacing a file at to.
bool replace_file(const std::string& from, const std::string& to);

// Starts the full file fd, open as path, afresh: path becomes path.1
// (replacing an older one of ours) and a new empty file is opened at path.
// A path.1 that is not ours (a planted link, another user's file) is never
// replaced: the file is emptied in place instead, and a path that someone
// renamed or replaced meanwhile is not moved. fd is closed or reused; the
// result is the file to write to, or -1 with the problem.
OwnFile rotate_own_file(int fd, const std::string& path);

}  // namespace halyard
