// A put and a get through corvane.dll, loaded by the stand-in queue manager
// as MQ on Windows loads it, with an agent DLL installed next to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "build_paths.h"
#include "mq_app.h"
#include "queue_manager.h"
#include "recording_agent.h"

namespace {

namespace fs = std::filesystem;

using windows_tests::windows_path;

class WindowsPutAndGet : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvane-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    fs::copy_file(windows_path(CORVANE_DLL), dir_ / "corvane.dll");
    fs::copy_file(windows_path(RECORDING_AGENT_DLL), dir_ / "halyard.dll");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);  // the loaded DLLs stay in use: may not go
  }

  // The agent corvane.dll loaded: the same file loaded again is the same
  // module, and the same instance.
  recording::RecordingAgent& agent() {
    HMODULE library = LoadLibraryA((dir_ / "halyard.dll").string().c_str());
    if (library == nullptr) throw std::runtime_error("cannot load the recording agent");
    auto* instance_of = reinterpret_cast<recording::RecordingAgent* (*)()>(
        GetProcAddress(library, "recording_agent_instance"));
    if (instance_of == nullptr) throw std::runtime_error("not the recording agent");
    return *instance_of();
  }

  fs::path dir_;
};

TEST_F(WindowsPutAndGet, TheGetSpanContinuesThePutSpansTrace) {
  mqsim::QueueManager qmgr("QM1");
  qmgr.add_api_exit({"corvane", (dir_ / "corvane.dll").string(), "EntryPoint", ""});
  qmgr.define_queue("APP.ORDERS");
  agent().reset();
  {
    auto sender = qmgr.connect();
    auto receiver = qmgr.connect();
    testsupport::MqApp producer(*sender), consumer(*receiver);
    ASSERT_EQ(producer.put(producer.open_queue("APP.ORDERS", MQOO_OUTPUT), "order 42").comp_code,
              MQCC_OK);
    const auto received = consumer.get(consumer.open_queue("APP.ORDERS", MQOO_INPUT_AS_Q_DEF));
    ASSERT_EQ(received.outcome.comp_code, MQCC_OK);
    EXPECT_EQ(received.data, "order 42");
  }
  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 2u);
  const auto& put = *spans[0].request;
  const auto& get = *spans[1].request;
  EXPECT_EQ(put.name, "PUT APP.ORDERS");
  EXPECT_EQ(get.name, "GET APP.ORDERS");
  EXPECT_EQ(get.traceId, put.traceId);
  EXPECT_EQ(get.parentSpanId, put.spanId);
  EXPECT_GE(get.endTime, put.startTime);
  // The clock from the system time: whole milliseconds.
  EXPECT_EQ(put.startTime % 1000, 0);
}

}  // namespace
