// The exit's code linked into the test program and driven by the stand-in
// queue manager, so that a test can call the exit's inner functions with
// the MQAXP, handles and agent of a real connection.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "agent/loader.h"
#include "agent_under_test.h"
#include "exit/api_exits.h"
#include "exit/exit_user_area.h"
#include "queue_manager.h"
#include "test_paths.h"

namespace testsupport {

class InProcessExit : public testing::Test {
 protected:
  // Loads the recording agent into this process and scripts it before the
  // first connection reads the configuration.
  void SetUp() override {
    testing::internal::CaptureStdout();
    const int loaded = mq_debug_preload_agent(kRecordingAgentPath);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(loaded, 0);
    agent_ = &recording_agent_at(kRecordingAgentPath);
    agent_->reset(script());
    qmgr_.add_api_exit(mqsim::ApiExitDefinition{"corvane", "(in process)", "EntryPoint", ""},
                       &EntryPoint);
    connection_ = qmgr_.connect();
    ASSERT_TRUE(connection_->connected());
    ASSERT_NE(area(), nullptr);
    agent_->reset(script());  // forget the start-up calls
  }

  // The agent's configuration for the connection; tests override it.
  virtual recording::Script script() const { return {}; }

  recording::RecordingAgent& agent() { return *agent_; }
  mqsim::Connection& connection() { return *connection_; }
  ExitUserArea* area() { return corvane::user_area_of(&connection_->exit().parms()); }

  // The MQAXP as MQ hands it to a put exit function.
  MQAXP& put_parms() { return connection_->exit().prepare_call(MQXR_BEFORE, MQXF_PUT); }
  MQHCONN hconn_ = 0;
  MQHCONN* hconn() {
    hconn_ = connection_->hconn();
    return &hconn_;
  }
  MQHMSG exit_handle() { return connection_->exit().exit_message_handle(); }

  mqsim::QueueManager qmgr_{"QM1"};
  std::unique_ptr<mqsim::Connection> connection_;
  recording::RecordingAgent* agent_ = nullptr;
};

// The same at debug log level.
class InProcessExitAtDebugLevel : public InProcessExit {
 protected:
  recording::Script script() const override {
    recording::Script s;
    s.log_level = 0;
    return s;
  }
};

}  // namespace testsupport
