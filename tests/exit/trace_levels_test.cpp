#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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

TEST(DestinationTraceLevel, APatternThatDoesNotCompileIsLoggedAndLeftOut) {
  ASSERT_EQ(mq_debug_preload_agent(testsupport::kRecordingAgentPath), 0);
  auto& agent = testsupport::recording_agent_at(testsupport::kRecordingAgentPath);
  agent.reset();

  Patterns patterns("(UNBALANCED", "QUIET", nullptr, "DEBUG");
  const int32_t expected[kDestRegexSlots] = {1, 0, 1, 0, 1};
  for (int slot = 0; slot < kDestRegexSlots; ++slot) {
    EXPECT_EQ(patterns.usable()[slot], expected[slot]) << "slot " << slot;
  }
  EXPECT_EQ(patterns.level("(UNBALANCED"), 3);
  EXPECT_EQ(patterns.level("APP.QUIET"), 2);

  const auto log = agent.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, 3);
  EXPECT_EQ(log[0].text.rfind("Failed to compile regular expression (UNBALANCED with error ", 0),
            0u)
      << log[0].text;
}

}  // namespace
