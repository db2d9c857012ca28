// Which messages are traced, end to end, by destination and format.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exit_fixture.h"
#include "halyard_fixture.h"
#include "mq_app.h"
#include "otlp_receiver.h"
#include "otlp_spans.h"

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

// The built exit with the real agent, given a configuration that switches
// OFF.ONE and OFF.TWO off but holds a mistake: nothing is traced, so that
// no message of a destination switched off is changed or seen, and one
// error line says which file, where, and what happens. Each case is a
// process of its own: the agent reads its file once.
struct BrokenConfiguration {
  const char* name;
  std::string yaml;
  std::string why;  // what the error line says after the file's name
};

void PrintTo(const BrokenConfiguration& c, std::ostream* out) { *out << c.name; }

class ConfigurationMistakes : public testsupport::HalyardFixture,
                              public testing::WithParamInterface<BrokenConfiguration> {};

std::string alias_bomb() {
  std::string yaml = "x:\n  a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int level = 1; level < 6; ++level) {
    yaml += "  a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) yaml += (i > 0 ? ", *a" : "*a") + std::to_string(level - 1);
    yaml += "]\n";
  }
  return yaml;
}

const std::string kOffAndDebug =
    "exit:\n  default_trace_level: debug\n  destinations:\n    off: \"^OFF\\\\.\"\n";

TEST_P(ConfigurationMistakes, NothingIsTracedAndOneErrorSaysWhy) {
  const BrokenConfiguration& c = GetParam();
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  configure(c.yaml);
  for (const char* queue : {"OFF.ONE", "OFF.TWO"}) qmgr_.define_queue(queue);
  {
    auto connection = qmgr_.connect();
    MqApp app(*connection);
    for (const char* queue : {"OFF.ONE", "OFF.TWO", "APP.Q"}) {
      SCOPED_TRACE(queue);
      // A message with an MQ header and a property of its own, to which a
      // traced put would add the W3C context.
      const MQHMSG original = connection->create_message_handle();
      connection->set_property(original, mqsim::string_property("order", "42"));
      const MQHOBJ hobj = app.open_queue(queue);
      ASSERT_EQ(app.put(hobj, "payload", nullptr, original, "MQHRF2  ").comp_code, MQCC_OK);
      const MQHMSG seen = connection->create_message_handle();
      const auto got = app.get(hobj, seen);
      EXPECT_EQ(got.data, "payload");
      std::vector<std::string> names;
      for (const auto& p : connection->properties(seen)) names.push_back(p.name);
      EXPECT_THAT(names, testing::ElementsAre("order"));
    }
  }
  wait_for_export();
  EXPECT_EQ(testsupport::span_count(backend), 0u);
  const std::string log = agent_log();
  EXPECT_EQ(occurrences(log, " ERROR "), 1) << log;
  const std::string file = (trace_dir_ / "halyard-test.yaml").string();
  EXPECT_THAT(log, testing::HasSubstr(" ERROR pid="));
  EXPECT_THAT(log, testing::HasSubstr("configuration file " + file + c.why +
                                      "; nothing is traced until it is mended: every destination "
                                      "is off, so every message stays as it was put\n"))
      << log;
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, ConfigurationMistakes,
    testing::Values(
        BrokenConfiguration{"a_mapping_left_open",
                            kOffAndDebug + "export:\n  headers: {api-key: s3cret\n",
                            ", line 7: cannot be read (end of map flow not found)"},
        BrokenConfiguration{
            "an_off_pattern_that_does_not_compile",
            "exit:\n  default_trace_level: debug\n  destinations:\n    off: \"^OFF\\\\.(ONE\"\n",
            ", line 4: exit.destinations.off: '^OFF\\.(ONE' is not a POSIX extended regular "
            "expression (Unmatched ( or \\(); the destinations it was to switch off cannot be told "
            "from the others"},
        BrokenConfiguration{"an_off_pattern_of_stacked_repetitions",
                            "exit:\n  default_trace_level: debug\n  destinations:\n    off: "
                            "[\"^OFF\\\\.\", \"^p++++++++++++++++\"]\n",
                            ", line 4: exit.destinations.off[1]: '^p++++++++++++++++' is refused "
                            "before it is compiled: it repeats a repetition (as in a++ or a*{2}), "
                            "which multiplies it; the destinations it was to switch off cannot be "
                            "told from the others"},
        BrokenConfiguration{"aliases_of_aliases", kOffAndDebug + alias_bomb(),
                            ", line 10: cannot be read (x.a4[0]: it holds more than 20000 values "
                            "once its aliases (*name) are followed)"}),
    [](const testing::TestParamInfo<BrokenConfiguration>& param) { return param.param.name; });

}  // namespace
