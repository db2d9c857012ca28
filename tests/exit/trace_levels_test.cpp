#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent/loader.h"
#include "agent_under_test.h"
#include "exit/exit_user_area.h"
#include "exit/trace_levels.h"
#include "test_paths.h"

namespace {

char* heap_text(const char* text) {
  if (text == nullptr) return nullptr;
  return strdup(text);
}

// A connection record holding only what destination matching needs.
class Patterns {
 public:
  Patterns(const char* off, const char* quiet, const char* normal, const char* debug,
           int monitor_level = 3) {
    area_ = static_cast<ExitUserArea*>(std::calloc(1, sizeof(ExitUserArea)));
    area_->monitorLevel = monitor_level;
    area_->destRegexOffDefault = kBuiltInOffPattern;
    area_->destRegexOff = heap_text(off);
    area_->destRegexQuiet = heap_text(quiet);
    area_->destRegexNormal = heap_text(normal);
    area_->destRegexDebug = heap_text(debug);
    corvane::prepare_dest_patterns(area_);
  }
  ~Patterns() {
    corvane::release_dest_patterns(area_);
    std::free(area_->destRegexOff);
    std::free(area_->destRegexQuiet);
    std::free(area_->destRegexNormal);
    std::free(area_->destRegexDebug);
    std::free(area_);
  }
  int level(const char* name) { return getMsgDestTraceLevel(area_, name); }
  const int32_t* usable() const { return area_->destRegexUsable; }

 private:
  ExitUserArea* area_;
};

struct LevelCase {
  const char* name;
  int level;
};

TEST(DestinationTraceLevel, BuiltInPatternExcludesMqSystemDestinationsWhateverIsConfigured) {
  Patterns patterns(nullptr, ".*", ".*", ".*");
  const LevelCase cases[] = {
      {"SYSTEM.BROKER.DEFAULT.STREAM", 11},
      {"SYSTEM.HIERARCHY.STATE", 11},
      {"SYSTEM.MQTT.PERSISTENT.STATE", 11},
      {"SYSTEM.MQTT.PERSISTENT.STATE.X", 2},  // only the exact name is built in
      {"SYSTEM.BROKERS", 2},
      {"APP.SYSTEM.BROKER.X", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(patterns.level(c.name), c.level);
  }
}

TEST(DestinationTraceLevel, FirstMatchingSlotWinsInTheOrderOffQuietNormalDebug) {
  Patterns patterns("^OFF", "QUIET|BOTH", "NORMAL", "DEBUG|BOTH|OFF", 1);
  const LevelCase cases[] = {
      {"OFF.Q", 11},    {"APP.QUIET", 2}, {"APP.BOTH", 2},  {"NORMAL.Q", 3},
      {"APP.DEBUG", 6}, {"APP.OTHER", 1}, {"app.quiet", 1},  // case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(patterns.level(c.name), c.level);
  }
}

TEST(DestinationTraceLevel, WithoutConfiguredPatternsEveryOtherNameGetsTheMonitorLevel) {
  Patterns patterns("", nullptr, "", nullptr, 6);
  EXPECT_EQ(patterns.level("APP.Q"), 6);
  EXPECT_EQ(patterns.level("SYSTEM.BROKER.X"), 11);
  const int32_t expected[kDestRegexSlots] = {1, 0, 0, 0, 0};
  for (int slot = 0; slot < kDestRegexSlots; ++slot) {
    EXPECT_EQ(patterns.usable()[slot], expected[slot]) << "slot " << slot;
  }
}

// A pattern beyond what one may cost is never compiled (here it would take
// the process past 700 MB): a quiet one is logged and left out, as one
// that does not compile, and its names take the level of the next slot
// that matches. An off pattern that cannot be used switches every
// destination of the connection off: the administrator switched some
// names off, and the exit cannot tell which.
TEST(DestinationTraceLevel, APatternThatCannotBeUsedIsLoggedAndAnOffOneSwitchesEverythingOff) {
  ASSERT_EQ(mq_debug_preload_agent(testsupport::kRecordingAgentPath), 0);
  auto& agent = testsupport::recording_agent_at(testsupport::kRecordingAgentPath);
  const std::string stacked = "^p++++++++++++++++++++";
  const struct {
    const char* name;
    const char* off;
    const char* quiet;
    std::vector<int32_t> usable;
    int level_of_app_quiet;  // APP.QUIET, which the quiet pattern names
    int level_of_other;      // APP.OTHER, which no pattern names
    std::vector<std::string> log_starts;
  } cases[] = {
      {"a quiet pattern beyond the bounds",
       "^OFF",
       stacked.c_str(),
       {1, 1, 0, 0, 1},
       3,
       3,
       {"Refused regular expression ^p++++++++++++++++++++: it repeats a repetition"}},
      {"an off pattern that does not compile",
       "(UNBALANCED",
       "QUIET",
       {1, 0, 0, 0, 0},
       11,
       11,
       {"Failed to compile regular expression (UNBALANCED with error ",
        "The off pattern cannot be used, so every destination of this connection is off: no "
        "message is traced, and every message stays as it was put."}},
      {"an off pattern beyond the bounds",
       stacked.c_str(),
       "QUIET",
       {1, 0, 0, 0, 0},
       11,
       11,
       {"Refused regular expression ^p++++++++++++++++++++: it repeats a repetition (as in a++ "
        "or a*{2}), which multiplies it; it is not compiled.",
        "The off pattern cannot be used, so every destination of this connection is off"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent.reset();
    Patterns patterns(c.off, c.quiet, nullptr, "DEBUG");
    EXPECT_EQ(std::vector<int32_t>(patterns.usable(), patterns.usable() + kDestRegexSlots),
              c.usable);
    EXPECT_EQ(patterns.level("APP.QUIET"), c.level_of_app_quiet);
    EXPECT_EQ(patterns.level("APP.OTHER"), c.level_of_other);
    EXPECT_EQ(patterns.level("APP.DEBUG"), c.level_of_other == 11 ? 11 : 6);
    const auto log = agent.log();
    ASSERT_EQ(log.size(), c.log_starts.size()) << testing::PrintToString(agent.log_texts());
    for (std::size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i].level, 3);
      EXPECT_EQ(log[i].text.rfind(c.log_starts[i], 0), 0u) << log[i].text;
    }
    // A long connection compiles its patterns afresh now and then: the same
    // slots are usable after it, with the same levels, and nothing is said
    // again.
    for (uint32_t i = 0; i < 3 * corvane::kNamesPerCompile; ++i) {
      patterns.level(("APP.Q" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(std::vector<int32_t>(patterns.usable(), patterns.usable() + kDestRegexSlots),
              c.usable);
    EXPECT_EQ(patterns.level("APP.QUIET"), c.level_of_app_quiet);
    EXPECT_EQ(patterns.level("OFF.Q"), 11);
    EXPECT_EQ(patterns.level("APP.DEBUG"), c.level_of_other == 11 ? 11 : 6);
    EXPECT_EQ(agent.log().size(), c.log_starts.size());
  }
}

// A pattern from an agent is echoed in the log only in part.
TEST(DestinationTraceLevel, ALongPatternIsCutInItsLine) {
  ASSERT_EQ(mq_debug_preload_agent(testsupport::kRecordingAgentPath), 0);
  auto& agent = testsupport::recording_agent_at(testsupport::kRecordingAgentPath);
  agent.reset();
  const std::string long_pattern = "(" + std::string(3000, 'A');
  Patterns patterns(nullptr, long_pattern.c_str(), nullptr, nullptr);
  const auto texts = agent.log_texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_THAT(texts[0], testing::HasSubstr("(" + std::string(199, 'A') +
                                           "... (cut): it is longer than 2048 bytes"));
  EXPECT_LT(texts[0].size(), 400u);
}

}  // namespace
