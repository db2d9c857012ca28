#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "agent/glue.h"
#include "agent/loader.h"
#include "agent/ngx_dem_utl.h"
#include "agent_under_test.h"
#include "test_paths.h"

namespace {

TEST(Wrappers, WithoutAnAgentEveryWrapperGivesItsFixedValue) {
  AgentHandle none = nullptr;
  SpanRequest request{};
  char buffer[8] = "x";
  EXPECT_EQ(mq_i_start_agent(none, nullptr, "IBM-MQ", "QM", "id"), -1);
  EXPECT_EQ(mq_i_flush(none), -1);
  EXPECT_EQ(mq_i_span_format(none), -1);
  EXPECT_EQ(mq_i_log_level(none), -1);
  EXPECT_EQ(mq_i_monitor_level(none), -1);
  EXPECT_EQ(mq_i_ibmmq_pubsub_support(none), -1);
  EXPECT_EQ(mq_i_ace_cics_support(none), -1);
  EXPECT_EQ(mq_i_deinit(none), -1);
  EXPECT_EQ(mq_i_read_cfg(none, 1, buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "x");
  EXPECT_EQ(mq_i_ibmmq_dest_monitor_level_off(none), nullptr);
  EXPECT_EQ(mq_i_ibmmq_dest_monitor_level_quiet(none), nullptr);
  EXPECT_EQ(mq_i_ibmmq_dest_monitor_level_normal(none), nullptr);
  EXPECT_EQ(mq_i_ibmmq_dest_monitor_level_debug(none), nullptr);
  EXPECT_EQ(mq_i_ibmmq_rfh2_heasders_to_expose(none), nullptr);
  EXPECT_EQ(mq_i_check_regex_match(none, "Q", "Q"), -1);
  EXPECT_EQ(mq_i_load_cfg(none, "a", "b", 0), -1);
  EXPECT_EQ(mq_i_eum_interested_meta(none, "a", "b"), -1);
  EXPECT_EQ(mq_i_eum_interested_data(none, "a", "b"), -1);
  EXPECT_EQ(mq_i_eum_render_js(none, "a", "b", 0), -1);
  EXPECT_EQ(mq_i_is_extra_header(none, "a"), -1);
  EXPECT_EQ(mq_i_filter_url(none, "a", 0), -1);
  for (AgentResult result :
       {mq_i_alloc_spanctx(none, "ibm-mq", &request), mq_i_alloc_span(none, "ibm-mq", &request)}) {
    EXPECT_EQ(result.status, -2);
    EXPECT_EQ(result.response, nullptr);
  }
  mq_i_log(none, 0, "dropped");
  mq_i_logf(none, 0, "dropped %d", 1);
  mq_i_hello(none);
  testing::internal::CaptureStdout();
  mq_i_stop_agent(none);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stop Tracing Agent\n");
}

TEST(Wrappers, InitWithoutAnyLibraryGivesNoHandleAndSaysSoOncePerProcess) {
  // The test program's directory holds no halyard.so, nor do the MQ exit
  // directories on a build machine.
  testing::internal::CaptureStdout();
  EXPECT_EQ(mq_i_init("QM1"), nullptr);
  EXPECT_EQ(mq_i_init("QM1"), nullptr);  // the next connection searches again, silently
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "no tracing agent library found (searched " +
                     std::filesystem::read_symlink("/proc/self/exe").parent_path().string() +
                     "/halyard.so, /var/mqm/exits64/halyard.so, /var/mqm/exits/halyard.so, " +
                     CORVANE_AGENT_INSTALL_PATH + "); connections run untraced\n");
}

class LoadedAgent : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    ASSERT_EQ(mq_debug_preload_agent(testsupport::kRecordingAgentPath), 0);
    testing::internal::GetCapturedStdout();
    agent_ = &testsupport::recording_agent_at(testsupport::kRecordingAgentPath);
    agent_->reset();
  }
  recording::RecordingAgent* agent_ = nullptr;
};

TEST_F(LoadedAgent, FormattedLinesAreCutAt4095Characters) {
  const std::string long_text(5000, 'x');
  mq_i_logf(nullptr, 2, "%s", long_text.c_str());
  const auto log = agent_->log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, 2);
  EXPECT_EQ(log[0].text, std::string(4095, 'x'));
  EXPECT_EQ(agent_->count("i_logf"), 0u);  // formatting stays on the exit's side
}

TEST_F(LoadedAgent, StartingTheProcessLogsTheLoadedLine) {
  AgentHandle handle = mq_i_init("QM1");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(dem_init_process(handle, nullptr, "QM1"), 0);
  const auto log = agent_->log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "Trace library loaded.");
  EXPECT_EQ(log[0].level, 0);
}

TEST_F(LoadedAgent, AFailedStartIsReportedOnTheGivenStream) {
  agent_->edit_script([](recording::Script& s) { s.start_result = 5; });
  char* text = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  EXPECT_EQ(dem_init_process(mq_i_init("QM1"), stream, "QM1"), -1);
  std::fclose(stream);
  EXPECT_STREQ(text, "ERROR - Failed to start mq exit...\n");
  std::free(text);
  EXPECT_EQ(agent_->calls_of("i_start_agent")[0].numbers[1], 1);  // the stream reached it
  EXPECT_TRUE(agent_->log().empty());
}

TEST_F(LoadedAgent, SpanCallsReachTheAgentWithTheirRequests) {
  SpanRequest request{};
  request.name = "PUT";
  AgentResult result = mq_i_alloc_spanctx(nullptr, "ibm-mq", &request);
  EXPECT_EQ(result.status, 0);
  ASSERT_NE(result.response, nullptr);
  std::free(result.response);
  const auto calls = agent_->calls_of("i_alloc_spanctx");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].texts[0], "ibm-mq");
  EXPECT_EQ(calls[0].request->name, "PUT");
}

}  // namespace
