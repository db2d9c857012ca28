#include "transport/file_transport.h"

#include "platform/os.h"

namespace halyard {

FileTransport::FileTransport(std::string path, std::size_t max_bytes)
    : path_(std::move(path)),
      name_(file_name_of(path_)),
      max_bytes_(max_bytes),
      directory_(directory_of(path_)) {}

SendResult FileTransport::send(std::string_view body, std::chrono::steady_clock::time_point) {
  SendResult result;
  result.attempts = 1;
  result.final_answer = true;  // a file is written once, never retried
  // Opened for each request: another process may have started the file
  // afresh meanwhile.
  OwnFile file = directory_.open_file(name_);
  if (file.fd >= 0) {
    const std::size_t size = file_size(file.fd);
    if (size > 0 && size + body.size() + 1 > max_bytes_) {
      file = directory_.rotate_file(file.fd, name_);
    }
  }
  if (file.fd < 0) {
    result.problem = "the file is refused: " + file.problem;
    return result;
  }
  const LineWrite line = append_line(file.fd, body, Turns::kTake);
  result.delivered = line.whole;
  result.problem = line.problem;
  os::close_file(file.fd);
  return result;
}

}  // namespace halyard
