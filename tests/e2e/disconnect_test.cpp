// What a disconnect and the end of a process do with the spans: a
// disconnect hands them to the exporter and returns whatever the backend
// does; a process that lives on exports them at once, and one that ends
// exports what it still holds on its way out.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "halyard_fixture.h"
#include "mq_app.h"
#include "otlp_receiver.h"
#include "otlp_spans.h"

namespace {

using testsupport::MqApp;
using testsupport::OtlpReceiver;
using testsupport::ScriptedAnswer;
using testsupport::span_count;

class Disconnect : public testsupport::HalyardFixture {
 protected:
  void SetUp() override {
    HalyardFixture::SetUp();
    setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend_.endpoint().c_str(), 1);
    // Nothing is exported on the schedule during a test: only a disconnect
    // or the end of the process sends spans.
    setenv("OTEL_BSP_SCHEDULE_DELAY", "3600000", 1);
  }

  void put_messages(mqsim::Connection& connection, int messages) {
    MqApp app(connection);
    const MQHOBJ q = app.open_queue("APP.Q", MQOO_OUTPUT);
    for (int i = 0; i < messages; ++i) ASSERT_EQ(app.put(q, "payload").comp_code, MQCC_OK);
  }

  OtlpReceiver backend_;
};

TEST_F(Disconnect, ReturnsWhileTheBackendHangs) {
  // A flush that waited would hold this disconnect for an hour.
  configure("export:\n  flush_timeout_ms: 600000\n  timeout_ms: 3600000\n");
  backend_.script(std::vector<ScriptedAnswer>(10, {200, "", true}));
  auto connection = qmgr_.connect();
  put_messages(*connection, 3);
  connection->disconnect();
  backend_.wait_for(1);  // the export is under way and still held
  backend_.release_hanging();
  wait_for_export();
  EXPECT_EQ(span_count(backend_), 3u);
}

TEST_F(Disconnect, HandsTheSpansToTheExporterAtOnce) {
  auto connection = qmgr_.connect();
  put_messages(*connection, 3);
  connection->disconnect();
  // Without the hand-over they would wait for the hour-long schedule.
  backend_.wait_for(1);
  EXPECT_EQ(span_count(backend_), 3u);
}

TEST_F(Disconnect, AProcessThatEndsExportsWhatItStillHolds) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "fork with running threads is not supported by the sanitizer runtime";
#endif
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto connection = qmgr_.connect();
    put_messages(*connection, 4);
    std::exit(0);  // neither a disconnect nor the schedule: the exit handler
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(span_count(backend_), 4u);
}

}  // namespace
