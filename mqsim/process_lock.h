// What the stand-in's processes need of each other when they share a data
// directory: a lock that one process holds at a time, and whether a process
// that left something there still runs.
#pragma once

#include <filesystem>

namespace mqsim {

// An exclusive lock on a file (created when missing), held while this
// lives. When the file cannot be opened nothing is locked.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  void* handle_ = nullptr;  // a HANDLE on Windows
  int fd_ = -1;             // elsewhere
};

// Whether the process with this id runs (or may: one we may not ask
// about counts as running).
bool process_alive(long pid);

}  // namespace mqsim
