// What the exit does differently on Windows, run under Wine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "agent/loader.h"
#include "exit/exit_user_area.h"
#include "exit/trace_levels.h"
#include "tracing/span_tags.h"
#include "util/clock.h"

namespace {

std::string app_name(const std::string& value, int32_t span_format, int32_t size = 57) {
  char field[28];
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, value.data(), value.size());
  char out[128] = {};
  extractMQAppName(field, sizeof field, out, size, span_format);
  return out;
}

TEST(WindowsApplicationName, FormatOneGivesTheProgramsBaseName) {
  EXPECT_EQ(app_name("C:\\apps\\orders.exe", 1), "orders");
  EXPECT_EQ(app_name("orders.exe", 1), "orders");
  EXPECT_EQ(app_name("C:\\apps\\orders", 1), "orders");
  EXPECT_EQ(app_name("amqsput", 1), "amqsput");
  // The first blank before the last backslash, and no '.' after it.
  EXPECT_EQ(app_name("C:\\my apps\\orders", 1), "");
  // Only the field's first '.' counts, and only after the last backslash;
  // else the first blank ends the name, extension and all.
  EXPECT_EQ(app_name("C:\\v1.2\\orders", 1), "orders");
  EXPECT_EQ(app_name("C:\\v1.2\\orders.exe", 1), "orders.exe");
  // A name that does not fit leaves the buffer empty.
  EXPECT_EQ(app_name("C:\\abcdefghij.exe", 1, 10), "");
  EXPECT_EQ(app_name("C:\\abcdefgh.exe", 1, 10), "abcdefgh");
}

TEST(WindowsApplicationName, OtherFormatsDoubleEveryBackslash) {
  EXPECT_EQ(app_name("C:\\apps\\orders.exe", 2), "C:\\\\apps\\\\orders.exe");
  EXPECT_EQ(app_name("amqsput", 2), "amqsput");
  EXPECT_EQ(app_name(std::string(28, '\\'), 2), std::string(56, '\\'));
}

TEST(WindowsClock, IsTheSystemTimeToTheMillisecond) {
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const int64_t now = getMicroTime();
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_EQ(now % 1000, 0);
  EXPECT_GE(now / 1000000, before);
  EXPECT_LE(now / 1000000, after);
}

TEST(WindowsLoader, LooksNextToTheExitThenInMqsExitDirectory) {
  static corvane::agent::AgentCandidates candidates;
  corvane::agent::build_agent_candidates("C:\\Program Files\\IBM\\MQ\\exits64\\corvane.dll",
                                         candidates);
  ASSERT_EQ(candidates.count, 2);
  EXPECT_STREQ(candidates.paths[0], "C:\\Program Files\\IBM\\MQ\\exits64\\halyard.dll");
  EXPECT_STREQ(candidates.paths[1], "C:\\ProgramData\\IBM\\MQ\\exits64\\halyard.dll");
  corvane::agent::build_agent_candidates(nullptr, candidates);
  EXPECT_STREQ(candidates.paths[0], "halyard.dll");
}

// The loader's lines on Windows: LoadLibraryA's error as GetLastError's
// number; a DLL without the agent's functions refused, the process going on.
TEST(WindowsLoader, SaysWhyALibraryIsNotLoaded) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(mq_debug_preload_agent("C:\\no\\such\\halyard.dll"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "failed to load tracing agent library!\n126\n");  // ERROR_MOD_NOT_FOUND

  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  std::string not_an_agent = exe;
  not_an_agent = not_an_agent.substr(0, not_an_agent.rfind('\\') + 1) + "not_an_agent.dll";
  testing::internal::CaptureStdout();
  EXPECT_EQ(mq_debug_preload_agent(not_an_agent.c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "no symbol, incompatible tracing agent!\ni_init\n");
  EXPECT_EQ(corvane::agent::_local_mq_dem_handle, nullptr);
}

// The agent matches the patterns: above 0 is a match; 0, and -1 for an
// agent without the function, are not.
int g_answer = 0;
std::string g_asked;
int check_regex_match(AgentHandle, const char* name, const char* pattern) {
  g_asked = std::string(name) + " ~ " + pattern;
  return g_answer;
}

TEST(WindowsDestinations, AreMatchedByTheAgent) {
  auto* area = static_cast<ExitUserArea*>(std::calloc(1, sizeof(ExitUserArea)));
  area->monitorLevel = TRACE_LEVEL_NORMAL;
  area->destRegexOffDefault = kBuiltInOffPattern;
  char quiet[] = "^AUDIT\\.";
  area->destRegexQuiet = quiet;
  corvane::prepare_dest_patterns(area);
  EXPECT_EQ(area->destRegexUsable[kSlotQuiet], 1);
  EXPECT_EQ(area->destRegexUsable[kSlotOff], 0);  // no pattern

  corvane::agent::_local_mq_i_check_regex_match = &check_regex_match;
  g_answer = 1;
  EXPECT_EQ(getMsgDestTraceLevel(area, "AUDIT.Q"), TRACE_LEVEL_OFF);  // the built-in slot first
  g_answer = 0;
  EXPECT_EQ(getMsgDestTraceLevel(area, "AUDIT.Q"), TRACE_LEVEL_NORMAL);
  EXPECT_EQ(g_asked, "AUDIT.Q ~ ^AUDIT\\.");
  corvane::agent::_local_mq_i_check_regex_match = nullptr;  // -1: no match
  EXPECT_EQ(getMsgDestTraceLevel(area, "AUDIT.Q"), TRACE_LEVEL_NORMAL);

  corvane::release_dest_patterns(area);
  std::free(area);
}

// The exit cannot tell whether the agent can match an off pattern before it
// asks: an answer that it cannot (-1: not valid, or no function) switches
// every destination of the connection off, for good. A pattern beyond what
// one may cost is refused before the agent is ever asked.
TEST(WindowsDestinations, AnOffPatternTheAgentCannotMatchSwitchesEveryDestinationOff) {
  auto* area = static_cast<ExitUserArea*>(std::calloc(1, sizeof(ExitUserArea)));
  area->monitorLevel = TRACE_LEVEL_NORMAL;
  area->destRegexOffDefault = kBuiltInOffPattern;
  char off[] = "^PAYROLL\\.(";
  char quiet[] = "^AUDIT\\.";
  area->destRegexOff = off;
  area->destRegexQuiet = quiet;
  corvane::prepare_dest_patterns(area);
  EXPECT_EQ(area->destRegexUsable[kSlotOff], 1);  // the agent decides

  corvane::agent::_local_mq_i_check_regex_match = &check_regex_match;
  g_answer = -1;
  EXPECT_EQ(getMsgDestTraceLevel(area, "APP.Q"), TRACE_LEVEL_OFF);
  g_answer = 0;
  EXPECT_EQ(getMsgDestTraceLevel(area, "APP.Q"), TRACE_LEVEL_OFF);
  EXPECT_EQ(getMsgDestTraceLevel(area, "AUDIT.Q"), TRACE_LEVEL_OFF);
  corvane::release_dest_patterns(area);

  char stacked[] = "^p++++++++++++++++++++";
  area->destRegexOff = stacked;
  area->monitorLevel = TRACE_LEVEL_NORMAL;
  g_asked.clear();
  corvane::prepare_dest_patterns(area);
  EXPECT_EQ(area->destRegexUsable[kSlotOff], 0);
  EXPECT_EQ(getMsgDestTraceLevel(area, "APP.Q"), TRACE_LEVEL_OFF);
  EXPECT_EQ(g_asked.find("^p+"), std::string::npos) << g_asked;
  corvane::agent::_local_mq_i_check_regex_match = nullptr;
  corvane::release_dest_patterns(area);
  std::free(area);
}

}  // namespace
