#include "files/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace halyard {

namespace {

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

}  // namespace

OwnFile open_own_file(const std::string& path) {
  // O_NONBLOCK: opening a planted FIFO must not wait for a reader.
  const int fd =
      open(path.c_str(),
           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return {-1, "it is a symbolic link"};
    if (error == ENXIO) return {-1, "it is a FIFO"};
    if (error == EISDIR) return {-1, "it is a directory"};
    return {-1, std::string("cannot open: ") + std::strerror(error)};
  }
  struct stat info {};
  std::string problem = fstat(fd, &info) != 0 ? std::string("cannot check: ") + std::strerror(errno)
                                              : refusal_of(info);
  if (!problem.empty()) {
    close(fd);
    return {-1, std::move(problem)};
  }
  fcntl(fd, F_SETFL, O_APPEND);
  return {fd, {}};
}

bool is_own_file_or_absent(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  return refusal_of(info).empty();
}

std::string directory_problem(const std::string& directory) {
  std::string name = directory;
  // A trailing '/' would make lstat follow a link.
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  struct stat info {};
  if (lstat(name.c_str(), &info) != 0) return {};
  if (S_ISLNK(info.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return "is not a directory";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    return "may be written by users other than its owner and has no sticky bit";
  }
  return {};
}

std::size_t file_size(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

bool still_names(int fd, const std::string& path) {
  struct stat ours {
  }, named{};
  return fstat(fd, &ours) == 0 && lstat(path.c_str(), &named) == 0 && ours.st_dev == named.st_dev &&
         ours.st_ino == named.st_ino;
}

bool truncate_file(int fd) { return ftruncate(fd, 0) == 0; }

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace halyard
