#include "export/console_transport.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halyard {

SendResult ConsoleTransport::send(std::string_view body, std::chrono::steady_clock::time_point) {
  SendResult result;
  result.attempts = 1;
  while (!body.empty()) {
    const ssize_t written = write(fd_, body.data(), body.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      result.problem = std::string("cannot write: ") + std::strerror(errno);
      return result;
    }
    body.remove_prefix(static_cast<std::size_t>(written));
  }
  result.delivered = true;
  return result;
}

}  // namespace halyard
