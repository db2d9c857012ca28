// A stand-in queue manager with the built exit installed next to an agent
// library, and the recording agent that the exit will load.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "agent_under_test.h"
#include "exit/exit_user_area.h"
#include "installed_exit.h"
#include "queue_manager.h"
#include "test_paths.h"

namespace testsupport {

class ExitFixture : public testing::Test {
 protected:
  explicit ExitFixture(const std::string& agent_library = kRecordingAgentPath,
                       const std::string& qmgr_name = "QM1")
      : installed_(agent_library), qmgr_(qmgr_name) {}

  void SetUp() override {
    qmgr_.add_api_exit(
        mqsim::ApiExitDefinition{"corvane", installed_.module_path(), "EntryPoint", ""});
  }

  // Every span the exit handed over said its document's length right, when
  // it said one.
  void TearDown() override {
    if (agent_ == nullptr) return;
    for (const auto& call : agent_->calls_of("i_alloc_span")) {
      if (call.request.has_value()) {
        EXPECT_TRUE(call.request->tagsLengthRight)
            << "tagsLength " << call.request->tagsLength << " for " << *call.request->tags;
      }
    }
  }

  // The recording agent the exit loads; its script is reset on first use.
  recording::RecordingAgent& agent() {
    if (agent_ == nullptr) {
      agent_ = &recording_agent_at(installed_.agent_path());
      agent_->reset();
    }
    return *agent_;
  }

  static ExitUserArea* user_area(mqsim::Connection& connection) {
    return corvane::user_area_of(&connection.exit().parms());
  }

  static std::string problem_text(mqsim::Connection& connection) {
    const auto& area = connection.exit().parms().ExitPDArea;
    return std::string(reinterpret_cast<const char*>(area),
                       strnlen(reinterpret_cast<const char*>(area), sizeof area));
  }

  InstalledExit installed_;
  mqsim::QueueManager qmgr_;
  recording::RecordingAgent* agent_ = nullptr;
};

}  // namespace testsupport
