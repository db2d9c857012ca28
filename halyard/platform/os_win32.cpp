#include "platform/os.h"

// First: the headers after it need its types.
#include <windows.h>

#include <bcrypt.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

namespace halyard::os {

namespace {

std::string module_file(HMODULE module) {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(path, length);
}

}  // namespace

std::string library_directory() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&library_directory), &module)) {
    return {};
  }
  const std::string path = module_file(module);
  return path.empty() ? path : std::filesystem::path(path).parent_path().string();
}

std::string executable_name() {
  const std::string path = module_file(nullptr);
  return path.empty() ? "unknown" : std::filesystem::path(path).filename().string();
}

std::string host_name() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size) || size == 0) return "localhost";
  return std::string(name, size);
}

std::string default_file_directory() {
  const char* data = std::getenv("ProgramData");
  const std::string base = data != nullptr && data[0] != '\0' ? data : "C:\\ProgramData";
  return base + "\\halyard";
}

std::string user_id() {
  char name[257] = {};
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size) || size <= 1) return "unknown";
  return std::string(name, size - 1);
}

long process_id() { return static_cast<long>(GetCurrentProcessId()); }
long thread_id() { return static_cast<long>(GetCurrentThreadId()); }

namespace {
bool g_process_ending = false;
}  // namespace

bool other_threads_stopped_for_exit() { return g_process_ending; }

// Windows processes do not fork.
void on_fork(void (*)(), void (*)(), void (*)()) {}

bool random_bytes(void* buffer, std::size_t length) {
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(length),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

std::tm utc_time(std::time_t seconds) {
  std::tm utc{};
  const __time64_t at = seconds;
  _gmtime64_s(&utc, &at);
  return utc;
}

std::time_t utc_seconds(std::tm& utc) { return static_cast<std::time_t>(_mkgmtime64(&utc)); }

std::optional<std::time_t> http_date(const std::string& text) {
  // No strptime: the one format HTTP dates have, read field by field.
  char weekday[4] = {}, month[4] = {};
  std::tm when{};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n", weekday,
                  &when.tm_mday, month, &when.tm_year, &when.tm_hour, &when.tm_min, &when.tm_sec,
                  &consumed) != 7 ||
      static_cast<std::size_t>(consumed) != text.size()) {
    return std::nullopt;
  }
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  when.tm_mon = -1;
  for (int m = 0; m < 12; ++m) {
    if (std::strcmp(month, kMonths[m]) == 0) when.tm_mon = m;
  }
  if (when.tm_mon < 0) return std::nullopt;
  when.tm_year -= 1900;
  return utc_seconds(when);
}

long write_line(int fd, std::string_view text) {
  // No gathering write for a file descriptor: one buffer, one write.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  return _write(fd, line.data(), static_cast<unsigned>(line.size()));
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const int written = _write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int close_file(int fd) { return _close(fd); }

std::optional<FileIdentity> file_identity(const std::string& path) {
  // No access asked for: the file's attributes only, shared with writers,
  // so that an editor saving it is never refused.
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!known) return std::nullopt;
  auto joined = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | static_cast<std::uint64_t>(low);
  };
  return FileIdentity{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                      joined(info.nFileSizeHigh, info.nFileSizeLow),
                      static_cast<std::int64_t>(joined(info.ftLastWriteTime.dwHighDateTime,
                                                       info.ftLastWriteTime.dwLowDateTime))};
}

// No POSIX regex library on Windows: the standard library's POSIX
// extended grammar.
int extended_regex_search(const char* text, const char* pattern) {
  try {
    const std::regex compiled(pattern, std::regex::extended | std::regex::nosubs);
    return std::regex_search(text, compiled) ? 1 : 0;
  } catch (const std::exception&) {
    return -1;
  }
}

std::string extended_regex_problem(const std::string& pattern) {
  try {
    const std::regex compiled(pattern, std::regex::extended | std::regex::nosubs);
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace halyard::os

// The C runtime calls this before it runs the DLL's exit handlers; a
// detach with a reserved pointer is the process ending, by then with no
// thread but the one ending it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) halyard::os::g_process_ending = true;
  return TRUE;
}
