// Many connections on many threads putting, publishing and getting through
// the stand-in queue manager, with the real agent exporting to a loopback
// receiver: every span of every message arrives exactly once, and the
// messages themselves arrive as they were sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "halyard_flush.h"
#include "installed_exit.h"
#include "mq_app.h"
#include "otlp_receiver.h"
#include "otlp_spans.h"
#include "queue_manager.h"
#include "test_paths.h"

namespace {

using testsupport::MqApp;

// The size of the run; CORVANE_STRESS_THREADS and CORVANE_STRESS_MESSAGES
// make a longer one.
int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}
const int kThreads = setting("CORVANE_STRESS_THREADS", 8);
const int kMessages = setting("CORVANE_STRESS_MESSAGES", 40);

TEST(Concurrency, EverySpanOfEveryMessageArrivesExactlyOnce) {
  const auto trace_dir = testsupport::make_temp_directory("corvane-stress-");
  setenv("MERIDOX_IBMMQ_TRACE_DIR", trace_dir.c_str(), 1);
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  setenv("OTEL_BSP_SCHEDULE_DELAY", "5", 1);
  setenv("OTEL_BSP_MAX_QUEUE_SIZE", "100000", 1);
  testsupport::InstalledExit installed(testsupport::kHalyardPath);
  mqsim::QueueManager qmgr("QM1");
  qmgr.add_api_exit({"corvane", installed.module_path(), "EntryPoint", ""});
  for (int t = 0; t < kThreads; ++t) qmgr.define_queue("STRESS.Q." + std::to_string(t));

  std::latch start(kThreads);
  std::printf("%d threads, %d messages each\n", kThreads, kMessages);
  std::vector<std::string> problems(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto connection = qmgr.connect();
      MqApp app(*connection);
      const std::string queue = "STRESS.Q." + std::to_string(t);
      const std::string topic = "stress/" + std::to_string(t);
      const MQHOBJ q = app.open_queue(queue);
      const MQHOBJ sub = app.subscribe(topic);
      const MQHOBJ pub = app.open_topic("", topic);
      const MQHMSG own = connection->create_message_handle();
      start.arrive_and_wait();
      for (int i = 0; i < kMessages; ++i) {
        const std::string body = "message " + std::to_string(t) + "/" + std::to_string(i);
        connection->set_property(own, mqsim::string_property("seq", std::to_string(i)));
        app.put(q, body, nullptr, own);
        app.put(pub, "published " + body);
        const MQHMSG seen = connection->create_message_handle();
        const auto got = app.get(q, seen);
        const auto published = app.get(sub);
        if (got.data != body || published.data != "published " + body) {
          problems[static_cast<std::size_t>(t)] += "payload changed at " + body + "; ";
        }
        const auto properties = connection->properties(seen);
        if (properties.size() != 1 || properties[0].name != "seq" ||
            properties[0].text() != std::to_string(i)) {
          problems[static_cast<std::size_t>(t)] += "properties changed at " + body + "; ";
        }
        connection->delete_message_handle(seen);
      }
      connection->disconnect();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& problem : problems) EXPECT_EQ(problem, "");
  ASSERT_EQ(testsupport::wait_for_export(installed.agent_path()), 0);

  std::map<std::string, int> seen;
  std::map<std::string, int> by_name_prefix;
  for (const auto& span : testsupport::spans_of(backend.requests())) {
    ++seen[span["traceId"].get<std::string>() + "/" + span["spanId"].get<std::string>()];
    ++by_name_prefix[span["name"].get<std::string>().substr(0, 3)];
  }
  const int expected = kThreads * kMessages;
  std::printf("%zu distinct spans received, %d expected\n", seen.size(), 4 * expected);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(4 * expected));
  for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << id;
  EXPECT_EQ(by_name_prefix["PUT"], expected);
  EXPECT_EQ(by_name_prefix["PUB"], expected);
  EXPECT_EQ(by_name_prefix["GET"], 2 * expected);
  std::filesystem::remove_all(trace_dir);
}

}  // namespace
