// halyard.so's exported functions as a host sees them before any agent
// exists: each is called with a null handle and must answer its fallback,
// never dereference the missing agent. Each test runs in its own process,
// so no agent has been made when it starts.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "agent/agent_interface.h"
#include "test_paths.h"

namespace {

class WithoutAnAgent : public testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(testsupport::kHalyardPath, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  template <typename Function>
  Function* find(const char* name) {
    return reinterpret_cast<Function*>(dlsym(library_, name));
  }

  void* library_ = nullptr;
};

#define HALYARD_FUNCTION(name) find<std::remove_pointer_t<name##_fn>>(#name)

TEST_F(WithoutAnAgent, EveryFunctionGivesItsFallback) {
  const AgentHandle none = nullptr;
  char buffer[8] = "x";
  SpanRequest request{};
  struct IntCase {
    const char* name;
    std::function<int()> call;
    int fallback;
  } const int_cases[] = {
      {"i_deinit", [&] { return HALYARD_FUNCTION(i_deinit)(none); }, -1},
      {"i_start_agent",
       [&] { return HALYARD_FUNCTION(i_start_agent)(none, nullptr, "IBM-MQ", "QM1", "id"); }, -1},
      {"i_flush", [&] { return HALYARD_FUNCTION(i_flush)(none); }, -1},
      {"i_span_format", [&] { return HALYARD_FUNCTION(i_span_format)(none); }, -1},
      {"i_log_level", [&] { return HALYARD_FUNCTION(i_log_level)(none); }, -1},
      {"i_monitor_level", [&] { return HALYARD_FUNCTION(i_monitor_level)(none); }, -1},
      {"i_ibmmq_pubsub_support", [&] { return HALYARD_FUNCTION(i_ibmmq_pubsub_support)(none); },
       -1},
      {"i_read_cfg",
       [&] { return HALYARD_FUNCTION(i_read_cfg)(none, AGENT_CFG_HOST_NAME, buffer, 8); }, -1},
      {"i_is_extra_header", [&] { return HALYARD_FUNCTION(i_is_extra_header)(none, "h"); }, -1},
      {"i_load_cfg (no file)",
       [&] { return HALYARD_FUNCTION(i_load_cfg)(none, nullptr, nullptr, 0); }, -1},
      // Answers that need no agent.
      {"i_ace_cics_support", [&] { return HALYARD_FUNCTION(i_ace_cics_support)(none); }, 0},
      {"i_eum_interested_meta",
       [&] { return HALYARD_FUNCTION(i_eum_interested_meta)(none, "a", "b"); }, 0},
      {"i_eum_interested_data",
       [&] { return HALYARD_FUNCTION(i_eum_interested_data)(none, "a", "b"); }, 0},
      {"i_eum_render_js", [&] { return HALYARD_FUNCTION(i_eum_render_js)(none, "a", "b", 0); }, 0},
      {"i_filter_url", [&] { return HALYARD_FUNCTION(i_filter_url)(none, "a", 0); }, 0},
      {"i_check_regex_match",
       [&] { return HALYARD_FUNCTION(i_check_regex_match)(none, "APP.Q", "^APP\\."); }, 1},
      {"halyard_flush_wait", [&] { return find<int(int)>("halyard_flush_wait")(0); }, -1},
  };
  for (const auto& c : int_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.fallback);
  }
  EXPECT_STREQ(buffer, "x");

  struct TextCase {
    const char* name;
    std::function<char*()> call;
  } const text_cases[] = {
      {"off", [&] { return HALYARD_FUNCTION(i_ibmmq_dest_monitor_level_off)(none); }},
      {"quiet", [&] { return HALYARD_FUNCTION(i_ibmmq_dest_monitor_level_quiet)(none); }},
      {"normal", [&] { return HALYARD_FUNCTION(i_ibmmq_dest_monitor_level_normal)(none); }},
      {"debug", [&] { return HALYARD_FUNCTION(i_ibmmq_dest_monitor_level_debug)(none); }},
      {"headers", [&] { return HALYARD_FUNCTION(i_ibmmq_rfh2_heasders_to_expose)(none); }},
  };
  for (const auto& c : text_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), nullptr);
  }

  for (const auto& [name, result] :
       {std::pair{"i_alloc_spanctx", HALYARD_FUNCTION(i_alloc_spanctx)(none, "ibm-mq", &request)},
        std::pair{"i_alloc_span", HALYARD_FUNCTION(i_alloc_span)(none, "ibm-mq", &request)}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.response, nullptr);
  }

  // Nothing to answer, and nothing may break.
  HALYARD_FUNCTION(i_hello)(none);
  HALYARD_FUNCTION(i_log)(none, 3, "no agent");
  HALYARD_FUNCTION(i_logf)(none, 3, "no agent %d", 1);
  HALYARD_FUNCTION(i_stop_agent)(none);
}

}  // namespace
