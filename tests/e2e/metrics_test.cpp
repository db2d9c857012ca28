// The metrics of MQ traffic through the real exit and agent: what an OTLP
// backend receives for a known sequence of puts and gets, as OpenTelemetry
// JavaScript's codec reads it.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "grpc_receiver.h"
#include "halyard_flush.h"
#include "installed_exit.h"
#include "mq_app.h"
#include "node_decoder.h"
#include "otlp_attributes.h"
#include "otlp_receiver.h"
#include "queue_manager.h"
#include "test_paths.h"

namespace {

using nlohmann::json;
using testsupport::MqApp;

// "metric|destination|error type" -> count, over every point of a request.
std::map<std::string, std::uint64_t> counts_of(const json& request) {
  std::map<std::string, std::uint64_t> counts;
  for (const auto& resource : request["resourceMetrics"]) {
    for (const auto& scope : resource["scopeMetrics"]) {
      for (const auto& metric : scope["metrics"]) {
        const std::string name = metric["name"];
        const bool sum = metric.contains("sum");
        for (const auto& point : metric[sum ? "sum" : "histogram"]["dataPoints"]) {
          auto attributes = testsupport::attribute_texts(point["attributes"]);
          // What an MQ metric measured is where; halyard's own, whose.
          std::string where = attributes["messaging.destination.name"];
          if (where.empty()) where = attributes["messaging.destination.template"];
          if (where.empty()) where = attributes["otel.component.name"];
          const std::string key = name + "|" + where + "|" + attributes["error.type"];
          counts[key] += std::stoull(point[sum ? "asInt" : "count"].get<std::string>());
        }
      }
    }
  }
  return counts;
}

class Metrics : public testing::Test {
 protected:
  void SetUp() override {
    trace_dir_ = testsupport::make_temp_directory("corvane-traces-");
    setenv("MERIDOX_IBMMQ_TRACE_DIR", trace_dir_.c_str(), 1);
    setenv("OTEL_BSP_SCHEDULE_DELAY", "20", 1);
    setenv("OTEL_METRIC_EXPORT_INTERVAL", "100", 1);
    setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend_.endpoint().c_str(), 1);
    qmgr_.add_api_exit({"corvane", installed_.module_path(), "EntryPoint", ""});
    qmgr_.define_queue("APP.Q");
    qmgr_.define_topic("SPORTS", "sports");
  }
  void TearDown() override {
    unsetenv("OTEL_METRIC_EXPORT_INTERVAL");
    unsetenv("OTEL_EXPORTER_OTLP_ENDPOINT");
    std::filesystem::remove_all(trace_dir_);
  }

  // The newest metrics request once its counts show every expected
  // delivery (cumulative: each export carries the totals so far).
  json latest_metrics(std::uint64_t consumed) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      std::string newest;
      for (const auto& request : backend_.requests()) {
        if (request.path == "/v1/metrics") newest = request.body;
      }
      if (!newest.empty()) {
        const auto decoded = testsupport::decode_with_node({{newest, false, true}});
        if (!decoded.failure.empty()) {
          ADD_FAILURE() << decoded.failure;
          return {};
        }
        std::uint64_t seen = 0;
        for (const auto& [key, count] : counts_of(decoded.requests[0])) {
          if (key.starts_with("messaging.client.consumed.messages|")) seen += count;
        }
        if (seen >= consumed) return decoded.requests[0];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no metrics request counted " << consumed << " deliveries";
    return {};
  }

  std::filesystem::path trace_dir_;
  testsupport::OtlpReceiver backend_;
  testsupport::InstalledExit installed_{testsupport::kHalyardPath};
  mqsim::QueueManager qmgr_{"QM1"};
};

TEST_F(Metrics, AKnownSequenceIsCountedPerDestination) {
  {
    auto sender = qmgr_.connect();
    auto receiver = qmgr_.connect();
    auto publisher = qmgr_.connect();
    auto first = qmgr_.connect();
    auto second = qmgr_.connect();
    MqApp producer(*sender), consumer(*receiver), pub(*publisher), sub1(*first), sub2(*second);
    const MQHOBJ out = producer.open_queue("APP.Q", MQOO_OUTPUT);
    for (const char* order : {"one", "two", "three"}) {
      ASSERT_EQ(producer.put(out, order).comp_code, MQCC_OK);
    }
    const MQHOBJ input_only = producer.open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF);
    EXPECT_EQ(producer.put(input_only, "refused").comp_code, MQCC_FAILED);
    // The first message backed out once and delivered again.
    const MQHOBJ in = consumer.open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF);
    ASSERT_EQ(consumer.get(in, MQHM_NONE, 4096, MQGMO_SYNCPOINT).data, "one");
    consumer.back_out();
    ASSERT_EQ(consumer.get(in, MQHM_NONE, 4096, MQGMO_SYNCPOINT).data, "one");
    consumer.commit();
    ASSERT_EQ(consumer.get(in).data, "two");
    ASSERT_EQ(consumer.get(in).data, "three");
    // One publication, two subscribers: one sees its topic through its
    // message handle, the other by what its MQSUB resolved; both are the
    // publication's destination.
    const MQHOBJ in1 = sub1.subscribe("sports/scores");
    const MQHOBJ in2 = sub2.subscribe("sports/#");
    ASSERT_EQ(pub.put(pub.open_topic("SPORTS", "scores"), "3:1").comp_code, MQCC_OK);
    ASSERT_EQ(sub1.get(in1).data, "3:1");
    ASSERT_EQ(sub2.get(in2, second->create_message_handle()).data, "3:1");
  }
  testsupport::wait_for_export(installed_.agent_path());

  const json request = latest_metrics(6);
  auto counts = counts_of(request);
  // However the spans were batched, each export was timed.
  EXPECT_GE(counts["otel.sdk.exporter.operation.duration|otlp_http_span_exporter/0|"], 1u);
  counts.erase("otel.sdk.exporter.operation.duration|otlp_http_span_exporter/0|");
  EXPECT_EQ(counts, (std::map<std::string, std::uint64_t>{
                        // three puts and four MQGETs
                        {"messaging.client.operation.duration|APP.Q|", 7},
                        {"messaging.client.operation.duration|APP.Q|MQRC_NOT_OPEN_FOR_OUTPUT", 1},
                        // The publication and its two gets are one destination:
                        // the topic string MQ resolved.
                        {"messaging.client.operation.duration|sports/scores|", 3},
                        {"messaging.client.sent.messages|APP.Q|", 3},
                        {"messaging.client.sent.messages|APP.Q|MQRC_NOT_OPEN_FOR_OUTPUT", 1},
                        {"messaging.client.sent.messages|sports/scores|", 1},
                        {"messaging.client.consumed.messages|APP.Q|", 4},
                        {"messaging.client.consumed.messages|sports/scores|", 2},
                        {"halyard.mq.time_in_queue|APP.Q|", 4},
                        {"halyard.mq.time_in_queue|sports/scores|", 2},
                        {"halyard.mq.redeliveries|APP.Q|", 1},
                        // halyard's own health: all 11 spans exported, the queue empty.
                        {"halyard.span.received|batching_span_processor/0|", 11},
                        {"otel.sdk.processor.span.processed|batching_span_processor/0|", 11},
                        {"otel.sdk.processor.span.queue.size|batching_span_processor/0|", 0},
                        {"otel.sdk.processor.span.queue.capacity|batching_span_processor/0|", 2048},
                        {"otel.sdk.exporter.span.exported|otlp_http_span_exporter/0|", 11},
                    }));
  // Under the process's resource, with the conventions' schema.
  const json& resource = request["resourceMetrics"][0];
  EXPECT_EQ(testsupport::attribute_texts(resource["resource"]["attributes"])
                .at("messaging.ibmmq.qmgr.name"),
            "QM1");
  EXPECT_EQ(resource["schemaUrl"], "https://opentelemetry.io/schemas/1.39.0");
}

// Over OTLP/gRPC, to gRPC's own server: MetricsService/Export.
TEST_F(Metrics, OverGrpcTheyArriveAtAGrpcServer) {
  testsupport::GrpcReceiver server({"ok"});
  ASSERT_EQ(server.failure(), "");
  setenv("OTEL_EXPORTER_OTLP_PROTOCOL", "grpc", 1);
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", server.url().c_str(), 1);
  {
    auto connection = qmgr_.connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("APP.Q");
    ASSERT_EQ(app.put(q, "one").comp_code, MQCC_OK);
    ASSERT_EQ(app.get(q).data, "one");
  }
  testsupport::wait_for_export(installed_.agent_path());
  unsetenv("OTEL_EXPORTER_OTLP_PROTOCOL");
  std::map<std::string, std::uint64_t> counts;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (counts["messaging.client.consumed.messages|APP.Q|"] == 0 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto requests = server.metrics_requests();
    if (!requests.empty()) counts = counts_of(requests.back());
  }
  EXPECT_EQ(counts["messaging.client.sent.messages|APP.Q|"], 1u);
  EXPECT_EQ(counts["messaging.client.consumed.messages|APP.Q|"], 1u);
  EXPECT_EQ(counts["otel.sdk.exporter.span.exported|otlp_grpc_span_exporter/0|"], 2u);
}

}  // namespace
