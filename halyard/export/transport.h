// Where export requests go: an OTLP/HTTP endpoint or an OTLP JSON lines
// file. Transports are called from the exporter thread only.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace halyard {

struct SendResult {
  bool delivered = false;
  int attempts = 0;
  std::string problem;  // why the last attempt failed
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends one request body, retrying as the transport's rules allow until
  // deadline.
  virtual SendResult send(std::string_view body,
                          std::chrono::steady_clock::time_point deadline) = 0;
  // For log lines: never includes secrets.
  virtual std::string describe() const = 0;
};

}  // namespace halyard
