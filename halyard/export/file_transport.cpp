#include "export/file_transport.h"

#include <cerrno>
#include <cstring>

#include "files/own_file.h"
#include "platform/os.h"

namespace halyard {

SendResult FileTransport::send(std::string_view body, std::chrono::steady_clock::time_point) {
  SendResult result;
  result.attempts = 1;
  const OwnFile file = open_own_file(path_);
  if (file.fd < 0) {
    result.problem = "the file is refused: " + file.problem;
    return result;
  }
  const int fd = file.fd;
  // One write per line: appends from several processes do not interleave.
  const long written = os::write_line(fd, body);
  if (written != static_cast<long>(body.size() + 1)) {
    result.problem = written < 0 ? std::string("cannot write: ") + std::strerror(errno)
                                 : std::string("short write");
  } else {
    result.delivered = true;
  }
  os::close_file(fd);
  return result;
}

}  // namespace halyard
