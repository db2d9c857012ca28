// A long-lived process whose configuration file changes: the queue
// manager stand-in keeps running with the built exit and the real agent,
// the file is changed under it, and once the agent has re-read it a new
// connection follows the new settings while an open one keeps its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "halyard_fixture.h"
#include "mq_app.h"
#include "otlp_receiver.h"
#include "otlp_spans.h"

namespace {

using namespace std::chrono_literals;
using testsupport::MqApp;

class ConfigReread : public testsupport::HalyardFixture {
 protected:
  void SetUp() override {
    HalyardFixture::SetUp();
    // Looked at often, so that the test waits little for the re-read.
    setenv("HALYARD_CONFIG_POLL_MS", "5", 1);
  }

  // The file saved anew, as an editor saves it.
  void change_config(const std::string& yaml) {
    const auto path = trace_dir_ / "halyard-test.yaml";
    std::ofstream(path.string() + ".new") << yaml;
    std::filesystem::rename(path.string() + ".new", path);
  }

  // Until the agent's log says the file was re-read `times` times.
  void wait_for_reread(int times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (occurrences(agent_log(), " re-read: ") < times) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << agent_log();
      std::this_thread::sleep_for(5ms);
    }
  }

  void put(mqsim::Connection& connection) {
    MqApp app(connection);
    app.put(app.open_queue("APP.Q", MQOO_OUTPUT), "payload");
  }

  static std::size_t puts_at(const testsupport::OtlpReceiver& receiver) {
    std::size_t n = 0;
    for (const auto& span : testsupport::spans_of(receiver.requests())) {
      if (span["name"] == "PUT APP.Q") ++n;
    }
    return n;
  }
};

TEST_F(ConfigReread, ANewConnectionFollowsTheChangedLevelsAnOpenOneKeepsItsOwn) {
  testsupport::OtlpReceiver backend;
  const std::string exporting = "export:\n  endpoint: " + backend.endpoint() + "\n";
  configure(exporting);
  auto open_before = qmgr_.connect();
  put(*open_before);

  change_config(exporting + "exit:\n  destinations:\n    off: \"^APP\\\\.Q$\"\n");
  wait_for_reread();
  EXPECT_THAT(agent_log(), testing::HasSubstr("re-read: exit.destinations.off '^APP\\.Q$'"));
  {
    auto opened_after = qmgr_.connect();
    put(*opened_after);  // switched off for this connection
  }
  put(*open_before);  // still traced: the levels it started with
  open_before.reset();
  wait_for_export();
  EXPECT_EQ(puts_at(backend), 2u);
}

// Spans queued when the endpoint changes go to the old endpoint; those
// made after the re-read, on any connection, to the new one.
TEST_F(ConfigReread, AnEndpointChangeLosesAndRepeatsNoSpan) {
  testsupport::OtlpReceiver first, second;
  // The batch waits for the switch, not for its schedule.
  unsetenv("OTEL_BSP_SCHEDULE_DELAY");
  const std::string batching = "  schedule_delay_ms: 600000\n";
  configure("export:\n  endpoint: " + first.endpoint() + "\n" + batching);
  auto open_before = qmgr_.connect();
  put(*open_before);
  put(*open_before);
  ASSERT_EQ(puts_at(first), 0u);

  change_config("export:\n  endpoint: " + second.endpoint() + "\n" + batching);
  wait_for_reread();
  {
    auto opened_after = qmgr_.connect();
    put(*opened_after);
  }
  put(*open_before);
  open_before.reset();
  wait_for_export();
  EXPECT_EQ(puts_at(first), 2u);
  EXPECT_EQ(puts_at(second), 2u);
  EXPECT_THAT(agent_log(), testing::HasSubstr("spans go to " + second.traces_url()));
}

TEST_F(ConfigReread, ABrokenChangeKeepsTracingAsItWas) {
  testsupport::OtlpReceiver backend;
  const std::string exporting = "export:\n  endpoint: " + backend.endpoint() + "\n";
  configure(exporting);
  {
    auto connection = qmgr_.connect();  // the agent starts with the first
  }
  change_config(exporting + "exit:\n  destinations: [not, a, mapping]\n");
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (agent_log().find("the settings in use are kept") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << agent_log();
    std::this_thread::sleep_for(5ms);
  }
  {
    auto connection = qmgr_.connect();
    put(*connection);
  }
  wait_for_export();
  EXPECT_EQ(puts_at(backend), 1u);
  EXPECT_EQ(occurrences(agent_log(), " ERROR "), 1) << agent_log();
}

}  // namespace
