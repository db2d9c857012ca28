// Which messages are traced, end to end, by destination and format.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exit_fixture.h"
#include "mq_app.h"

namespace {

using testsupport::MqApp;

class DestinationLevels : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    for (const char* q : {"APP.Q", "NOTRACE.Q", "SYSTEM.BROKER.CONTROL.QUEUE", "QUIET.Q"}) {
      qmgr_.define_queue(q);
    }
    agent().reset(script_at_log_level(0));  // where the agent keeps the skip lines
  }

  static recording::Script script_at_log_level(int level) {
    recording::Script script;
    script.dest_off = "^NOTRACE";
    script.dest_quiet = "^QUIET";
    script.log_level = level;
    return script;
  }

  // The properties a message carries after a put through this connection.
  std::vector<std::string> put_and_look(mqsim::Connection& connection, const std::string& queue,
                                        MQHMSG original = MQHM_NONE,
                                        const char* format = "MQSTR   ") {
    MqApp app(connection);
    const MQHOBJ hobj = app.open_queue(queue);
    app.put(hobj, "payload", nullptr, original, format);
    const MQHMSG seen = connection.create_message_handle();
    app.get(hobj, seen);
    std::vector<std::string> names;
    for (const auto& p : connection.properties(seen)) names.push_back(p.name);
    // "dunrik.spanctx" goes to the exit's handle on a get, not to the
    // application: look at what the exit saw.
    connection.delete_message_handle(seen);
    return names;
  }
};

TEST_F(DestinationLevels, ExcludedDestinationsAreLeftAloneAndUnreported) {
  auto connection = qmgr_.connect();
  for (const char* queue : {"NOTRACE.Q", "SYSTEM.BROKER.CONTROL.QUEUE"}) {
    SCOPED_TRACE(queue);
    agent().reset(script_at_log_level(0));
    EXPECT_TRUE(put_and_look(*connection, queue).empty());
    EXPECT_EQ(agent().count("i_alloc_spanctx"), 0u);
    EXPECT_EQ(agent().count("i_alloc_span"), 0u);
    EXPECT_THAT(
        agent().log_texts(),
        testing::IsSupersetOf({"  PutBefore: Message destination is excluded, skip tracing.",
                               "  GetAfter: Target queue is excluded, skip tracing."}));
  }
}

TEST_F(DestinationLevels, LevelOneExcludesPutsButNotGets) {
  auto producer = qmgr_.connect();  // monitor level 3
  agent().edit_script([](recording::Script& s) { s.monitor_level = 1; });
  auto consumer = qmgr_.connect();
  MqApp p(*producer), c(*consumer);
  p.put(p.open_queue("APP.Q", MQOO_OUTPUT), "traced");
  const MQHOBJ in = c.open_queue("APP.Q", MQOO_OUTPUT | MQOO_INPUT_AS_Q_DEF);
  ASSERT_EQ(c.get(in).outcome.comp_code, MQCC_OK);
  EXPECT_EQ(agent().count("i_alloc_span"), 2u);  // the put and the get

  agent().reset(script_at_log_level(0));
  c.put(in, "not traced");
  EXPECT_EQ(agent().count("i_alloc_span"), 0u);
  EXPECT_THAT(agent().log_texts(),
              testing::Contains("  PutAfter: Target queue APP.Q accessed by object handle " +
                                std::to_string(in) + " is excluded, skip tracing."));
}

TEST_F(DestinationLevels, QuietDestinationsCarryOnlyTheExitsOwnContext) {
  auto connection = qmgr_.connect();
  const MQHMSG original = connection->create_message_handle();
  connection->set_property(
      original, mqsim::string_property("traceparent",
                                       "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"));
  MqApp app(*connection);
  const MQHOBJ quiet = app.open_queue("QUIET.Q");
  app.put(quiet, "x", nullptr, original, "MQHRF2  ");
  // The message went out with only "dunrik.spanctx" of the trace context.
  const MQHMSG seen = connection->create_message_handle();
  app.get(quiet, seen);
  EXPECT_TRUE(connection->properties(seen).empty());
  const auto contexts = agent().calls_of("i_alloc_spanctx");
  ASSERT_EQ(contexts.size(), 2u);
  EXPECT_EQ(contexts[0].request->traceId, "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(agent().count("i_alloc_span"), 2u);
}

TEST_F(DestinationLevels, UnsupportedFormatsAreSkippedWithTheirLine) {
  auto connection = qmgr_.connect();
  EXPECT_TRUE(put_and_look(*connection, "APP.Q", MQHM_NONE, "MQPCF   ").empty());
  EXPECT_EQ(agent().count("i_alloc_span"), 0u);
  EXPECT_THAT(agent().log_texts(),
              testing::IsSupersetOf({"  PutBefore: Message format is 'MQPCF   '. Skip tracing.",
                                     "  PutAfter: This message is not traced",
                                     "  GetAfter: Message format is 'MQPCF   '. Skip tracing."}));
}

// The skip lines of untraced messages are handed to the agent at debug
// level. Below debug the agent drops them, and the exit then does not build
// them at all: at every level the agent keeps exactly what it kept from
// the lines handed at debug level, and nothing it would drop is handed.
TEST_F(DestinationLevels, TheAgentKeepsTheSameLinesAtEveryLogLevel) {
  const auto untraced_calls = [&](int level) {
    agent().reset(script_at_log_level(level));
    auto connection = qmgr_.connect();
    put_and_look(*connection, "NOTRACE.Q");
    put_and_look(*connection, "SYSTEM.BROKER.CONTROL.QUEUE");
    put_and_look(*connection, "APP.Q", MQHM_NONE, "MQPCF   ");
    connection.reset();
    return agent().log();
  };
  const auto kept = [](const std::vector<recording::LogLine>& handed, int level) {
    std::vector<std::string> texts;
    for (const auto& line : handed) {
      if (line.level >= level) texts.push_back(line.text);
    }
    return texts;
  };
  untraced_calls(0);  // the agent's start and its once-a-process lines out of the way
  const auto at_debug = untraced_calls(0);
  ASSERT_THAT(kept(at_debug, 0),
              testing::IsSupersetOf({"  PutBefore: Message destination is excluded, skip tracing.",
                                     "  PutBefore: Message format is 'MQPCF   '. Skip tracing."}));
  for (int level = 1; level <= 3; ++level) {
    SCOPED_TRACE(level);
    const auto handed = untraced_calls(level);
    EXPECT_EQ(kept(handed, level), kept(at_debug, level));
    EXPECT_EQ(kept(handed, level).size(), handed.size()) << "a line the agent drops was handed";
  }
}

TEST_F(DestinationLevels, PropagationReachesTheApplicationOnlyWhenEnabled) {
  agent().edit_script([](recording::Script& s) { s.dest_debug = "^APP"; });
  auto connection = qmgr_.connect();
  // Debug level propagates a new trace: the consumer sees the W3C pair and,
  // in span format 1, the X_MERIDOX properties.
  EXPECT_THAT(put_and_look(*connection, "APP.Q"),
              testing::ElementsAre("traceparent", "tracestate", "X_MERIDOX_S", "X_MERIDOX_T",
                                   "X_MERIDOX_L"));
}

}  // namespace
