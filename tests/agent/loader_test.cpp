#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "agent/glue.h"
#include "agent/loader.h"
#include "agent_under_test.h"
#include "test_paths.h"

namespace {

using corvane::agent::AgentCandidates;
using corvane::agent::build_agent_candidates;

TEST(AgentCandidates, TheModulesOwnDirectoryComesFirst) {
  static AgentCandidates candidates;
  build_agent_candidates("/opt/mq/exits/corvane.so", candidates);
  ASSERT_EQ(candidates.count, 4);
  EXPECT_STREQ(candidates.paths[0], "/opt/mq/exits/halyard.so");
  EXPECT_STREQ(candidates.paths[1], "/var/mqm/exits64/halyard.so");
  EXPECT_STREQ(candidates.paths[2], "/var/mqm/exits/halyard.so");
  EXPECT_STREQ(candidates.paths[3], CORVANE_AGENT_INSTALL_PATH);
}

TEST(AgentCandidates, WithoutADirectoryTheFirstIsTheBareName) {
  static AgentCandidates candidates;
  for (const char* module : {static_cast<const char*>(nullptr), "corvane.so"}) {
    build_agent_candidates(module, candidates);
    EXPECT_STREQ(candidates.paths[0], "halyard.so");
  }
}

TEST(AgentCandidates, AnOverlongModulePathIsCutToFitThePathBuffer) {
  static AgentCandidates candidates;
  const std::string module = "/" + std::string(5000, 'd') + "/corvane.so";
  build_agent_candidates(module.c_str(), candidates);
  EXPECT_EQ(std::string(candidates.paths[0]).size(), corvane::agent::kAgentPathCapacity - 1);
}

TEST(DebugPreload, LoadsTheGivenLibraryAndPrintsWhereItIs) {
  EXPECT_EQ(mq_debug_preload_agent(nullptr), -1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(mq_debug_preload_agent(testsupport::kRecordingAgentPath), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("debug_preload_agent, 0x", 0), 0u) << out;
  EXPECT_NE(corvane::agent::_local_mq_dem_handle, nullptr);

  testing::internal::CaptureStdout();
  EXPECT_EQ(mq_preload_agent(nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Load Tracing Agent in shared mode (loaded)\n");
}

TEST(DebugPreload, AnIncompatibleLibraryLeavesEveryFunctionUnbound) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(mq_debug_preload_agent(testsupport::kAgentWithoutRenderJsPath), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "no symbol, incompatible tracing agent!\ni_eum_render_js\n");
  EXPECT_EQ(corvane::agent::_local_mq_dem_handle, nullptr);
  EXPECT_EQ(corvane::agent::_local_mq_i_init, nullptr);
  EXPECT_EQ(corvane::agent::_local_mq_i_log, nullptr);
  EXPECT_EQ(corvane::agent::_local_mq_i_alloc_span, nullptr);
}

TEST(DebugPreload, ALibraryThatCannotBeLoadedIsReportedWithTheLoadersText) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(mq_debug_preload_agent("/nonexistent/halyard.so"), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("failed to load tracing agent library!\n", 0), 0u) << out;
  EXPECT_NE(out.find("/nonexistent/halyard.so"), std::string::npos) << out;
}

}  // namespace
