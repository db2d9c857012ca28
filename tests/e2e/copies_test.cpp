// Copies of one message through the stand-in, the built exit and the real
// agent: a distribution list's queues, a report made from a message, an
// alias queue whose target is a topic, a streaming queue. Each consumer's
// span has an id of its own, in the sender's trace under its put span.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "distribution_list_records.h"
#include "halyard_flush.h"
#include "installed_exit.h"
#include "mq_app.h"
#include "otlp_receiver.h"
#include "otlp_spans.h"
#include "queue_manager.h"
#include "test_paths.h"

namespace {

using nlohmann::json;
using testsupport::MqApp;
using testsupport::Outcome;

class Copies : public testing::Test {
 protected:
  void SetUp() override {
    trace_dir_ = testsupport::make_temp_directory("corvane-copies-");
    setenv("MERIDOX_IBMMQ_TRACE_DIR", trace_dir_.c_str(), 1);
    setenv("OTEL_BSP_SCHEDULE_DELAY", "20", 1);
    setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend_.endpoint().c_str(), 1);
    const auto config = trace_dir_ / "halyard.yaml";
    std::ofstream(config) << "exit:\n  streaming_queues: [\"^ORDERS\\\\.STREAM$\"]\n";
    setenv("HALYARD_CONFIG", config.c_str(), 1);
    qmgr_.add_api_exit({"corvane", installed_.module_path(), "EntryPoint", ""});
    for (const char* queue : {"LIST.A", "LIST.B", "APP.Q", "REPLY.Q", "ORDERS.STREAM"}) {
      qmgr_.define_queue(queue);
    }
    mqsim::QueueAttributes streamed;
    streamed.stream_queue = "ORDERS.STREAM";
    qmgr_.define_queue("ORDERS", streamed);
    qmgr_.define_topic("PRICES", "prices");
    qmgr_.define_alias_queue("PRICES.ALIAS", "PRICES", mqsim::AliasTarget::kTopic);
  }
  void TearDown() override {
    unsetenv("HALYARD_CONFIG");
    unsetenv("OTEL_EXPORTER_OTLP_ENDPOINT");
    std::filesystem::remove_all(trace_dir_);
  }

  // The exported spans, once the connections have ended.
  std::vector<json> exported() {
    testsupport::wait_for_export(installed_.agent_path());
    return testsupport::spans_of(backend_.requests());
  }

  static MQHOBJ open_list(MqApp& app, const std::vector<std::string>& queues) {
    struct {
      MQOD od{};
      MQOR names[2]{};
    } list;
    std::memcpy(list.od.StrucId, "OD  ", 4);
    list.od.Version = 2;
    list.od.ObjectType = MQOT_Q;
    list.od.RecsPresent = static_cast<MQLONG>(queues.size());
    for (std::size_t i = 0; i < queues.size(); ++i) {
      mqsim::fill_blank_padded(list.names[i].ObjectName, queues[i]);
    }
    list.od.ObjectRecPtr = list.names;
    return app.open(list.od, MQOO_OUTPUT);
  }

  static Outcome put_with_report(mqsim::Connection& connection, MQHOBJ hobj, MQLONG report) {
    MQMD md = mqsim::message_descriptor();
    md.Report = report;
    mqsim::fill_blank_padded(md.ReplyToQ, "REPLY.Q");
    MQPMO pmo = testsupport::put_options();
    Outcome o;
    std::string data = "order 7";
    connection.MQPUT(hobj, &md, &pmo, static_cast<MQLONG>(data.size()), data.data(), &o.comp_code,
                     &o.reason);
    return o;
  }

  testsupport::OtlpReceiver backend_;
  std::filesystem::path trace_dir_;
  testsupport::InstalledExit installed_{testsupport::kHalyardPath};
  mqsim::QueueManager qmgr_{"QM1"};
};

// The put span whose name is given, and the spans in its trace under it.
struct Family {
  json put;
  std::vector<json> children;
};

Family family_of(const std::vector<json>& spans, const std::string& put_name) {
  Family f;
  for (const auto& span : spans) {
    if (span["name"] == put_name) f.put = span;
  }
  EXPECT_FALSE(f.put.is_null()) << "no span " << put_name;
  for (const auto& span : spans) {
    if (!f.put.is_null() && span.value("parentSpanId", "") == f.put["spanId"]) {
      EXPECT_EQ(span["traceId"], f.put["traceId"]);
      f.children.push_back(span);
    }
  }
  return f;
}

// The paths that made one id serve several spans: every span of the run
// has an id of its own, and each consumer's is a child of the put.
TEST_F(Copies, EveryCopysConsumerReportsASpanWithAnIdOfItsOwn) {
  {
    auto producer = qmgr_.connect();
    auto consumer = qmgr_.connect();
    auto subscriber1 = qmgr_.connect();
    auto subscriber2 = qmgr_.connect();
    MqApp out(*producer), in(*consumer), sub1(*subscriber1), sub2(*subscriber2);
    const MQHOBJ prices1 = sub1.subscribe("prices");
    const MQHOBJ prices2 = sub2.subscribe("prices");

    ASSERT_EQ(out.put(open_list(out, {"LIST.A", "LIST.B"}), "to both").comp_code, MQCC_OK);
    ASSERT_EQ(put_with_report(*producer, out.open_queue("APP.Q", MQOO_OUTPUT), MQRO_COA_WITH_DATA)
                  .comp_code,
              MQCC_OK);
    MQOD alias = mqsim::queue_descriptor("PRICES.ALIAS");
    alias.Version = 4;
    ASSERT_EQ(out.put(out.open(alias, MQOO_OUTPUT), "price 12").comp_code, MQCC_OK);
    ASSERT_EQ(out.put(out.open_queue("ORDERS", MQOO_OUTPUT), "order 8").comp_code, MQCC_OK);

    for (const char* queue : {"LIST.A", "LIST.B", "APP.Q", "REPLY.Q", "ORDERS", "ORDERS.STREAM"}) {
      SCOPED_TRACE(queue);
      const auto got =
          in.get(in.open_queue(queue, MQOO_INPUT_AS_Q_DEF), consumer->create_message_handle());
      ASSERT_EQ(got.outcome.comp_code, MQCC_OK) << got.outcome.reason;
    }
    ASSERT_EQ(sub1.get(prices1).outcome.comp_code, MQCC_OK);
    ASSERT_EQ(sub2.get(prices2).outcome.comp_code, MQCC_OK);
  }
  const std::vector<json> spans = exported();
  ASSERT_EQ(spans.size(), 12u);  // 4 puts, 8 gets
  std::set<std::string> ids;
  for (const auto& span : spans) ids.insert(span["spanId"].get<std::string>());
  EXPECT_EQ(ids.size(), spans.size());

  const struct {
    const char* put;
    std::size_t consumers;
  } families[] = {{"PUT LIST.A", 2}, {"PUT APP.Q", 2}, {"PUT PRICES.ALIAS", 2}, {"PUT ORDERS", 2}};
  for (const auto& expected : families) {
    SCOPED_TRACE(expected.put);
    EXPECT_EQ(family_of(spans, expected.put).children.size(), expected.consumers);
  }
  // The report says which report it is; the original's get does not.
  for (const auto& span : family_of(spans, "PUT APP.Q").children) {
    const auto attributes = testsupport::attribute_texts(span["attributes"]);
    const bool report = span["name"] == "GET REPLY.Q";
    EXPECT_EQ(attributes.count("messaging.ibmmq.report") > 0, report);
    if (report) {
      EXPECT_EQ(attributes.at("messaging.ibmmq.report"), "MQFB_COA");
    }
  }
}

// Without the streaming queue named, its copy and the original share the
// id set aside for the original's consumer: the limit the README states.
TEST_F(Copies, AStreamingQueueLeftUnnamedSharesTheOriginalsId) {
  std::ofstream(trace_dir_ / "halyard.yaml") << "exit: {}\n";
  {
    auto producer = qmgr_.connect();
    auto consumer = qmgr_.connect();
    MqApp out(*producer), in(*consumer);
    ASSERT_EQ(out.put(out.open_queue("ORDERS", MQOO_OUTPUT), "order 9").comp_code, MQCC_OK);
    for (const char* queue : {"ORDERS", "ORDERS.STREAM"}) {
      ASSERT_EQ(in.get(in.open_queue(queue, MQOO_INPUT_AS_Q_DEF)).outcome.comp_code, MQCC_OK);
    }
  }
  const auto children = family_of(exported(), "PUT ORDERS").children;
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0]["spanId"], children[1]["spanId"]);
}

}  // namespace
