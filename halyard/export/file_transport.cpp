#include "export/file_transport.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/own_file.h"

namespace halyard {

SendResult FileTransport::send(const std::string& body, std::chrono::steady_clock::time_point) {
  SendResult result;
  result.attempts = 1;
  const OwnFile file = open_own_file(path_);
  if (file.fd < 0) {
    result.problem = "the file is refused: " + file.problem;
    return result;
  }
  const int fd = file.fd;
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
