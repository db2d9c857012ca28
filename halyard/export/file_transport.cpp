#include "export/file_transport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halyard {

SendResult FileTransport::send(const std::string& body, std::chrono::steady_clock::time_point) {
  SendResult result;
  result.attempts = 1;
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    result.problem = std::string("cannot open: ") + std::strerror(errno);
    return result;
  }
  // One write per line: appends from several processes do not interleave.
  const std::string line = body + "\n";
  const ssize_t written = write(fd, line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) {
    result.problem = written < 0 ? std::string("cannot write: ") + std::strerror(errno)
                                 : std::string("short write");
  } else {
    result.delivered = true;
  }
  close(fd);
  return result;
}

}  // namespace halyard
