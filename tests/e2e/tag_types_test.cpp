// What the exit writes as numbers is what halyard exports as integers: the
// exit's full put and get documents, in both tag formats, through the real
// agent to an OTLP receiver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "halyard_flush.h"
#include "installed_exit.h"
#include "mq_app.h"
#include "otlp_receiver.h"
#include "otlp_spans.h"
#include "queue_manager.h"
#include "tags/numeric_tags.h"
#include "test_paths.h"

namespace {

using nlohmann::json;
using testsupport::MqApp;

class TagTypes : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    trace_dir_ = testsupport::make_temp_directory("corvane-tag-types-");
    setenv("MERIDOX_IBMMQ_TRACE_DIR", trace_dir_.c_str(), 1);
    setenv("OTEL_BSP_SCHEDULE_DELAY", "20", 1);
    setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend_.endpoint().c_str(), 1);
    // Every tag as the exit wrote it, so that each numeric tag is seen
    // under its own key.
    setenv("HALYARD_TAGS_AS_WRITTEN", "true", 1);
    const auto config = trace_dir_ / "halyard.yaml";
    std::ofstream(config) << "exit:\n  span_format: " << GetParam() << "\n";
    setenv("HALYARD_CONFIG", config.c_str(), 1);
    qmgr_.add_api_exit({"corvane", installed_.module_path(), "EntryPoint", ""});
    qmgr_.define_queue("APP.Q");
  }
  void TearDown() override {
    for (const char* name :
         {"HALYARD_CONFIG", "OTEL_EXPORTER_OTLP_ENDPOINT", "HALYARD_TAGS_AS_WRITTEN"}) {
      unsetenv(name);
    }
    std::filesystem::remove_all(trace_dir_);
  }

  testsupport::OtlpReceiver backend_;
  std::filesystem::path trace_dir_;
  testsupport::InstalledExit installed_{testsupport::kHalyardPath};
  mqsim::QueueManager qmgr_{"QM1"};
};

INSTANTIATE_TEST_SUITE_P(Formats, TagTypes, testing::Values("native", "messaging"));

// A numeric tag's key as the export shows it: a native one under its
// object's name.
std::set<std::string> numeric_keys() {
  std::set<std::string> keys;
  for (const auto& tag : common::kNumericTags) {
    keys.insert(std::string(common::kNativeCustomTags) + "." + std::string(tag.native));
    keys.insert(std::string(tag.messaging));
  }
  return keys;
}

TEST_P(TagTypes, EveryNumericTagIsAnIntegerAndNoOtherTagIs) {
  {
    auto connection = qmgr_.connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("APP.Q");
    ASSERT_EQ(app.put(q, "order 1").comp_code, MQCC_OK);
    ASSERT_EQ(app.get(q, connection->create_message_handle()).outcome.comp_code, MQCC_OK);
    // A failed put: the error tag too.
    const MQHOBJ input_only = app.open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF);
    ASSERT_EQ(app.put(input_only, "refused").comp_code, MQCC_FAILED);
  }
  testsupport::wait_for_export(installed_.agent_path());
  const auto spans = testsupport::spans_of(backend_.requests());
  ASSERT_EQ(spans.size(), 3u);

  const std::set<std::string> numeric = numeric_keys();
  std::set<std::string> seen_numeric;
  for (const auto& span : spans) {
    SCOPED_TRACE(span["name"].get<std::string>());
    for (const auto& [key, value] : testsupport::attribute_values(span["attributes"])) {
      SCOPED_TRACE(key);
      const std::string type = value.begin().key();
      if (numeric.count(key) > 0) {
        EXPECT_EQ(type, "intValue");
        seen_numeric.insert(key);
      } else if (key.rfind("sdk.custom.tags.", 0) == 0 || key.rfind("messaging.ibmmq.", 0) == 0) {
        EXPECT_EQ(type, "stringValue");
      }
    }
  }
  // Each numeric tag of the format is written by a put or a get: none is
  // listed that the exit no longer writes.
  std::size_t expected = 0;
  for (const auto& key : numeric) {
    const bool native = key.rfind("sdk.custom.tags.", 0) == 0;
    if (native == (std::string(GetParam()) == "native")) {
      ++expected;
      EXPECT_EQ(seen_numeric.count(key), 1u) << key << " listed, never exported";
    }
  }
  EXPECT_EQ(seen_numeric.size(), expected);
}

}  // namespace
