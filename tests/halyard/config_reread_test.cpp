// A configuration file that changes while the process runs: what a re-read
// says and applies, what it refuses, and that an export switched over
// loses and repeats no span. The agent is driven in-process; its re-read
// is called here, where the watch's thread would call it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent.h"
#include "installed_exit.h"
#include "otlp_receiver.h"
#include "otlp_spans.h"
#include "platform/os.h"
#include "saved_file.h"

namespace {

using namespace std::chrono_literals;

using testsupport::save;

// The search goes on one character after a hit, so overlapping hits count too: "aa" is found twice
// in "aaa".
int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Drives one agent from a file and a map of variables. The variables a test sets live in env_ and
// reach the agent through environment(), so the process's own environment is not changed. The
// trace directory is the temporary one, which is where log() looks for the agent's log.
class AgentReread : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_directory("halyard-reread-");
    config_ = dir_ / "halyard.yaml";
    env_["MERIDOX_IBMMQ_TRACE_DIR"] = dir_.string();
    env_["HALYARD_CONFIG"] = config_.string();
    // The test re-reads itself, when it has changed the file.
    env_["HALYARD_CONFIG_POLL_MS"] = "0";
  }
  // Tests with a table call this themselves between cases, at times before an agent was started,
  // hence the null check. The agent is stopped and destroyed before the directory that holds its
  // log and its configuration is removed.
  void TearDown() override {
    if (agent_) agent_->stop();
    agent_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The reader returns null for a name that is not in the map, as getenv does. It captures this
  // and hands out pointers into env_'s strings, so the fixture has to outlive the agent, and an
  // entry must not be changed while such a pointer is in use.
  halyard::EnvironmentReader environment() {
    return [this](const char* name) -> const char* {
      const auto it = env_.find(name);
      return it == env_.end() ? nullptr : it->second.c_str();
    };
  }

  // The file is saved before load_options reads it. The agent gets the same source the options
  // came from, so a re-read sees the same variables as the start did. The ASSERT ends this helper,
  // not the test that called it.
  void start(const std::string& yaml) {
    save(config_, yaml);
    halyard::OptionsSource source{environment(), ""};
    agent_ = std::make_unique<halyard::Agent>(halyard::load_options(source.environment, ""), "QM1",
                                              source);
    ASSERT_TRUE(agent_->start("IBM-MQ", "test"));
  }
  // The re-read runs on the calling thread, so a test can look at settings() and the log as soon
  // as this returns, without waiting.
  void change_to(const std::string& yaml) {
    save(config_, yaml);
    agent_->reread_config();
  }

  // Opens the file anew at each call, so it gives what has been written up to now. A log that does
  // not exist reads as an empty text.
  std::string log() const {
    std::ifstream in(dir_ / ("halyard-" + halyard::os::user_id() + ".log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The spans share one trace id and the same times, and the name alone tells them apart. The
  // request borrows the name's characters, which stay valid because the string outlives the call.
  void submit(const std::string& name) {
    static const char* kTrace = "4bf92f3577b34da6a3ce929d0e0e4736";
    SpanRequest request{};
    request.name = name.c_str();
    request.kind = 4;
    request.startTime = 1700000000000000;
    request.endTime = 1700000000000100;
    request.traceId = kTrace;
    request.sampled = "1";
    ASSERT_TRUE(agent_->accept_span(request));
  }

  // A multiset, since a span that arrived twice has to show as two entries; a plain set would hide
  // it.
  static std::multiset<std::string> names(const testsupport::OtlpReceiver& receiver) {
    std::multiset<std::string> seen;
    for (const auto& span : testsupport::spans_of(receiver.requests())) {
      seen.insert(span["name"].get<std::string>());
    }
    return seen;
  }

  std::filesystem::path dir_;
  std::filesystem::path config_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<halyard::Agent> agent_;
};

// What a change applies, and the line that says it.
TEST_F(AgentReread, AChangeAppliesAndIsSaidKeyByKey) {
  // Every text in said has to be in the log and none of never_said may be. The whole log is
  // searched, so the lines of the start count as well as those of the re-read.
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::string before, after;
    std::function<void(const halyard::Options&)> check;
    std::vector<std::string> said;
    std::vector<std::string> never_said;
  } const cases[] = {
      {"a destination switched off",
       {},
       "exit:\n  destinations:\n    off: \"^A\\\\.\"\n",
       "exit:\n  default_trace_level: quiet\n  destinations:\n    off: \"^B\\\\.\"\n",
       [](const halyard::Options& o) {
         // Two layers of escaping lie between the literal and the pattern: four backslashes in C++
         // are two in the file, and YAML's double quotes make one of them.
         EXPECT_EQ(o.exit.destinations_off, "^B\\.");
         EXPECT_EQ(o.exit.default_trace_level, halyard::kTraceLevelQuiet);
       },
       {"re-read: exit.default_trace_level 'quiet', exit.destinations.off '^B\\.'",
        "apply to connections that start from now on, open connections keep theirs"},
       {"new spans go to the new export"}},
      {"a key a variable sets stays",
       {{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9/"}},
       "export:\n  endpoint: http://127.0.0.1:7\n",
       "export:\n  endpoint: http://127.0.0.1:8\n",
       [](const halyard::Options& o) {
         EXPECT_EQ(o.exporting.traces_endpoint, "http://127.0.0.1:9/v1/traces");
       },
       {"export.endpoint (OTEL_EXPORTER_OTLP_ENDPOINT is set and wins: unchanged); nothing in "
        "effect changes"},
       {"127.0.0.1:8"}},
      {"a header's value is never said",
       {},
       "export:\n  headers: {api-key: first-secret}\n",
       "export:\n  headers: {api-key: second-secret}\n",
       [](const halyard::Options& o) {
         // The new value is in use although the log names just the key: hiding it from the log
         // must not keep it from the export.
         EXPECT_EQ(o.exporting.headers.at("api-key"), "second-secret");
       },
       {"re-read: export.headers.api-key (changed)", "new spans go to the new export"},
       {"first-secret", "second-secret"}},
      {"halyard's log level",
       {},
       "exit:\n  log_level: error\n",
       "exit:\n  log_level: debug\n",
       [](const halyard::Options& o) { EXPECT_EQ(o.exit.log_level, 0); },
       {"re-read: exit.log_level 'debug'"},
       {}},
      {"a file only touched",
       {},
       "exit:\n  span_format: 1\n",
       "exit:\n  span_format: 1\n",
       [](const halyard::Options& o) { EXPECT_EQ(o.exit.span_format, 1); },
       {"re-read: no setting changed"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once, so the first pass throws that directory away. A
    // new directory gives a case its own log, and a line said in an earlier case cannot pass for
    // one of this case.
    TearDown();
    SetUp();
    // The variables go in before start(), which loads the options and would otherwise miss them.
    for (const auto& [name, value] : c.variables) env_[name] = value;
    start(c.before);
    change_to(c.after);
    c.check(*agent_->settings());
    const std::string text = log();
    for (const auto& line : c.said) EXPECT_THAT(text, testing::HasSubstr(line));
    for (const auto& line : c.never_said) EXPECT_THAT(text, testing::Not(testing::HasSubstr(line)));
  }
}

TEST_F(AgentReread, TheNewLogLevelAppliesAtOnce) {
  start("exit:\n  log_level: error\n");
  agent_->log_line(halyard::kInfo, "said at error");
  change_to("exit:\n  log_level: info\n");
  agent_->log_line(halyard::kInfo, "said at info");
  EXPECT_THAT(log(), testing::Not(testing::HasSubstr("said at error")));
  EXPECT_THAT(log(), testing::HasSubstr("said at info"));
}

// A file that cannot be used keeps what is in use, said once in the start's
// words, until it is mended.
TEST_F(AgentReread, ABrokenFileKeepsTheSettingsInUseAndIsSaidOnce) {
  const std::string good = "exit:\n  destinations:\n    off: \"^A\\\\.\"\n";
  struct Case {
    const char* name;
    std::string broken;
    std::string said;
  } const cases[] = {
      {"not well-formed", "exit: [unclosed\n", "cannot be read ("},
      {"an off pattern that cannot be used", "exit:\n  destinations:\n    off: \"^OFF\\\\.(ONE\"\n",
       "is not a POSIX extended regular expression"},
      {"a level misspelt", "exit:\n  destinations:\n    of: \"^B\"\n", "is not a level"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    start(good);
    change_to(c.broken);
    // change_to writes the file again, with the same text. That alone must not bring a second
    // ERROR line, which the count of 1 below checks.
    change_to(c.broken);  // looked at again, as it is
    EXPECT_EQ(agent_->settings()->exit.destinations_off, "^A\\.");
    // At a start, a file like these would leave the default level off; normal shows that the
    // re-read did not take that way.
    EXPECT_EQ(agent_->settings()->exit.default_trace_level, halyard::kTraceLevelNormal);
    const std::string text = log();
    EXPECT_EQ(occurrences(text, " ERROR "), 1) << text;
    EXPECT_THAT(text, testing::HasSubstr("configuration file " + config_.string()));
    EXPECT_THAT(text, testing::HasSubstr(c.said));
    EXPECT_THAT(text, testing::HasSubstr("; the settings in use are kept until it is mended"));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("nothing is traced")));

    // The pattern differs from the one kept, so finding it proves that the mended file was
    // applied.
    change_to("exit:\n  destinations:\n    off: \"^C\\\\.\"\n");
    EXPECT_EQ(agent_->settings()->exit.destinations_off, "^C\\.");
  }
}

TEST_F(AgentReread, AFileThatGoesKeepsTheSettingsUntilItIsBack) {
  start("exit:\n  default_trace_level: quiet\n");
  std::filesystem::remove(config_);
  agent_->reread_config();
  agent_->reread_config();
  EXPECT_EQ(agent_->settings()->exit.default_trace_level, halyard::kTraceLevelQuiet);
  EXPECT_EQ(occurrences(log(), "is gone; the settings in use are kept until it is back"), 1);
  change_to("exit:\n  default_trace_level: debug\n");
  EXPECT_EQ(agent_->settings()->exit.default_trace_level, halyard::kTraceLevelDebug);
}

// The spans queued when the endpoint changes go to the old one, those
// handed over after it to the new one: each exactly once.
TEST_F(AgentReread, SpansQueuedAtAnEndpointChangeGoOutOnceByTheOldExport) {
  testsupport::OtlpReceiver first, second;
  // Nothing goes before the change but by the switch itself.
  const std::string batching = "  schedule_delay_ms: 600000\n  max_export_batch_size: 512\n";
  start("export:\n  endpoint: " + first.endpoint() + "\n" + batching);
  for (int i = 0; i < 5; ++i) submit("before-" + std::to_string(i));
  // Had a span gone already, the comparison at the end would no longer show that the switch sent
  // it.
  ASSERT_TRUE(names(first).empty());
  change_to("export:\n  endpoint: " + second.endpoint() + "\n" + batching);
  for (int i = 0; i < 7; ++i) submit("after-" + std::to_string(i));
  ASSERT_TRUE(agent_->flush_and_wait(30s));

  std::multiset<std::string> before, after;
  for (int i = 0; i < 5; ++i) before.insert("before-" + std::to_string(i));
  for (int i = 0; i < 7; ++i) after.insert("after-" + std::to_string(i));
  // Comparing whole multisets shows at once that no span is missing, doubled or at the wrong
  // receiver.
  EXPECT_EQ(names(first), before);
  EXPECT_EQ(names(second), after);
  EXPECT_THAT(log(), testing::HasSubstr("spans go to " + second.traces_url()));
}

// Spans handed over from several threads while the export switches back
// and forth: every one arrives, at one receiver or the other, once.
TEST_F(AgentReread, NoSpanIsLostOrRepeatedWhileTheExportSwitches) {
  testsupport::OtlpReceiver first, second;
  // The queue of 4000 holds all 1600 spans (4 threads of 400), so none is dropped because it is
  // full. The delay of 1 ms keeps exports running while the endpoint changes.
  auto config = [&](const testsupport::OtlpReceiver& to) {
    return "export:\n  endpoint: " + to.endpoint() +
           "\n  max_queue_size: 4000\n  schedule_delay_ms: 1\n";
  };
  start(config(first));
  constexpr int kThreads = 4;
  constexpr int kSpansEach = 400;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread's number is captured by value because the loop goes on changing it. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kSpansEach; ++i) submit(std::to_string(t) + "-" + std::to_string(i));
    });
  }
  go = true;
  // Rounds 0 and 2 go to second, 1 and 3 to first. As the export starts at first, each round is a
  // real change of endpoint.
  for (int round = 0; round < 4; ++round) change_to(config(round % 2 == 0 ? second : first));
  // Joined before the flush, so that all spans have been handed over when it is asked to send what
  // is queued.
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(agent_->flush_and_wait(30s));

  std::multiset<std::string> arrived = names(first);
  // Merging multisets keeps duplicates, so a span that reached both receivers counts twice and the
  // comparison fails.
  arrived.merge(names(second));
  std::multiset<std::string> handed;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kSpansEach; ++i) handed.insert(std::to_string(t) + "-" + std::to_string(i));
  }
  EXPECT_EQ(arrived, handed);
}

}  // namespace
