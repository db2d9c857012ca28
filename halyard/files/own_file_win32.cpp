// Windows has no symbolic-link trap of the POSIX kind in a directory of
// its own (the default, under %ProgramData%, is writable by its owners
// only), but links can still be planted by whoever may write there: files
// are opened without following a reparse point and checked after opening
// as on Linux. Ownership and the directory's rights are the directory's
// access list, which Windows enforces itself.
#include "files/own_file.h"

// First: the headers after it need its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>

namespace halyard {

namespace {

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

std::string windows_error(DWORD code) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

std::string refusal_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    return "cannot check: " + windows_error(GetLastError());
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "it is a symbolic link";
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a directory";
  if (GetFileType(file) != FILE_TYPE_DISK) return "it is not a regular file";
  if (info.nNumberOfLinks != 1) {
    return "it has " + std::to_string(info.nNumberOfLinks) + " links (a planted hard link?)";
  }
  return {};
}

HANDLE open_existing_unfollowed(const std::string& path) {
  return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

OwnFile open_own_file(const std::string& path) {
  // Append access only: every write lands at the end, as O_APPEND does.
  Handle file;
  file.h = CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {-1, "it is a directory"};
    }
    return {-1, "cannot open: " + windows_error(error)};
  }
  std::string problem = refusal_of(file.h);
  if (!problem.empty()) return {-1, std::move(problem)};
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file.h), _O_APPEND | _O_WRONLY);
  if (fd < 0) return {-1, "cannot open: no file descriptor"};
  file.h = INVALID_HANDLE_VALUE;  // the descriptor owns it now
  return {fd, {}};
}

bool is_own_file_or_absent(const std::string& path) {
  Handle file;
  file.h = open_existing_unfollowed(path);
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  return refusal_of(file.h).empty();
}

std::string directory_problem(const std::string& directory) {
  std::string name = directory;
  while (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "is a symbolic link";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return "is not a directory";
  return {};
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::size_t file_size(int fd) {
  const long long size = _filelengthi64(fd);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

bool still_names(int fd, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION ours{}, named{};
  Handle file;
  file.h = open_existing_unfollowed(path);
  return file.h != INVALID_HANDLE_VALUE &&
         GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &ours) &&
         GetFileInformationByHandle(file.h, &named) &&
         ours.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         ours.nFileIndexHigh == named.nFileIndexHigh && ours.nFileIndexLow == named.nFileIndexLow;
}

// Opened for appending only, the file cannot be cut short through fd.
bool truncate_file(int) { return false; }

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace halyard
