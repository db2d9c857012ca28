// halyard's files (its log, its span and metrics files) live by default in
// a directory that every user may write into. A local user can plant a
// symbolic link, a hard link or a FIFO under the name halyard is about to
// open, so that an MQ process (often root or mqm) appends to a file of the
// attacker's choosing; or rename the directory away while a process runs
// and put a link to another directory in its place. These functions open
// and check files as careful daemons do: the directory is checked once,
// as it is opened, and held open; every file is opened in it without
// following a link, and checked after it was opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halyard {

struct OwnFile {
  int fd = -1;          // open for appending; -1 when refused
  std::string problem;  // why it was refused
};

// A directory that holds halyard's files, which other users may share.
// It is checked as it is opened, and the descriptor (a handle on Windows)
// is kept for the process: every file in it is opened, checked and renamed
// relative to the directory that was checked, so that a path swapped later
// (the directory renamed away, a symbolic link or another directory put in
// its place) leads nowhere. The files then stay where they were, in the
// directory as the administrator made it, under whatever name it has now.
//
// Refused, for the process: a symbolic link (someone may have pointed it
// anywhere), not a directory, or writable by users other than its owner
// without the sticky bit (they could swap our files). A directory that
// does not exist (yet) is not refused: it is looked for again at the next
// open, and checked and kept once found.
//
// Threading: one caller at a time; its owner (the log under its lock, a
// file transport on its exporter thread) serialises the calls.
class OwnDirectory {
 public:
  explicit OwnDirectory(std::string path);
  ~OwnDirectory();
  OwnDirectory(const OwnDirectory&) = delete;
  OwnDirectory& operator=(const OwnDirectory&) = delete;

  const std::string& path() const { return path_; }
  // Why the directory must not hold halyard's files, or empty when it may
  // (or does not exist yet).
  const std::string& refusal() const { return refusal_; }

  // Opens the file name (no directory part) in it for appending and
  // reading back, creating it readable by its owner only (0600). Refuses,
  // without writing a byte, a symbolic link (not followed), and anything
  // that is not a regular file owned by the effective user with a single
  // link: hard links, directories, FIFOs, devices, other users' files.
  OwnFile open_file(const std::string& name);

  // Starts the full file fd, open as name, afresh: name becomes name.1
  // (replacing an older one of ours) and a new empty file is opened as
  // name. A name.1 that is not ours (a planted link, another user's file)
  // is never replaced: the file is emptied in place instead, and a file
  // that someone renamed or replaced meanwhile is not moved. fd is closed
  // or reused; the result is the file to write to, or -1 with the problem.
  OwnFile rotate_file(int fd, const std::string& name);

  // Whether name is a regular file of ours with a single link, or nothing
  // at all: what may be renamed over or away.
  bool is_own_file_or_absent(const std::string& name);
  // Whether name still is the file open as fd (nobody renamed or replaced
  // it meanwhile).
  bool still_names(int fd, const std::string& name);
  // Renames from to to, replacing a file at to.
  bool replace_file(const std::string& from, const std::string& to);

 private:
  // Opens and checks the directory unless it is open already. False, with
  // why, while it cannot hold files.
  bool ready(std::string& problem);

  std::string path_;
  std::string refusal_;
  // The descriptor, or the Windows HANDLE; -1 while not open.
  std::intptr_t handle_ = -1;
#ifdef _WIN32
  // The directory's own path as Windows resolved it: each file opened in
  // it must resolve to a name right under it.
  std::wstring final_path_;
#endif
};

// How a writer shares a file with the other processes that append to it.
enum class Turns {
  // Waits for its turn: halyard's own threads, which write the span and
  // metrics files.
  kTake,
  // Never waits for another process: the log, which the application's
  // threads write.
  kNeverWait,
};

// What became of a line.
struct LineWrite {
  bool whole = false;   // it landed, whole
  std::string problem;  // why not, and whether the file holds a part of it
};

// Appends text and a newline to fd, open for appending, as one line that
// lands whole or not at all: on a full disk (or at the file's size limit)
// the part that landed is cut off again, so that the next line does not
// continue it and every line of the file stays one whole record. With
// Turns::kTake the writers of the file (halyard's, in every process) take
// turns with an advisory lock held for the write alone: the part cut off
// is never one another process appended to, and a part left at the end by
// a writer that died in the middle of a line is cut off before the line is
// written. With Turns::kNeverWait a part is cut off only while nothing was
// appended after it.
LineWrite append_line(int fd, std::string_view text, Turns turns);

// The directory part of a file path ("." for a bare name), and the rest.
std::string directory_of(const std::string& path);
std::string file_name_of(const std::string& path);

// The size of an open file, 0 when unknown.
std::size_t file_size(int fd);

// Empties an open file. False when it cannot.
bool truncate_file(int fd);

}  // namespace halyard
