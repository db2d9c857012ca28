#include "config/config_file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace halyard {

namespace {

std::string system_reason(int error) { return std::generic_category().message(error); }

std::string too_long() {
  return "it is longer than " + std::to_string(kMaxConfigFileBytes / 1024) +
         " KiB, more than a configuration needs";
}

}  // namespace

const ConfigNode& ConfigNode::operator[](const std::string& key) const {
  static const ConfigNode missing;
  if (kind != Kind::kMap) return missing;
  for (const auto& entry : entries) {
    if (entry.name == key) return entry.value;
  }
  return missing;
}

const std::string& ConfigNode::scalar() const {
  if (kind != Kind::kScalar) throw WrongShape();
  return text;
}

std::string read_config_text(const std::string& path) {
  std::string text;
#ifdef _WIN32
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw ConfigFileError(system_reason(errno), 0);
  char chunk[16384];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, got);
    if (text.size() > kMaxConfigFileBytes) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw ConfigFileError(system_reason(EIO), 0);
#else
  // Without blocking: a FIFO put where the file should be must not hold
  // the process's first MQ call.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw ConfigFileError(system_reason(errno), 0);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    throw ConfigFileError(system_reason(error), 0);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    throw ConfigFileError(
        S_ISDIR(status.st_mode) ? "it is a directory" : "it is not a regular file", 0);
  }
  if (static_cast<unsigned long long>(status.st_size) > kMaxConfigFileBytes) {
    ::close(fd);
    throw ConfigFileError(too_long(), 0);
  }
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw ConfigFileError(system_reason(error), 0);
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    if (text.size() > kMaxConfigFileBytes) break;
  }
  ::close(fd);
#endif
  // Also a file that grew while it was read.
  if (text.size() > kMaxConfigFileBytes) throw ConfigFileError(too_long(), 0);
  return text;
}

}  // namespace halyard
