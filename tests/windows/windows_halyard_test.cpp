// A put and a get through corvane.dll with the real halyard.dll beside it,
// under Wine: the spans reach the agent's file, or a loopback OTLP
// receiver over WinHTTP. The agent reads its settings once per process, so
// ctest runs each test in its own process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

// Windows sockets before windows.h, which would bring the old ones.
#include "loopback_receiver.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_paths.h"
#include "mq_app.h"
#include "otlp_protobuf_json.h"
#include "queue_manager.h"
#include "settings/version.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using windows_tests::windows_path;

class WindowsHalyard : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("halyard-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_ / "trace");
    fs::copy_file(windows_path(CORVANE_DLL), dir_ / "corvane.dll");
    fs::copy_file(windows_path(HALYARD_DLL), dir_ / "halyard.dll");
    _putenv_s("MERIDOX_IBMMQ_TRACE_DIR", (dir_ / "trace").string().c_str());
    _putenv_s("OTEL_SERVICE_NAME", "orders");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);  // the loaded DLLs stay in use: may not go
  }

  // One message on each queue, put and got on two connections.
  void put_and_get(const std::vector<std::string>& queues = {"APP.ORDERS"}) {
    mqsim::QueueManager qmgr("QM1");
    qmgr.add_api_exit({"corvane", (dir_ / "corvane.dll").string(), "EntryPoint", ""});
    for (const auto& queue : queues) qmgr.define_queue(queue);
    auto sender = qmgr.connect();
    auto receiver = qmgr.connect();
    testsupport::MqApp producer(*sender), consumer(*receiver);
    for (const auto& queue : queues) {
      ASSERT_EQ(producer.put(producer.open_queue(queue, MQOO_OUTPUT), "order 42").comp_code,
                MQCC_OK);
      const auto received = consumer.get(consumer.open_queue(queue, MQOO_INPUT_AS_Q_DEF));
      ASSERT_EQ(received.outcome.comp_code, MQCC_OK);
      EXPECT_EQ(received.data, "order 42");
    }
  }

  // The agent's log.
  std::string log_text() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(dir_ / "trace")) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      text.append((std::istreambuf_iterator<char>(in)), {});
    }
    return text;
  }

  // The spans of the agent's span files, and how many files there are.
  std::vector<json> spans_in_files(int* files = nullptr) const {
    std::vector<json> spans;
    for (const auto& entry : fs::directory_iterator(dir_ / "trace")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("halyard-spans-", 0) != 0 || entry.path().extension() != ".jsonl") continue;
      if (files != nullptr) ++*files;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        for (json& span : spans_in(json::parse(line))) spans.push_back(std::move(span));
      }
    }
    return spans;
  }

  // Waits until what the agent holds has left, as a process's end does.
  void flush() {
    HMODULE agent = LoadLibraryA((dir_ / "halyard.dll").string().c_str());
    ASSERT_NE(agent, nullptr);
    auto* flush_wait = reinterpret_cast<int (*)(int)>(GetProcAddress(agent, "halyard_flush_wait"));
    ASSERT_NE(flush_wait, nullptr);
    EXPECT_EQ(flush_wait(20000), 0);  // everything has left
  }

  static void expect_put_then_get(const std::vector<json>& spans) {
    ASSERT_EQ(spans.size(), 2U);
    const json& put = spans[0]["name"] == "PUT APP.ORDERS" ? spans[0] : spans[1];
    const json& get = spans[0]["name"] == "PUT APP.ORDERS" ? spans[1] : spans[0];
    EXPECT_EQ(put["name"], "PUT APP.ORDERS");
    EXPECT_EQ(get["name"], "GET APP.ORDERS");
    EXPECT_EQ(get["traceId"], put["traceId"]);
    EXPECT_EQ(get["parentSpanId"], put["spanId"]);
  }

  static std::vector<json> spans_in(const json& request, json* resource = nullptr) {
    std::vector<json> spans;
    for (const auto& resource_spans : request["resourceSpans"]) {
      if (resource != nullptr) *resource = resource_spans["resource"];
      for (const auto& scope : resource_spans["scopeSpans"]) {
        for (const auto& span : scope["spans"]) spans.push_back(span);
      }
    }
    return spans;
  }

  fs::path dir_;
};

TEST_F(WindowsHalyard, SpansGoToTheFileWithoutAnEndpoint) {
  _putenv_s("OTEL_EXPORTER_OTLP_ENDPOINT", "");
  put_and_get();
  flush();
  int files = 0;
  const std::vector<json> spans = spans_in_files(&files);
  EXPECT_EQ(files, 1);
  expect_put_then_get(spans);
  // The agent's log beside it says where the spans went.
  EXPECT_NE(log_text().find("spans go to " + (dir_ / "trace").string() + "\\halyard-spans-"),
            std::string::npos);
}

// Destination patterns from the configuration file beside the agent
// (YAML's JSON form), matched by the agent's i_check_regex_match.
TEST_F(WindowsHalyard, DestinationsSwitchedOffInTheFileAreNotTraced) {
  _putenv_s("OTEL_EXPORTER_OTLP_ENDPOINT", "");
  std::ofstream(dir_ / "halyard.yaml") << R"({"exit": {"destinations": {"off": "^PAYROLL\\."}}})";
  put_and_get({"PAYROLL.SALARIES", "APP.ORDERS"});
  flush();
  expect_put_then_get(spans_in_files());
}

// A file in YAML's block form is one this build cannot read: it may have
// switched any destination off, so nothing is traced until it is mended.
TEST_F(WindowsHalyard, AFileThatCannotBeReadTracesNothing) {
  _putenv_s("OTEL_EXPORTER_OTLP_ENDPOINT", "");
  std::ofstream(dir_ / "halyard.yaml") << "exit:\n  destinations:\n    off: \"^PAYROLL\\\\.\"\n";
  put_and_get({"PAYROLL.SALARIES", "APP.ORDERS"});
  flush();
  EXPECT_TRUE(spans_in_files().empty());
  const std::string log = log_text();
  EXPECT_NE(log.find(" ERROR pid="), std::string::npos) << log;
  EXPECT_NE(log.find("halyard.yaml, line 1: cannot be read ("), std::string::npos) << log;
  EXPECT_NE(log.find("; nothing is traced until it is mended"), std::string::npos) << log;
}

// Certificate files are not read on Windows: the export says so once, is
// not retried, and sends nothing.
TEST_F(WindowsHalyard, ACertificateFileIsRefusedWithItsReason) {
  windows_tests::LoopbackReceiver receiver;
  _putenv_s("OTEL_EXPORTER_OTLP_ENDPOINT", receiver.endpoint().c_str());
  _putenv_s("OTEL_EXPORTER_OTLP_CERTIFICATE", (dir_ / "ca.pem").string().c_str());
  put_and_get();
  flush();
  EXPECT_TRUE(receiver.requests().empty());
  const std::string log = log_text();
  EXPECT_NE(log.find("failed after 1 attempt (certificate and key files are not read on "
                     "Windows: put the CA or the client certificate in the Windows certificate "
                     "store); spans are lost until it works again"),
            std::string::npos)
      << log;
}

TEST_F(WindowsHalyard, SpansGoOverWinHttpToAnOtlpEndpoint) {
  windows_tests::LoopbackReceiver receiver;
  _putenv_s("OTEL_EXPORTER_OTLP_ENDPOINT", receiver.endpoint().c_str());
  put_and_get();
  flush();
  const auto requests = receiver.requests();
  ASSERT_FALSE(requests.empty());
  std::vector<json> spans;
  json resource;
  for (const auto& request : requests) {
    EXPECT_NE(request.headers.find("POST /v1/traces HTTP/1.1"), std::string::npos);
    EXPECT_NE(request.headers.find("Content-Type: application/x-protobuf"), std::string::npos);
    EXPECT_NE(request.headers.find("User-Agent: halyard/" HALYARD_VERSION " (OTLP exporter; C++)"),
              std::string::npos);
    for (json& span : spans_in(testsupport::otlp_protobuf_to_json(request.body), &resource)) {
      spans.push_back(std::move(span));
    }
  }
  expect_put_then_get(spans);
  bool named = false;
  for (const auto& attribute : resource["attributes"]) {
    if (attribute["key"] == "service.name") named = attribute["value"]["stringValue"] == "orders";
  }
  EXPECT_TRUE(named);
}

}  // namespace
