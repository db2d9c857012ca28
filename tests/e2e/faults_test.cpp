// Backends that fail in every way, unusable directories and files, broken
// agents: the application's calls go on, nothing crashes, losses are
// counted and reported once per episode, and export resumes.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "closing_backend.h"
#include "halyard_fixture.h"
#include "mq_app.h"
#include "otlp_receiver.h"
#include "otlp_spans.h"

namespace {

using testing::HasSubstr;
using testsupport::MqApp;
using testsupport::OtlpReceiver;
using testsupport::ScriptedAnswer;
using testsupport::span_count;

class Faults : public testsupport::HalyardFixture {
 protected:
  // One connection that puts `messages` messages and disconnects, which
  // hands its spans to the exporter.
  void put_messages(int messages) {
    auto connection = qmgr_.connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("APP.Q", MQOO_OUTPUT);
    for (int i = 0; i < messages; ++i) {
      ASSERT_EQ(app.put(q, "payload").comp_code, MQCC_OK);
    }
  }
};

TEST_F(Faults, ARefusingBackendLosesSpansOnceReportedAndRecovers) {
  OtlpReceiver backend;
  backend.script({{400, "", false}, {400, "", false}, {200, "", false}});
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  setenv("OTEL_EXPORTER_OTLP_HEADERS", "api-key=SUPERSECRET", 1);
  for (int round = 0; round < 3; ++round) {
    put_messages(1);
    wait_for_export();
  }

  EXPECT_EQ(span_count(backend), 3u);  // sent three times, accepted once
  EXPECT_EQ(backend.requests().back().headers.at("api-key"), "SUPERSECRET");
  const std::string log = agent_log();
  EXPECT_EQ(occurrences(log, "failed after 1 attempt (HTTP status 400)"), 1) << log;
  EXPECT_EQ(occurrences(log, "works again; 2 spans were lost while it failed"), 1) << log;
  EXPECT_EQ(log.find("SUPERSECRET"), std::string::npos);
}

TEST_F(Faults, ARateLimitingBackendIsRetriedAsItAsks) {
  OtlpReceiver backend;
  backend.script({{429, "0", false}, {503, "0", false}, {200, "", false}});
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  put_messages(1);
  wait_for_export();
  EXPECT_EQ(backend.requests().size(), 3u);
  EXPECT_EQ(occurrences(agent_log(), "failed"), 0);
}

TEST_F(Faults, ABackendThatAsksToWaitGetsNoRequestBeforeItsTime) {
  OtlpReceiver backend;
  // The first request, the spans' or the metrics', is asked to wait a
  // second, longer than an export's deadline; metrics are due every 50 ms.
  backend.script({{429, "1", false}});
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  setenv("OTEL_METRIC_EXPORT_INTERVAL", "50", 1);
  configure("export:\n  export_timeout_ms: 300\n");
  put_messages(1);
  backend.wait_for(1);
  put_messages(2);
  wait_for_export();
  unsetenv("OTEL_METRIC_EXPORT_INTERVAL");
  auto requests = backend.requests();
  ASSERT_GE(requests.size(), 2u);
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_GE(requests[i].at - requests[0].at, std::chrono::seconds(1)) << requests[i].path;
  }
  // Every span is delivered after the wait, none lost.
  requests.erase(requests.begin());
  EXPECT_EQ(testsupport::spans_of(requests).size(), 3u);
  const std::string log = agent_log();
  EXPECT_EQ(occurrences(log, "the backend asks to wait 1 s (HTTP status 429, Retry-After: 1)"), 1)
      << log;
  EXPECT_EQ(occurrences(log, "the backend no longer asks to wait"), 1) << log;
  EXPECT_EQ(occurrences(log, "lost"), 0) << log;
}

TEST_F(Faults, AHangingBackendHoldsNoCallAndExportResumesAfterIt) {
  OtlpReceiver backend;
  backend.script(std::vector<ScriptedAnswer>(10, {200, "", true}));
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  configure(
      "export:\n  timeout_ms: 200\n  export_timeout_ms: 500\n  flush_timeout_ms: 300\n"
      "  max_attempts: 2\n  initial_backoff_ms: 10\n");
  put_messages(20);  // returns although nothing can be delivered
  wait_for_export();
  backend.release_hanging();
  put_messages(1);
  wait_for_export();
  const std::string log = agent_log();
  EXPECT_EQ(occurrences(log, "spans are lost until it works again"), 1) << log;
  EXPECT_EQ(occurrences(log, "works again; "), 1) << log;
  EXPECT_GE(span_count(backend), 1u);
}

TEST_F(Faults, ABackendThatClosesConnectionsIsRetriedAndReported) {
  int accepted = 0;
  {
    testsupport::ClosingBackend backend;
    setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
    configure("export:\n  max_attempts: 3\n  initial_backoff_ms: 1\n  max_backoff_ms: 2\n");
    put_messages(1);
    wait_for_export();
    accepted = backend.accepted();
  }
  EXPECT_EQ(accepted, 3);
  EXPECT_EQ(occurrences(agent_log(), "failed after 3 attempts"), 1) << agent_log();
}

TEST_F(Faults, AFullQueueDropsSpansButNoCall) {
  OtlpReceiver backend;
  backend.script(std::vector<ScriptedAnswer>(5, {200, "", true}));
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  setenv("OTEL_BSP_MAX_QUEUE_SIZE", "5", 1);
  configure("export:\n  flush_timeout_ms: 100\n  export_timeout_ms: 300\n  timeout_ms: 200\n");
  put_messages(50);
  backend.release_hanging();
  EXPECT_EQ(occurrences(agent_log(), "span queue is full (5 spans)"), 1) << agent_log();
}

TEST_F(Faults, AnUnusableTraceDirectoryStopsNothing) {
  OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  setenv("MERIDOX_IBMMQ_TRACE_DIR", "/dev/null/traces", 1);  // cannot be created
  put_messages(2);
  wait_for_export();
  EXPECT_EQ(span_count(backend), 2u);
}

TEST_F(Faults, ATraceDirectoryOthersCanSwapFilesInKeepsNoFilesButExportsOverOtlp) {
  // Someone created it first, writable by all and without the sticky bit.
  std::filesystem::permissions(trace_dir_, std::filesystem::perms::all);
  OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  testing::internal::CaptureStderr();
  put_messages(2);
  put_messages(1);
  wait_for_export();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(span_count(backend), 3u);
  EXPECT_EQ(occurrences(said, "has no sticky bit; no log is kept there"), 1) << said;
  EXPECT_TRUE(std::filesystem::is_empty(trace_dir_));
}

// The trace directory renamed away while the process runs and a symbolic
// link to another directory (in the attack, one only root may write into)
// put in its place: the span file and the log, opened anew and rotated
// after the swap, stay in the directory checked at the start.
TEST_F(Faults, ATraceDirectorySwappedWhileTheProcessRunsLeadsNowhere) {
  namespace fs = std::filesystem;
  configure(
      "exit:\n  log_level: debug\nexport:\n  file_max_bytes: 4096\nlog:\n  max_bytes: 4096\n");
  put_messages(1);
  wait_for_export();
  const std::string uid = std::to_string(getuid());
  ASSERT_TRUE(fs::exists(trace_dir_ / ("halyard-spans-" + uid + ".jsonl")));
  const fs::path moved = trace_dir_.string() + ".moved";
  const fs::path elsewhere = trace_dir_.string() + ".elsewhere";
  fs::rename(trace_dir_, moved);
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  fs::create_directory_symlink(elsewhere, trace_dir_);
  for (int round = 0; round < 4; ++round) {
    put_messages(1);
    wait_for_export();
  }
  const bool nothing_elsewhere = fs::is_empty(elsewhere);
  const bool rotated = fs::exists(moved / ("halyard-spans-" + uid + ".jsonl.1")) &&
                       fs::exists(moved / ("halyard-" + uid + ".log.1"));
  fs::remove(trace_dir_);
  fs::rename(moved, trace_dir_);  // for TearDown
  fs::remove_all(elsewhere);
  EXPECT_TRUE(nothing_elsewhere);
  EXPECT_TRUE(rotated);
}

// A file that cannot be read may have switched any destination off:
// nothing is traced until it is mended, and the application's calls go on.
TEST_F(Faults, AGarbageConfigurationFileTracesNothing) {
  OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919) % 251));
  configure(garbage);
  put_messages(1);
  wait_for_export();
  EXPECT_EQ(span_count(backend), 0u);
  EXPECT_EQ(qmgr_.depth("APP.Q"), 1u);
  EXPECT_THAT(agent_log(), HasSubstr(" ERROR pid="));
  EXPECT_THAT(agent_log(), HasSubstr("configuration file"));
  EXPECT_THAT(agent_log(), HasSubstr("nothing is traced until it is mended"));
}

TEST_F(Faults, DestinationPatternMistakesAreSaidOnceWithTheirKey) {
  OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  // A list switches both queues off; a quiet pattern that does not compile.
  configure(
      "exit:\n  destinations:\n    off: [\"^A\\\\.\", \"^B\\\\.\"]\n"
      "    quiet: \"^AUDIT(\"\n");
  for (const char* queue : {"A.Q", "B.Q", "C.Q"}) qmgr_.define_queue(queue);
  for (int connection = 0; connection < 2; ++connection) {
    auto handle = qmgr_.connect();
    MqApp app(*handle);
    for (const char* queue : {"A.Q", "B.Q", "C.Q"}) {
      ASSERT_EQ(app.put(app.open_queue(queue, MQOO_OUTPUT), "m").comp_code, MQCC_OK);
    }
  }
  wait_for_export();
  EXPECT_EQ(span_count(backend), 2u);  // C.Q's, once per connection
  const std::string log = agent_log();
  EXPECT_EQ(occurrences(log,
                        "configuration exit.destinations.quiet: '^AUDIT(' is not a POSIX "
                        "extended regular expression"),
            1)
      << log;
  EXPECT_EQ(occurrences(log, "Failed to compile regular expression ^AUDIT( with error"), 2) << log;
}

TEST_F(Faults, ATruncatedAgentLeavesTheApplicationUntraced) {
  std::string head(4096, '\0');
  std::ifstream(testsupport::kHalyardPath, std::ios::binary).read(head.data(), 4096);
  std::ofstream(installed_.agent_path(), std::ios::binary | std::ios::trunc) << head;
  testing::internal::CaptureStdout();
  put_messages(3);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, testing::StartsWith("failed to load tracing agent library!\n"));
  EXPECT_THAT(out, HasSubstr("not a complete 64-bit shared object"));
  EXPECT_EQ(qmgr_.depth("APP.Q"), 3u);
}

TEST_F(Faults, AProcessEndsWithSpansQueuedAndTheBackendDown) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtimes lock up or refuse in a child forked while other
  // threads run; the plain build runs this test.
  GTEST_SKIP() << "fork with running threads is not supported by the sanitizer runtime";
#endif
  OtlpReceiver backend;
  backend.script(std::vector<ScriptedAnswer>(100, {200, "", true}));
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  configure("export:\n  flush_timeout_ms: 200\n  timeout_ms: 100\n  export_timeout_ms: 300\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto connection = qmgr_.connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("APP.Q", MQOO_OUTPUT);
    for (int i = 0; i < 100; ++i) app.put(q, "queued");
    std::exit(0);  // no disconnect: the agent's exit handler flushes what it can
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  backend.release_hanging();
}

}  // namespace
