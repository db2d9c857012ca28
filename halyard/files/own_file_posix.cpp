#include "files/own_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace halyard {

namespace {

constexpr std::intptr_t kNotOpen = -1;

#ifdef O_PATH
// A descriptor to open files relative to, which needs no right to read the
// directory (a spool directory may be 1733).
constexpr int kDirectoryAccess = O_PATH;
#else
constexpr int kDirectoryAccess = O_RDONLY;
#endif

std::string refusal_of(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "it is a directory";
  if (S_ISFIFO(info.st_mode)) return "it is a FIFO";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if (info.st_uid != geteuid()) {
    return "it belongs to user " + std::to_string(info.st_uid) + ", not to user " +
           std::to_string(geteuid());
  }
  if (info.st_nlink != 1) {
    return "it has " + std::to_string(info.st_nlink) + " links (a planted hard link?)";
  }
  return {};
}

// A trailing '/' would make open() and lstat() follow a link.
std::string without_trailing_slashes(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// Why the directory open() refused is not one: a link or something else
// at its name, or a path that leads to no directory at all (empty).
std::string what_is_there(const std::string& name) {
  struct stat info {};
  if (lstat(name.c_str(), &info) != 0) return {};
  if (S_ISLNK(info.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return "is not a directory";
  return {};
}

// The advisory lock that writers of one file take in turn, released when
// it goes. flock() locks belong to the open file, not to the process:
// threads that opened the file apart wait for each other too.
class Turn {
 public:
  Turn(int fd, bool take) : fd_(fd) {
    if (!take) return;
    int rc;
    while ((rc = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // Without locks (a file system that has none) the writer goes on
    // alone, as with Turns::kNeverWait.
    held_ = rc == 0;
  }
  ~Turn() {
    if (held_) flock(fd_, LOCK_UN);
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Should cutting fail, the next line follows the part, as it would have.
bool cut_to(int fd, off_t size) { return ftruncate(fd, size) == 0; }

// Cuts off what follows the file's last newline: a line that a writer
// began and never ended (it died in the middle of it). Only while holding
// the turn: no other writer appends meanwhile.
void cut_unfinished_line(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size == 0) return;
  char last = '\n';
  if (pread(fd, &last, 1, info.st_size - 1) != 1 || last == '\n') return;
  char chunk[4096];
  for (off_t end = info.st_size; end > 0;) {
    const off_t from = std::max<off_t>(0, end - static_cast<off_t>(sizeof chunk));
    const ssize_t got = pread(fd, chunk, static_cast<std::size_t>(end - from), from);
    if (got != end - from) return;  // cannot tell: left as it is
    const void* newline = memrchr(chunk, '\n', static_cast<std::size_t>(got));
    if (newline != nullptr) {
      const auto kept = from + (static_cast<const char*>(newline) - chunk) + 1;
      cut_to(fd, kept);
      return;
    }
    end = from;
  }
  cut_to(fd, 0);
}

}  // namespace

OwnDirectory::OwnDirectory(std::string path) : path_(std::move(path)) {
  std::string ignored;
  ready(ignored);
}

OwnDirectory::~OwnDirectory() {
  if (handle_ != kNotOpen) close(static_cast<int>(handle_));
}

bool OwnDirectory::ready(std::string& problem) {
  if (handle_ != kNotOpen) return true;
  if (!refusal_.empty()) {
    problem = "its directory " + path_ + " " + refusal_;
    return false;
  }
  const std::string name = without_trailing_slashes(path_);
  const int fd = open(name.c_str(), kDirectoryAccess | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOTDIR || error == ELOOP) refusal_ = what_is_there(name);
    if (refusal_.empty()) {
      // Not there (yet), or not to be reached now: looked for again at the
      // next open.
      problem = "cannot open its directory " + path_ + ": " + std::strerror(error);
      return false;
    }
    problem = "its directory " + path_ + " " + refusal_;
    return false;
  }
  // What was opened is what is checked, and what files are opened in.
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
    refusal_ = "is not a directory";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    refusal_ = "may be written by users other than its owner and has no sticky bit";
  }
  if (!refusal_.empty()) {
    close(fd);
    problem = "its directory " + path_ + " " + refusal_;
    return false;
  }
  handle_ = fd;
  return true;
}

OwnFile OwnDirectory::open_file(const std::string& name) {
  std::string problem;
  if (!ready(problem)) return {-1, std::move(problem)};
  // O_NONBLOCK: opening a planted FIFO must not wait for a reader. Read
  // access lets append_line() find a line left unfinished.
  const int fd =
      openat(static_cast<int>(handle_), name.c_str(),
             O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return {-1, "it is a symbolic link"};
    if (error == ENXIO) return {-1, "it is a FIFO"};
    if (error == EISDIR) return {-1, "it is a directory"};
    return {-1, std::string("cannot open: ") + std::strerror(error)};
  }
  struct stat info {};
  problem = fstat(fd, &info) != 0 ? std::string("cannot check: ") + std::strerror(errno)
                                  : refusal_of(info);
  if (!problem.empty()) {
    close(fd);
    return {-1, std::move(problem)};
  }
  fcntl(fd, F_SETFL, O_APPEND);
  return {fd, {}};
}

bool OwnDirectory::is_own_file_or_absent(const std::string& name) {
  std::string problem;
  if (!ready(problem)) return false;
  struct stat info {};
  if (fstatat(static_cast<int>(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;
  }
  return refusal_of(info).empty();
}

bool OwnDirectory::still_names(int fd, const std::string& name) {
  std::string problem;
  if (!ready(problem)) return false;
  struct stat ours {
  }, named{};
  return fstat(fd, &ours) == 0 &&
         fstatat(static_cast<int>(handle_), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
}

bool OwnDirectory::replace_file(const std::string& from, const std::string& to) {
  std::string problem;
  if (!ready(problem)) return false;
  const int dir = static_cast<int>(handle_);
  return renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

LineWrite append_line(int fd, std::string_view text, Turns turns) {
  const Turn turn(fd, turns == Turns::kTake);
  if (turn.held()) cut_unfinished_line(fd);
  char newline = '\n';
  const iovec line[] = {{const_cast<char*>(text.data()), text.size()}, {&newline, 1}};
  const std::size_t length = text.size() + 1;
  // One write per line: appends from several processes do not interleave.
  ssize_t written;
  while ((written = writev(fd, line, 2)) < 0 && errno == EINTR) {
  }
  if (written == static_cast<ssize_t>(length)) return {true, {}};
  if (written < 0) return {false, std::string("cannot write: ") + std::strerror(errno)};
  // Only a part landed, at the end of the file as it was then, which is
  // where the descriptor's offset stops. Cut off, it leaves the file
  // ending in a whole line. Another writer may have appended after it,
  // unless we hold the turn: then the part stays, as cutting would take
  // that writer's line with it.
  const off_t end = lseek(fd, 0, SEEK_CUR);
  struct stat info {};
  const bool cut = end >= written && fstat(fd, &info) == 0 &&
                   (turn.held() || info.st_size == end) && cut_to(fd, end - written);
  return {false, "a full file system or the file's size limit let only " + std::to_string(written) +
                     " of " + std::to_string(length) + " bytes be written, and those " +
                     (cut ? "were cut off again" : "could not be cut off again")};
}

std::size_t file_size(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

bool truncate_file(int fd) { return ftruncate(fd, 0) == 0; }

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace halyard
