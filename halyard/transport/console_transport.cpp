#include "transport/console_transport.h"

#include <cerrno>
#include <cstring>

#include "platform/os.h"

namespace halyard {

SendResult ConsoleTransport::send(std::string_view body, std::chrono::steady_clock::time_point) {
  SendResult result;
  result.attempts = 1;
  result.final_answer = true;  // written once, never retried
  if (!os::write_all(fd_, body)) {
    result.problem = std::string("cannot write: ") + std::strerror(errno);
    return result;
  }
  result.delivered = true;
  return result;
}

}  // namespace halyard
