#include "transport/file_transport.h"

#include <cerrno>
#include <cstring>

#include "files/own_file.h"
#include "platform/os.h"

namespace halyard {

SendResult FileTransport::send(std::string_view body, std::chrono::steady_clock::time_point) {
  SendResult result;
  result.attempts = 1;
  result.final_answer = true;  // a file is written once, never retried
  OwnFile file = open_own_file(path_);
  if (file.fd >= 0) {
    const std::size_t size = file_size(file.fd);
    if (size > 0 && size + body.size() + 1 > max_bytes_) file = rotate_own_file(file.fd, path_);
  }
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
