// The console and the file transports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "export_fixtures.h"
#include "installed_exit.h"
#include "otlp_receiver.h"
#include "pipeline/batch_processor.h"
#include "transport/console_transport.h"
#include "transport/file_transport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::span;

TEST(ConsoleExport, PrintsEachSpanReadably) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  halyard::ExportOptions options;
  options.schedule_delay = 10ms;
  halyard::SpanData s = span(1);
  s.tags = R"({"messaging.ibmmq.reason_code":"2033","app":"line\nbreak","error":"MQ failed"})";
  {
    halyard::BatchProcessor processor(options, {{{"service.name", "orders"}}},
                                      std::make_unique<halyard::ConsoleTransport>(pipe_fds[1]),
                                      [](int, const std::string&) {});
    processor.submit(s);
    ASSERT_TRUE(processor.flush(30s));
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipe_fds[0]);
  EXPECT_THAT(text, testing::HasSubstr("resource service.name=\"orders\"\n"));
  EXPECT_THAT(text, testing::HasSubstr("span \"PUT Q1\" PRODUCER trace " + s.trace_id + " span " +
                                       s.span_id + "\n"));
  EXPECT_THAT(text, testing::HasSubstr("  start 1970-01-01T00:00:00.001000Z duration 1000 us "
                                       "status ERROR \"MQ failed\"\n"));
  EXPECT_THAT(text, testing::HasSubstr("\n  messaging.ibmmq.reason_code = 2033\n"));
  // Nothing in a value can start a line of its own.
  EXPECT_THAT(text, testing::HasSubstr("\n  app = \"line\\nbreak\"\n"));
}

TEST(FileExport, WritesOneOtlpJsonRequestALine) {
  const auto dir = testsupport::make_temp_directory("halyard-file-");
  const std::string path = (dir / "spans.jsonl").string();
  halyard::ExportOptions options;
  options.max_export_batch_size = 2;
  options.schedule_delay = 10ms;
  halyard::BatchProcessor processor(options, {{{"service.name", "t"}}},
                                    std::make_unique<halyard::FileTransport>(path, 1 << 20),
                                    [](int, const std::string&) {});
  for (int i = 0; i < 5; ++i) processor.submit(span(i));
  ASSERT_TRUE(processor.flush(30s));
  std::ifstream in(path);
  std::string line;
  std::size_t spans = 0, lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    const auto request = nlohmann::json::parse(line);
    spans += request["resourceSpans"][0]["scopeSpans"][0]["spans"].size();
  }
  EXPECT_EQ(spans, 5u);
  EXPECT_GE(lines, 3u);
  std::filesystem::remove_all(dir);
}

}  // namespace
