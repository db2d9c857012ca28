// OTLP JSON lines appended to a file, one export request a line: what an
// OpenTelemetry Collector's file exporter writes and its OTLP JSON file
// receiver reads. Processes sharing the file append whole lines.
#pragma once

#include <string>

#include "export/transport.h"

namespace halyard {

class FileTransport : public Transport {
 public:
  explicit FileTransport(std::string path) : path_(std::move(path)) {}

  SendResult send(std::string_view body,
                  std::chrono::steady_clock::time_point deadline) override;
  std::string describe() const override { return path_; }
  Encoding encoding() const override { return Encoding::kOtlpJson; }

 private:
  std::string path_;
};

}  // namespace halyard
