#include "platform/os.h"

#include <dlfcn.h>
#include <pthread.h>
#include <regex.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace halyard::os {

std::string library_directory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&library_directory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

std::string executable_name() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && !path.filename().empty()) return path.filename().string();
  return program_invocation_short_name;
}

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

std::string default_file_directory() { return "/tmp/ibmmqtrace"; }

std::string user_id() { return std::to_string(static_cast<long>(getuid())); }

long process_id() { return static_cast<long>(getpid()); }
long thread_id() { return static_cast<long>(syscall(SYS_gettid)); }

bool other_threads_stopped_for_exit() { return false; }

void on_fork(void (*before)(), void (*parent)(), void (*child)()) {
  pthread_atfork(before, parent, child);
}

bool random_bytes(void* buffer, std::size_t length) {
  return getrandom(buffer, length, 0) == static_cast<ssize_t>(length);
}

std::tm utc_time(std::time_t seconds) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return utc;
}

std::time_t utc_seconds(std::tm& utc) { return timegm(&utc); }

std::optional<std::time_t> http_date(const std::string& text) {
  std::tm when{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &when);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return timegm(&when);
}

long write_line(int fd, std::string_view text) {
  char newline = '\n';
  const iovec line[] = {{const_cast<char*>(text.data()), text.size()}, {&newline, 1}};
  return static_cast<long>(writev(fd, line, 2));
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int close_file(int fd) { return close(fd); }

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::uint64_t>(status.st_size),
                      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                          static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

int extended_regex_search(const char* text, const char* pattern) {
  regex_t compiled;
  if (regcomp(&compiled, pattern, REG_EXTENDED | REG_NOSUB) != 0) return -1;
  const int rc = regexec(&compiled, text, 0, nullptr, 0);
  regfree(&compiled);
  return rc == 0 ? 1 : 0;
}

std::string extended_regex_problem(const std::string& pattern) {
  regex_t compiled;
  const int rc = regcomp(&compiled, pattern.c_str(), REG_EXTENDED);
  if (rc == 0) {
    regfree(&compiled);
    return {};
  }
  char text[128];
  regerror(rc, &compiled, text, sizeof text);
  return text;
}

}  // namespace halyard::os
