// The console exporter: spans as readable text on standard error, one
// write per batch so that lines of other writers do not cut into a span.
#pragma once

#include <string>

#include "transport/transport.h"

namespace halyard {

class ConsoleTransport : public Transport {
 public:
  explicit ConsoleTransport(int fd = 2) : fd_(fd) {}

  SendResult send(std::string_view body, std::chrono::steady_clock::time_point deadline) override;
  std::string describe() const override { return "standard error"; }
  Encoding encoding() const override { return Encoding::kReadableText; }
  std::string_view component_type() const override { return "console_span_exporter"; }

 private:
  int fd_;
};

}  // namespace halyard
