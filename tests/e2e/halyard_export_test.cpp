// The real exit with the real agent: spans of MQ traffic arrive at an
// OpenTelemetry backend as OTLP.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "grpc_receiver.h"
#include "halyard_flush.h"
#include "installed_exit.h"
#include "mq_app.h"
#include "node_decoder.h"
#include "otlp_receiver.h"
#include "otlp_spans.h"
#include "queue_manager.h"
#include "test_paths.h"

namespace {

using nlohmann::json;
using testsupport::MqApp;

std::map<std::string, std::string> attributes(const json& list) {
  return testsupport::attribute_texts(list);
}

std::vector<json> spans_of(const std::vector<std::string>& bodies, json* resource = nullptr) {
  std::vector<json> spans;
  for (const auto& body : bodies) {
    const json request = json::parse(body);
    for (const auto& resource_spans : request["resourceSpans"]) {
      if (resource != nullptr) *resource = resource_spans["resource"];
      for (const auto& scope : resource_spans["scopeSpans"]) {
        for (const auto& span : scope["spans"]) spans.push_back(span);
      }
    }
  }
  return spans;
}

class HalyardExport : public testing::Test {
 protected:
  void SetUp() override {
    trace_dir_ = testsupport::make_temp_directory("corvane-traces-");
    setenv("MERIDOX_IBMMQ_TRACE_DIR", trace_dir_.c_str(), 1);
    setenv("OTEL_BSP_SCHEDULE_DELAY", "20", 1);
    setenv("OTEL_SERVICE_NAME", "orders", 1);
    qmgr_.add_api_exit({"corvane", installed_.module_path(), "EntryPoint", ""});
    qmgr_.define_queue("APP.Q");
  }
  void TearDown() override {
    unsetenv("OTEL_EXPORTER_OTLP_PROTOCOL");
    unsetenv("OTEL_EXPORTER_OTLP_COMPRESSION");
    unsetenv("OTEL_RESOURCE_ATTRIBUTES");
    std::filesystem::remove_all(trace_dir_);
  }

  // A put and a get of one message, each on its own connection; the
  // connections end, and the agent exports their spans.
  void put_and_get() {
    {
      auto sender = qmgr_.connect();
      auto receiver = qmgr_.connect();
      MqApp producer(*sender), consumer(*receiver);
      producer.put(producer.open_queue("APP.Q", MQOO_OUTPUT), "hello");
      ASSERT_EQ(consumer.get(consumer.open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF)).outcome.comp_code,
                MQCC_OK);
    }
    wait_for_export();
  }
  void wait_for_export() const { testsupport::wait_for_export(installed_.agent_path()); }
  std::string halyard_log() const {
    std::ifstream in(trace_dir_ / ("halyard-" + std::to_string(getuid()) + ".log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path trace_dir_;
  testsupport::InstalledExit installed_{testsupport::kHalyardPath};
  mqsim::QueueManager qmgr_{"QM1"};
};

TEST_F(HalyardExport, APutAndItsGetArriveAsLinkedOtlpSpans) {
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  put_and_get();

  for (const auto& request : backend.requests()) {
    EXPECT_EQ(request.path, "/v1/traces");
    EXPECT_EQ(request.content_type, "application/x-protobuf");  // the default
  }
  json resource;
  const auto spans = testsupport::spans_of(backend.requests(), &resource);
  ASSERT_EQ(spans.size(), 2u);
  const auto resource_attributes = attributes(resource["attributes"]);
  EXPECT_EQ(resource_attributes.at("service.name"), "orders");
  EXPECT_EQ(resource_attributes.at("messaging.ibmmq.qmgr.name"), "QM1");
  EXPECT_FALSE(resource_attributes.at("host.name").empty());

  const json& put = spans[0]["kind"] == 4 ? spans[0] : spans[1];
  const json& get = spans[0]["kind"] == 4 ? spans[1] : spans[0];
  EXPECT_EQ(put["name"], "PUT APP.Q");
  EXPECT_EQ(get["name"], "GET APP.Q");
  EXPECT_EQ(get["kind"], 3);  // CLIENT: MQGET received it
  // The sending span, sampled, and remote: it came in the message.
  EXPECT_EQ(
      get["links"],
      json::array({{{"traceId", put["traceId"]}, {"spanId", put["spanId"]}, {"flags", 0x301}}}));
  EXPECT_EQ(put["flags"], 0x101);
  EXPECT_EQ(get["flags"], 0x301);
  EXPECT_EQ(put["traceId"].get<std::string>().size(), 32u);
  EXPECT_EQ(get["traceId"], put["traceId"]);
  EXPECT_EQ(get["parentSpanId"], put["spanId"]);
  EXPECT_NE(get["spanId"], put["spanId"]);
  EXPECT_EQ(get["startTimeUnixNano"], put["startTimeUnixNano"]);
  EXPECT_LE(std::stoll(put["startTimeUnixNano"].get<std::string>()),
            std::stoll(put["endTimeUnixNano"].get<std::string>()));
  const auto put_attributes = attributes(put["attributes"]);
  EXPECT_EQ(put_attributes.at("messaging.system"), "ibmmq");
  EXPECT_EQ(put_attributes.at("messaging.operation.type"), "send");
  EXPECT_EQ(put_attributes.at("messaging.destination.name"), "APP.Q");
  EXPECT_EQ(put_attributes.at("messaging.message.id").size(), 48u);
  // The messaging tag format by default: semantic-convention keys.
  EXPECT_EQ(put_attributes.at("messaging.ibmmq.mqmd.format"), "MQSTR");
  for (const auto& [key, value] : put_attributes) {
    EXPECT_EQ(key.rfind("sdk.custom.tags.", 0), std::string::npos) << key;
  }
  // Numbers by nature keep their type; texts that look like numbers do not.
  const auto put_values = testsupport::attribute_values(put["attributes"]);
  EXPECT_EQ(put_values.at("messaging.ibmmq.reason_code"), json({{"intValue", "0"}}));
  EXPECT_EQ(put_values.at("messaging.ibmmq.mqmd.priority").begin().key(), "intValue");
  EXPECT_EQ(put_values.at("messaging.ibmmq.mqmd.put_date").begin().key(), "stringValue");
  EXPECT_EQ(attributes(resource["attributes"]).at("process.pid"), std::to_string(getpid()));
  EXPECT_EQ(attributes(resource["attributes"]).at("process.executable.name"),
            std::filesystem::read_symlink("/proc/self/exe").filename().string());
  EXPECT_EQ(testsupport::attribute_values(resource["attributes"]).at("process.pid").begin().key(),
            "intValue");
  EXPECT_EQ(attributes(get["attributes"]).at("messaging.operation.type"), "receive");
  EXPECT_FALSE(put.contains("status"));
  // Out of the box nothing that says nothing: no empty values, no ids of
  // only zeros (a plain put has no correlation or group id), no trace id
  // padded with zeros.
  for (const json* span : {&put, &get}) {
    EXPECT_NE((*span)["traceId"].get<std::string>().substr(0, 16), std::string(16, '0'));
    for (const auto& [key, value] : attributes((*span)["attributes"])) {
      EXPECT_NE(value.find_first_not_of(' '), std::string::npos) << key;
      EXPECT_FALSE(value.size() >= 32 && value.find_first_not_of('0') == std::string::npos) << key;
    }
  }
}

TEST_F(HalyardExport, OverGrpcEverySpanArrivesAtAGrpcServer) {
  testsupport::GrpcReceiver backend({"ok"});
  ASSERT_EQ(backend.failure(), "");
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.url().c_str(), 1);
  setenv("OTEL_EXPORTER_OTLP_PROTOCOL", "grpc", 1);
  setenv("OTEL_EXPORTER_OTLP_COMPRESSION", "gzip", 1);
  put_and_get();
  std::multiset<std::string> names;
  for (const auto& call : backend.calls()) {
    for (const auto& name : call["names"]) names.insert(name.get<std::string>());
  }
  EXPECT_EQ(names, (std::multiset<std::string>{"PUT APP.Q", "GET APP.Q"}));
  EXPECT_THAT(halyard_log(),
              testing::HasSubstr("spans go to " + backend.url() +
                                 "/opentelemetry.proto.collector.trace.v1.TraceService/Export"));
}

TEST_F(HalyardExport, TheUsersResourceAttributesWinOverWhatHalyardFinds) {
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  setenv("OTEL_RESOURCE_ATTRIBUTES",
         "host.name=mq-prod-01,service.instance.id=orders-7,process.pid=1,team=payments", 1);
  put_and_get();
  json resource;
  ASSERT_EQ(testsupport::spans_of(backend.requests(), &resource).size(), 2u);
  const auto r = attributes(resource["attributes"]);
  EXPECT_EQ(r.at("host.name"), "mq-prod-01");
  EXPECT_EQ(r.at("service.instance.id"), "orders-7");
  EXPECT_EQ(r.at("team"), "payments");
  // The process's id is a fact of the process, not a setting.
  EXPECT_EQ(r.at("process.pid"), std::to_string(getpid()));
  std::multiset<std::string> keys;
  for (const auto& attribute : resource["attributes"]) keys.insert(attribute["key"]);
  EXPECT_EQ(keys.count("host.name"), 1u);
  EXPECT_EQ(keys.count("process.pid"), 1u);
}

TEST_F(HalyardExport, TheResourceNamesTheApplicationAndTheProcessAndDeliveryIsSaid) {
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  unsetenv("OTEL_SERVICE_NAME");
  setenv("MQAPPLNAME", "", 1);  // empty: as if unset
  put_and_get();
  json resource;
  ASSERT_EQ(testsupport::spans_of(backend.requests(), &resource).size(), 2u);
  const auto r = attributes(resource["attributes"]);
  // No service name configured: the name MQ gives the connection (the
  // stand-in's default), as every span says too.
  EXPECT_EQ(r.at("service.name"), "mqsim-app");
  EXPECT_THAT(r.at("service.instance.id"),
              testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                    "[0-9a-f]{12}"));
  EXPECT_THAT(halyard_log(), testing::HasSubstr("export to " + backend.traces_url() +
                                                " works: the first 2 spans were delivered"));
}

// A channel agent serves many client applications in one process: each
// client's spans come out under its own service, the process's own
// connections under the configured name; a mapping renames a client, and
// past the bound further clients go under the process's resource, said
// once.
TEST_F(HalyardExport, EachServedClientApplicationIsAServiceOfItsOwn) {
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  const auto config = trace_dir_ / "halyard.yaml";
  std::ofstream(config) << "service:\n  client_names: {billing-client: Billing}\n"
                           "  max_services: 2\n";
  setenv("HALYARD_CONFIG", config.c_str(), 1);
  {
    auto orders = qmgr_.connect(mqsim::served_client("orders-client"));
    auto billing = qmgr_.connect(mqsim::served_client("billing-client", "BILLING.SVRCONN"));
    auto audit = qmgr_.connect(mqsim::served_client("audit-client"));
    auto own = qmgr_.connect();
    for (auto* connection : {orders.get(), billing.get(), orders.get(), audit.get(), own.get()}) {
      MqApp app(*connection);
      ASSERT_EQ(app.put(app.open_queue("APP.Q", MQOO_OUTPUT), "m").comp_code, MQCC_OK);
    }
  }
  wait_for_export();
  unsetenv("HALYARD_CONFIG");

  std::map<std::string, std::size_t> spans_by_service;
  for (const auto& seen : testsupport::resource_spans_of(backend.requests())) {
    const std::string service = seen.resource.at("service.name");
    spans_by_service[service] += seen.spans.size();
    if (service == "orders-client" || service == "Billing") {
      EXPECT_EQ(seen.resource.at("client.address"), "192.0.2.10");
      EXPECT_EQ(seen.resource.at("messaging.ibmmq.channel.name"),
                service == "Billing" ? "BILLING.SVRCONN" : "SYSTEM.DEF.SVRCONN");
      // The channel agent's host and process are not the client's.
      EXPECT_EQ(seen.resource.count("host.name"), 0u);
      EXPECT_EQ(seen.resource.count("process.pid"), 0u);
      EXPECT_EQ(seen.resource.count("process.executable.name"), 0u);
      EXPECT_EQ(seen.resource.at("messaging.ibmmq.qmgr.name"), "QM1");
    } else {
      EXPECT_EQ(service, "orders");
      EXPECT_EQ(seen.resource.count("client.address"), 0u);
    }
  }
  EXPECT_EQ(spans_by_service, (std::map<std::string, std::size_t>{
                                  {"orders-client", 2}, {"Billing", 1}, {"orders", 2}}));
  const std::string log = halyard_log();
  const std::string bound =
      "those of further ones, the first audit-client, go under the process's own";
  ASSERT_NE(log.find(bound), std::string::npos) << log;
  EXPECT_EQ(log.find(bound, log.find(bound) + 1), std::string::npos) << log;
}

// A server-connection agent whose first calls were its own (IBM: their MQAXC
// is the agent program's): the client's spans are still the client's.
TEST_F(HalyardExport, AServedClientsSpansAreItsOwnAfterTheAgentsFirstCalls) {
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  {
    mqsim::ApplicationIdentity client = mqsim::served_client("orders-client");
    client.agent_calls_first = true;
    auto connection = qmgr_.connect(client);
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("APP.Q", MQOO_OUTPUT);  // the agent's own
    connection->serve_client();
    ASSERT_EQ(app.put(q, "m").comp_code, MQCC_OK);
  }
  wait_for_export();
  const auto seen = testsupport::resource_spans_of(backend.requests());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].resource.at("service.name"), "orders-client");
  EXPECT_EQ(seen[0].resource.at("client.address"), "192.0.2.10");
}

// A subscriber's get span has no id from the exit (the agent chooses one):
// every exporter shows the same one.
TEST_F(HalyardExport, EveryExporterShowsASpanTheSameId) {
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  setenv("OTEL_TRACES_EXPORTER", "otlp,console", 1);
  qmgr_.define_topic("PRICES", "prices");
  testing::internal::CaptureStderr();
  {
    auto publisher = qmgr_.connect();
    auto subscriber = qmgr_.connect();
    MqApp pub(*publisher), sub(*subscriber);
    const MQHOBJ in = sub.subscribe("prices/#");
    ASSERT_EQ(pub.put(pub.open_topic("PRICES", "eur"), "1.08").comp_code, MQCC_OK);
    ASSERT_EQ(sub.get(in).outcome.comp_code, MQCC_OK);
  }
  wait_for_export();
  const std::string console = testing::internal::GetCapturedStderr();
  unsetenv("OTEL_TRACES_EXPORTER");
  const auto spans = testsupport::spans_of(backend.requests());
  ASSERT_EQ(spans.size(), 2u);
  for (const auto& span : spans) {
    const std::string id = span["spanId"];
    EXPECT_EQ(id.size(), 16u);
    EXPECT_NE(console.find(" span " + id), std::string::npos) << id << "\n" << console;
  }
}

// Units of work: a put backed out leaves its put span and no get span; a
// message backed out twice and then consumed gives three get spans in the
// sender's trace, each with its own id, the redeliveries marked.
TEST_F(HalyardExport, UnitsOfWorkGiveOneSpanPerDeliveryEachWithItsOwnId) {
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  {
    auto sender = qmgr_.connect();
    auto receiver = qmgr_.connect();
    MqApp producer(*sender), consumer(*receiver);
    const MQHOBJ out = producer.open_queue("APP.Q", MQOO_OUTPUT);
    ASSERT_EQ(producer.put_under_syncpoint(out, "never sent").comp_code, MQCC_OK);
    producer.back_out();
    ASSERT_EQ(producer.put(out, "order").comp_code, MQCC_OK);
    const MQHOBJ in = consumer.open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF);
    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto got = consumer.get(in, receiver->create_message_handle(), 4096, MQGMO_SYNCPOINT);
      ASSERT_EQ(got.data, "order");
      if (attempt < 2) consumer.back_out();
    }
    consumer.commit();
    EXPECT_EQ(qmgr_.depth("APP.Q"), 0u);
  }
  wait_for_export();
  const auto spans = testsupport::spans_of(backend.requests());
  std::vector<json> puts, gets;
  for (const auto& span : spans) (span["kind"] == 4 ? puts : gets).push_back(span);
  ASSERT_EQ(puts.size(), 2u);  // the backed-out put's too: it was made
  ASSERT_EQ(gets.size(), 3u);
  std::set<std::string> ids;
  for (const auto& span : spans) ids.insert(span["spanId"].get<std::string>());
  EXPECT_EQ(ids.size(), spans.size());
  const json& order = puts[0]["traceId"] == gets[0]["traceId"] ? puts[0] : puts[1];
  int redelivered = 0;
  for (const auto& get : gets) {
    EXPECT_EQ(get["traceId"], order["traceId"]);
    EXPECT_EQ(get["parentSpanId"], order["spanId"]);
    redelivered += attributes(get["attributes"]).count("messaging.ibmmq.redelivered") > 0 ? 1 : 0;
  }
  EXPECT_EQ(redelivered, 2);
}

// Request and reply through a temporary dynamic reply queue, the server
// replying with its request's message handle: one trace, and the reply's
// spans named by the queue's template, not by the name MQ made for this
// requester.
TEST_F(HalyardExport, ARequestAndItsReplyThroughADynamicQueueAreOneTraceWithStableNames) {
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  const auto config = trace_dir_ / "halyard.yaml";
  // Propagated to the applications' handles, so that the server's reply
  // can continue the request's trace.
  std::ofstream(config) << "exit:\n  destinations: {debug: \"^(APP|AMQ)\\\\.\"}\n";
  setenv("HALYARD_CONFIG", config.c_str(), 1);
  qmgr_.define_model_queue("APP.REPLY.MODEL", MQQDT_TEMPORARY_DYNAMIC);
  std::string reply_queue;
  {
    auto requester = qmgr_.connect();
    auto server = qmgr_.connect();
    MqApp client(*requester), service(*server);
    MQOD model = mqsim::queue_descriptor("APP.REPLY.MODEL");
    mqsim::fill_blank_padded(model.DynamicQName, "AMQ.*");
    const MQHOBJ replies = client.open(model, MQOO_INPUT_EXCLUSIVE);
    reply_queue = mqsim::field_text(model.ObjectName);

    MQMD request = mqsim::message_descriptor();
    request.MsgType = MQMT_REQUEST;
    mqsim::fill_blank_padded(request.ReplyToQ, reply_queue);
    MQPMO pmo = testsupport::put_options();
    MQLONG cc = 0, rc = 0;
    requester->MQPUT(client.open_queue("APP.Q", MQOO_OUTPUT), &request, &pmo, 6,
                     const_cast<char*>("quote?"), &cc, &rc);
    ASSERT_EQ(cc, MQCC_OK);

    const MQHMSG got = server->create_message_handle();
    const auto received = service.get(service.open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF), got);
    ASSERT_EQ(received.outcome.comp_code, MQCC_OK);
    MQMD reply = mqsim::message_descriptor();
    reply.MsgType = MQMT_REPLY;
    std::memcpy(reply.CorrelId, received.md.MsgId, 24);
    MQPMO reply_options = testsupport::put_options(got);
    reply_options.NewMsgHandle = server->create_message_handle();
    reply_options.Action = MQACTP_REPLY;
    server->MQPUT(service.open_queue(mqsim::field_text(received.md.ReplyToQ), MQOO_OUTPUT), &reply,
                  &reply_options, 2, const_cast<char*>("42"), &cc, &rc);
    ASSERT_EQ(cc, MQCC_OK) << rc;
    ASSERT_EQ(client.get(replies, requester->create_message_handle()).data, "42");
  }
  EXPECT_FALSE(qmgr_.queue_exists(reply_queue));
  wait_for_export();
  unsetenv("HALYARD_CONFIG");

  const auto spans = spans_of(backend.requests());
  ASSERT_EQ(spans.size(), 4u);
  std::vector<std::string> names;
  for (const auto& span : spans) {
    names.push_back(span["name"]);
    EXPECT_EQ(span["traceId"], spans[0]["traceId"]) << span["name"];
    const auto a = attributes(span["attributes"]);
    if (a.at("messaging.destination.name") == "APP.Q") {
      EXPECT_EQ(a.count("messaging.destination.temporary"), 0u);
      continue;
    }
    EXPECT_EQ(a.at("messaging.destination.name"), reply_queue);
    EXPECT_EQ(a.at("messaging.destination.template"), "AMQ.*");
    EXPECT_EQ(a.at("messaging.destination.temporary"), "true");
  }
  EXPECT_THAT(names,
              testing::UnorderedElementsAre("PUT APP.Q", "GET APP.Q", "PUT AMQ.*", "GET AMQ.*"));
}

TEST_F(HalyardExport, SwitchedOffNothingIsTracedOrExported) {
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  setenv("OTEL_SDK_DISABLED", "true", 1);
  put_and_get();
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_THAT(halyard_log(), testing::HasSubstr("tracing is switched off (OTEL_SDK_DISABLED)"));
}

TEST_F(HalyardExport, AFailedPutIsAnErrorSpan) {
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  {
    auto connection = qmgr_.connect();
    MqApp app(*connection);
    const MQHOBJ input_only = app.open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF);
    EXPECT_EQ(app.put(input_only, "refused").comp_code, MQCC_FAILED);
  }
  wait_for_export();
  const auto spans = testsupport::spans_of(backend.requests());
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0]["status"]["code"], 2);
  EXPECT_THAT(spans[0]["status"]["message"].get<std::string>(),
              testing::HasSubstr("reason '2039' ('MQRC_NOT_OPEN_FOR_OUTPUT')"));
}

TEST_F(HalyardExport, WithoutAnEndpointSpansGoToTheOtlpFile) {
  unsetenv("OTEL_EXPORTER_OTLP_ENDPOINT");
  put_and_get();
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator(trace_dir_)) {
    if (entry.path().extension() != ".jsonl") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(std::filesystem::status(entry.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  ASSERT_FALSE(lines.empty());
  const auto spans = spans_of(lines);
  EXPECT_EQ(spans.size(), 2u);
}

// Real traffic through the exit, read back by OpenTelemetry JavaScript's
// own OTLP codec, in each encoding an intake may ask for.
TEST_F(HalyardExport, AnIndependentDecoderReadsWhatTheExitsTrafficSent) {
  struct Case {
    const char* protocol;
    const char* compression;
  };
  for (const Case c : {Case{"http/protobuf", "gzip"}, Case{"http/json", "none"}}) {
    SCOPED_TRACE(c.protocol);
    testsupport::OtlpReceiver backend;
    setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
    setenv("OTEL_EXPORTER_OTLP_PROTOCOL", c.protocol, 1);
    setenv("OTEL_EXPORTER_OTLP_COMPRESSION", c.compression, 1);
    testsupport::InstalledExit installed{testsupport::kHalyardPath};  // a fresh agent
    mqsim::QueueManager qmgr{"QM1"};
    qmgr.add_api_exit({"corvane", installed.module_path(), "EntryPoint", ""});
    qmgr.define_queue("APP.Q");
    {
      auto connection = qmgr.connect();
      MqApp app(*connection);
      app.put(app.open_queue("APP.Q", MQOO_OUTPUT), "hello");
      app.get(app.open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF));
    }
    testsupport::wait_for_export(installed.agent_path());

    std::vector<testsupport::OtlpBody> bodies;
    for (const auto& request : backend.requests()) {
      EXPECT_EQ(request.content_encoding, std::string(c.compression) == "gzip" ? "gzip" : "");
      bodies.push_back({request.body, std::string(c.protocol) == "http/json"});
    }
    const auto decoded = testsupport::decode_with_node(bodies);
    ASSERT_EQ(decoded.failure, "");
    std::size_t spans = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      EXPECT_EQ(decoded.requests[i], testsupport::as_sent(bodies[i]));
      spans += decoded.requests[i]["resourceSpans"][0]["scopeSpans"][0]["spans"].size();
    }
    EXPECT_EQ(spans, 2u);
  }
}

TEST_F(HalyardExport, AChildProcessAfterForkExportsItsOwnSpans) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtimes lock up or refuse in a child forked while other
  // threads run; the plain build runs this test.
  GTEST_SKIP() << "fork with running threads is not supported by the sanitizer runtime";
#endif
  testsupport::OtlpReceiver backend;
  setenv("OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint().c_str(), 1);
  // Metrics readable as they come.
  setenv("OTEL_EXPORTER_OTLP_METRICS_PROTOCOL", "http/json", 1);
  qmgr_.define_queue("CHILD.Q");
  auto parent = qmgr_.connect();  // the agent starts in the parent
  unsetenv("OTEL_EXPORTER_OTLP_METRICS_PROTOCOL");
  MqApp(*parent).put(MqApp(*parent).open_queue("APP.Q", MQOO_OUTPUT), "from parent");
  // Exported, so measured, before the fork.
  wait_for_export();

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 1;
    try {
      auto connection = qmgr_.connect();
      MqApp app(*connection);
      app.put(app.open_queue("CHILD.Q", MQOO_OUTPUT), "from child");
      connection.reset();
      status = testsupport::wait_for_export(installed_.agent_path()) == 0 ? 0 : 1;
    } catch (...) {
    }
    // As a child process ends: halyard sends its metrics once more then.
    std::exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  parent.reset();
  wait_for_export();

  // Each span carries the resource of the process that made it.
  std::map<std::string, std::pair<std::string, std::string>> process_of;  // name -> pid, instance
  for (const auto& request : backend.requests()) {
    json resource;
    for (const auto& span : testsupport::spans_of({request}, &resource)) {
      const auto r = attributes(resource["attributes"]);
      process_of[span["name"]] = {r.at("process.pid"), r.at("service.instance.id")};
    }
  }
  ASSERT_EQ(process_of.size(), 2u);
  EXPECT_EQ(process_of.at("PUT APP.Q").first, std::to_string(getpid()));
  EXPECT_EQ(process_of.at("PUT CHILD.Q").first, std::to_string(child));
  EXPECT_NE(process_of.at("PUT APP.Q").second, process_of.at("PUT CHILD.Q").second);

  // The child's metrics count its own put only, not what the parent had
  // measured before it forked.
  std::set<std::string> child_destinations;
  for (const auto& request : backend.requests()) {
    if (request.path != "/v1/metrics") continue;
    const json body = json::parse(request.body);
    for (const auto& resource : body["resourceMetrics"]) {
      if (attributes(resource["resource"]["attributes"]).at("process.pid") !=
          std::to_string(child)) {
        continue;
      }

      for (const auto& metric : resource["scopeMetrics"][0]["metrics"]) {
        if (metric["name"] != "messaging.client.sent.messages") continue;
        for (const auto& point : metric["sum"]["dataPoints"]) {
          child_destinations.insert(attributes(point["attributes"])["messaging.destination.name"]);
        }
      }
    }
  }
  EXPECT_EQ(child_destinations, std::set<std::string>{"CHILD.Q"});
}

}  // namespace
