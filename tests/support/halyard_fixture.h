// The built exit with the real agent installed next to it, a fresh trace
// directory, and the agent's environment set before the first connection.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "halyard_flush.h"
#include "installed_exit.h"
#include "queue_manager.h"
#include "test_paths.h"

namespace testsupport {

class HalyardFixture : public testing::Test {
 protected:
  void SetUp() override {
    trace_dir_ = make_temp_directory("corvane-faults-");
    setenv("MERIDOX_IBMMQ_TRACE_DIR", trace_dir_.c_str(), 1);
    setenv("OTEL_BSP_SCHEDULE_DELAY", "5", 1);
    qmgr_.add_api_exit({"corvane", installed_.module_path(), "EntryPoint", ""});
    qmgr_.define_queue("APP.Q");
  }
  void TearDown() override { std::filesystem::remove_all(trace_dir_); }

  // halyard's configuration file for this test.
  void configure(const std::string& yaml) {
    const auto path = trace_dir_ / "halyard-test.yaml";
    std::ofstream(path) << yaml;
    setenv("HALYARD_CONFIG", path.c_str(), 1);
  }

  std::string agent_log() const {
    std::ifstream in(trace_dir_ / ("halyard-" + std::to_string(getuid()) + ".log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Until the agent has exported (or lost) every span handed to it.
  void wait_for_export() const { testsupport::wait_for_export(installed_.agent_path()); }

  static int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::filesystem::path trace_dir_;
  InstalledExit installed_{kHalyardPath};
  mqsim::QueueManager qmgr_{"QM1"};
};

}  // namespace testsupport
