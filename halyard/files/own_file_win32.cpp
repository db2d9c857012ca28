// Windows has no symbolic-link trap of the POSIX kind in a directory of
// its own (the default, under %ProgramData%, is writable by its owners
// only), but links can still be planted by whoever may write there: files
// are opened without following a reparse point and checked after opening
// as on Linux. Ownership and the directory's rights are the directory's
// access list, which Windows enforces itself.
//
// Win32 opens no file relative to a directory handle, so the directory is
// kept from being swapped instead: it is held open for the process without
// sharing delete access, and Windows then refuses to rename or remove it
// (a sharing violation) while the process runs. Each file opened in it is
// checked to resolve to a name right under the directory as it was
// checked, so that a directory above it swapped for a junction is refused
// too.
#include "files/own_file.h"

// First: the headers after it need its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "platform/os.h"

namespace halyard {

namespace {

constexpr std::intptr_t kNotOpen = -1;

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

// The path Windows resolved an open file or directory to, or empty.
std::wstring final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
  return {};
}

bool same_path(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A trailing separator is not part of the directory's name, except a
// drive's root (C:\).
std::string without_trailing_separators(std::string name) {
  while (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  return name;
}

std::string path_in(const std::string& directory, const std::string& name) {
  const std::string base = without_trailing_separators(directory);
  if (!base.empty() && (base.back() == '\\' || base.back() == '/')) return base + name;
  return base + "\\" + name;
}

}  // namespace

OwnDirectory::OwnDirectory(std::string path) : path_(std::move(path)) {
  std::string ignored;
  ready(ignored);
}

OwnDirectory::~OwnDirectory() {
  if (handle_ != kNotOpen) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool OwnDirectory::ready(std::string& problem) {
  if (handle_ != kNotOpen) return true;
  if (!refusal_.empty()) {
    problem = "its directory " + path_ + " " + refusal_;
    return false;
  }
  // Listing access, shared for reading and writing but not for delete:
  // while this handle is open nobody renames or removes the directory.
  // (A handle with attribute access alone would not hold it.)
  Handle directory;
  directory.h = CreateFileA(without_trailing_separators(path_).c_str(),
                            FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (directory.h == INVALID_HANDLE_VALUE) {
    // Not there (yet), or not to be reached now: looked for again at the
    // next open.
    problem = "cannot open its directory " + path_ + ": " + windows_error(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(directory.h, &info)) {
    problem = "cannot check its directory " + path_ + ": " + windows_error(GetLastError());
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refusal_ = "is a symbolic link";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    refusal_ = "is not a directory";
  }
  if (!refusal_.empty()) {
    problem = "its directory " + path_ + " " + refusal_;
    return false;
  }
  final_path_ = final_path(directory.h);
  if (final_path_.empty()) {
    problem = "cannot check its directory " + path_ + ": " + windows_error(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(directory.h);
  directory.h = INVALID_HANDLE_VALUE;  // held for the process
  return true;
}

OwnFile OwnDirectory::open_file(const std::string& name) {
  std::string problem;
  if (!ready(problem)) return {-1, std::move(problem)};
  const std::string path = path_in(path_, name);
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
  problem = refusal_of(file.h);
  if (!problem.empty()) return {-1, std::move(problem)};
  // What was opened must be right under the directory that was checked.
  std::wstring opened = final_path(file.h);
  const auto separator = opened.find_last_of(L'\\');
  if (separator == std::wstring::npos || !same_path(opened.substr(0, separator), final_path_)) {
    return {-1, "it is not in the directory that was checked (a directory above it swapped?)"};
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file.h), _O_APPEND | _O_WRONLY);
  if (fd < 0) return {-1, "cannot open: no file descriptor"};
  file.h = INVALID_HANDLE_VALUE;  // the descriptor owns it now
  return {fd, {}};
}

bool OwnDirectory::is_own_file_or_absent(const std::string& name) {
  std::string problem;
  if (!ready(problem)) return false;
  Handle file;
  file.h = open_existing_unfollowed(path_in(path_, name));
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  return refusal_of(file.h).empty();
}

bool OwnDirectory::still_names(int fd, const std::string& name) {
  std::string problem;
  if (!ready(problem)) return false;
  BY_HANDLE_FILE_INFORMATION ours{}, named{};
  Handle file;
  file.h = open_existing_unfollowed(path_in(path_, name));
  return file.h != INVALID_HANDLE_VALUE &&
         GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &ours) &&
         GetFileInformationByHandle(file.h, &named) &&
         ours.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         ours.nFileIndexHigh == named.nFileIndexHigh && ours.nFileIndexLow == named.nFileIndexLow;
}

bool OwnDirectory::replace_file(const std::string& from, const std::string& to) {
  std::string problem;
  if (!ready(problem)) return false;
  // By name: the directory, held, still is the one checked.
  return MoveFileExA(path_in(path_, from).c_str(), path_in(path_, to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

// A full volume fails a write on Windows before any of it lands (the file
// system sets aside room for the whole write first), and appends through
// handles opened for appending only go one whole write after another: no
// turns are taken. A part that lands all the same cannot be cut off
// through such a handle; the problem says so.
LineWrite append_line(int fd, std::string_view text, Turns) {
  const std::size_t length = text.size() + 1;
  const long written = os::write_line(fd, text);
  if (written == static_cast<long>(length)) return {true, {}};
  if (written < 0) return {false, std::string("cannot write: ") + std::strerror(errno)};
  return {false, "only " + std::to_string(written) + " of " + std::to_string(length) +
                     " bytes could be written, and those could not be cut off again"};
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::size_t file_size(int fd) {
  const long long size = _filelengthi64(fd);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// Opened for appending only, the file cannot be cut short through fd.
bool truncate_file(int) { return false; }

}  // namespace halyard
