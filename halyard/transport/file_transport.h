// OTLP JSON lines appended to a file, one export request a line: what an
// OpenTelemetry Collector's file exporter writes and its OTLP JSON file
// receiver reads. Processes sharing the file append whole lines, in turn;
// a request that does not land whole (a full file system) is cut off
// again and fails, so that every line stays one request. A file that a
// request would take past max_bytes is renamed to <file>.1 first, as the
// log is, so that a machine without a collector keeps at most twice that
// on disk.
//
// The file's directory is checked and held from the start
// (files/own_file.h): a directory refused then refuses every request, so
// that the spans handed over are counted as lost with the reason; a
// directory swapped later keeps the file where it was.
#pragma once

#include <string>

#include "files/own_file.h"
#include "transport/transport.h"

namespace halyard {

class FileTransport : public Transport {
 public:
  FileTransport(std::string path, std::size_t max_bytes);

  SendResult send(std::string_view body, std::chrono::steady_clock::time_point deadline) override;
  std::string describe() const override { return path_; }
  Encoding encoding() const override { return Encoding::kOtlpJson; }
  std::string_view component_type() const override { return "otlp_file_span_exporter"; }

  // Why the file's directory is refused for the process, or empty.
  const std::string& refusal() const { return directory_.refusal(); }

 private:
  std::string path_;
  std::string name_;
  std::size_t max_bytes_;
  OwnDirectory directory_;
};

}  // namespace halyard
