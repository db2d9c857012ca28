// The agent's log when a line would wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export_fixtures.h"
#include "installed_exit.h"
#include "log/agent_log.h"
#include "otlp_receiver.h"

namespace {

TEST(AgentLog, ALineThatWouldWaitIsLeftOutOnceToldNeverToWait) {
  const auto dir = testsupport::make_temp_directory("corvane-log-");
  const std::string path = (dir / "halyard.log").string();
  {
    halyard::AgentLog log(path, halyard::kDebug, 1 << 20);
    log.never_wait();
    log.lock_for_fork();  // held elsewhere
    log.write(halyard::kInfo, "left out");
    log.unlock_after_fork();
    log.write(halyard::kInfo, "written");
  }
  std::ifstream in(path);
  std::stringstream contents;
  contents << in.rdbuf();
  const std::string text = contents.str();
  EXPECT_THAT(text, testing::HasSubstr("written"));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("left out")));
  std::filesystem::remove_all(dir);
}

}  // namespace
