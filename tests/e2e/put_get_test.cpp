// Messages put by one connection and got by another, through the built
// exit loaded into the stand-in queue manager: the get span links to the
// put span.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "exit_fixture.h"
#include "mq_app.h"

namespace {

using testsupport::MqApp;

class PutAndGet : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    qmgr_.define_queue("APP.ORDERS");
    agent();
  }

  // A producer the exit does not trace (a client application, whose
  // client library runs no exit properties), and a traced consumer.
  struct ForeignProducer {
    std::unique_ptr<mqsim::Connection> sender, receiver;
  };
  ForeignProducer foreign_producer() {
    qmgr_.set_exit_host(mqsim::ExitHost::kClient);
    auto sender = qmgr_.connect();
    qmgr_.set_exit_host(mqsim::ExitHost::kQueueManager);
    return {std::move(sender), qmgr_.connect()};
  }
};

TEST_F(PutAndGet, TheGetSpanContinuesTheSendersTrace) {
  auto sender = qmgr_.connect();
  auto receiver = qmgr_.connect();
  MqApp producer(*sender), consumer(*receiver);
  const MQHOBJ out = producer.open_queue("APP.ORDERS", MQOO_OUTPUT);
  ASSERT_EQ(producer.put(out, "order 42").comp_code, MQCC_OK);
  const MQHOBJ in = consumer.open_queue("APP.ORDERS", MQOO_INPUT_AS_Q_DEF);
  const auto received = consumer.get(in);
  ASSERT_EQ(received.outcome.comp_code, MQCC_OK);
  EXPECT_EQ(received.data, "order 42");

  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 2u);
  const auto& put = *spans[0].request;
  const auto& get = *spans[1].request;
  EXPECT_EQ(put.kind, 3);
  EXPECT_EQ(put.name, "PUT APP.ORDERS");
  EXPECT_EQ(get.kind, 4);
  EXPECT_EQ(get.name, "GET APP.ORDERS");
  EXPECT_EQ(get.traceId, put.traceId);
  EXPECT_EQ(get.parentSpanId, put.spanId);
  EXPECT_EQ(get.startTime, put.startTime);
  EXPECT_GE(get.endTime, put.endTime);
  // The span id the sender set aside for the receiver.
  const auto contexts = agent().calls_of("i_alloc_spanctx");
  ASSERT_EQ(contexts.size(), 2u);
  EXPECT_EQ(contexts[1].request->name, "GET");
  EXPECT_EQ(contexts[1].request->parentSpanId, put.spanId);
  ASSERT_TRUE(get.spanId.has_value());
  EXPECT_NE(get.spanId, put.spanId);
  EXPECT_EQ(get.endpointId, "APP.ORDERS-QM1-agent-host");
  // The exit knows how long its documents are, and says so.
  EXPECT_EQ(put.tagsLength, put.tags->size());
  EXPECT_EQ(get.tagsLength, get.tags->size());
  // MQGET received it: no consumer function's delivery.
  EXPECT_FALSE(nlohmann::json::parse(*get.tags)["ibm-mq"].contains("delivery"));
}

// The get span runs from the put; MQGET's own start goes beside it, for
// the agent to time the call: here a call that waited for its message.
// The put span and a get that found nothing carry none.
TEST_F(PutAndGet, AGetCarriesTheStartOfItsMqgetCall) {
  auto sender = qmgr_.connect();
  auto receiver = qmgr_.connect();
  MqApp producer(*sender), consumer(*receiver);
  const MQHOBJ out = producer.open_queue("APP.ORDERS", MQOO_OUTPUT);
  const MQHOBJ in = consumer.open_queue("APP.ORDERS", MQOO_INPUT_AS_Q_DEF);
  EXPECT_EQ(consumer.get(in).outcome.reason, MQRC_NO_MSG_AVAILABLE);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    producer.put(out, "order 43");
  });
  const auto before = std::chrono::system_clock::now();
  testsupport::Received received;
  received.md = testsupport::message_descriptor("        ");
  received.gmo = testsupport::get_options();
  received.gmo.Options = (received.gmo.Options & ~MQGMO_NO_WAIT) | MQGMO_WAIT;
  received.gmo.WaitInterval = 5000;
  char buffer[64];
  receiver->MQGET(in, &received.md, &received.gmo, sizeof buffer, buffer, &received.data_length,
                  &received.outcome.comp_code, &received.outcome.reason);
  later.join();
  ASSERT_EQ(received.outcome.comp_code, MQCC_OK);

  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 2u);
  const auto& put = *spans[0].request;
  const auto& get = *spans[1].request;
  EXPECT_EQ(put.callStartTime, 0);
  const auto called =
      std::chrono::duration_cast<std::chrono::microseconds>(before.time_since_epoch()).count();
  EXPECT_GE(get.callStartTime, called - 1000);
  EXPECT_LE(get.callStartTime, put.startTime);  // called before the message was put
  EXPECT_GE(get.endTime - get.callStartTime, 55000);
  EXPECT_EQ(get.processEndTime, 0);
}

// A producer that only sets a W3C traceparent (instrumented by OpenTelemetry,
// not by this exit): the get joins its trace as a child of its span, with
// its own span id from the agent. Here the producer is a client application,
// which the exit does not trace.
TEST_F(PutAndGet, AGetJoinsTheTraceOfAProducerThatOnlySetATraceparent) {
  const std::string trace = "4bf92f3577b34da6a3ce929d0e0e4736", parent = "00f067aa0ba902b7";
  auto [sender, receiver] = foreign_producer();
  MqApp producer(*sender), consumer(*receiver);
  const MQHOBJ out = producer.open_queue("APP.ORDERS", MQOO_OUTPUT);
  for (const std::string& traceparent : {"00-" + trace + "-" + parent + "-01",
                                         "00-" + trace + "-" + parent + "-01-x", std::string()}) {
    const MQHMSG message = sender->create_message_handle();
    if (!traceparent.empty()) {
      sender->set_property(message, mqsim::string_property("traceparent", traceparent));
    }
    ASSERT_EQ(producer.put(out, "order", nullptr, message).comp_code, MQCC_OK);
  }
  EXPECT_EQ(agent().count("i_alloc_span"), 0u);  // the producer is not traced

  const MQHOBJ in = consumer.open_queue("APP.ORDERS", MQOO_INPUT_AS_Q_DEF);
  for (int i = 0; i < 3; ++i) {
    const MQHMSG properties = receiver->create_message_handle();
    ASSERT_EQ(consumer.get(in, properties).outcome.comp_code, MQCC_OK);
  }
  // Only the valid traceparent is joined; the others leave no span.
  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 1u);
  const auto& get = *spans[0].request;
  EXPECT_EQ(get.kind, 4);
  EXPECT_EQ(get.name, "GET APP.ORDERS");
  EXPECT_EQ(get.traceId, trace);
  EXPECT_EQ(get.parentSpanId, parent);
  const auto contexts = agent().calls_of("i_alloc_spanctx");
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(contexts[0].request->traceId, trace);
  EXPECT_EQ(contexts[0].request->parentSpanId, parent);
  EXPECT_EQ(contexts[0].request->sampled, "1");
  ASSERT_TRUE(get.spanId.has_value());
  EXPECT_NE(get.spanId, parent);
}

// W3C trace flags are a bit field: the get that joins a producer's trace
// reads the sampled bit, whatever the other bits say.
TEST_F(PutAndGet, AJoinedTraceIsSampledByTheLowestBitOfItsFlags) {
  const std::string trace = "4bf92f3577b34da6a3ce929d0e0e4736", parent = "00f067aa0ba902b7";
  const struct {
    const char* flags;
    const char* sampled;
  } cases[] = {{"00", "0"}, {"01", "1"}, {"02", "0"}, {"03", "1"}, {"0f", "1"}};
  auto [sender, receiver] = foreign_producer();
  MqApp producer(*sender), consumer(*receiver);
  const MQHOBJ out = producer.open_queue("APP.ORDERS", MQOO_OUTPUT);
  const MQHOBJ in = consumer.open_queue("APP.ORDERS", MQOO_INPUT_AS_Q_DEF);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const MQHMSG message = sender->create_message_handle();
    sender->set_property(message, mqsim::string_property(
                                      "traceparent", "00-" + trace + "-" + parent + "-" + c.flags));
    ASSERT_EQ(producer.put(out, "order", nullptr, message).comp_code, MQCC_OK);
    ASSERT_EQ(consumer.get(in, receiver->create_message_handle()).outcome.comp_code, MQCC_OK);
    const auto contexts = agent().calls_of("i_alloc_spanctx");
    ASSERT_FALSE(contexts.empty());
    EXPECT_EQ(contexts.back().request->sampled, c.sampled);
  }
}

// One span id, one span. The id the sender set aside belongs to the get
// that takes the message; a browse reports no span (the message stays for
// its consumer); a get that leaves the message on the queue, too long for
// its buffer, has a span of its own whose id the agent chooses. Every get
// span is in the sender's trace, under its put.
TEST_F(PutAndGet, EachGetSpanHasAnIdOfItsOwn) {
  struct Step {
    MQLONG options;
    MQLONG buffer;
    bool back_out = false;  // MQBACK after it
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::size_t spans;
    bool exit_handle_filled_on_2080 = true;
  } cases[] = {
      {"a get", {{0, 4096}}, 1},
      {"a browse, then the get", {{MQGMO_BROWSE_FIRST, 4096}, {0, 4096}}, 1},
      {"two browses, then the get",
       {{MQGMO_BROWSE_FIRST, 4096}, {MQGMO_BROWSE_FIRST, 2}, {0, 4096}},
       1},
      {"a truncated get that leaves it, then the get", {{0, 2}, {0, 4096}}, 2},
      // Whether MQ fills the exit's handle on such a get is not documented;
      // left empty, the exit sees no context there and reports no span.
      {"the same, the exit's handle left empty on 2080", {{0, 2}, {0, 4096}}, 1, false},
      {"a truncated get that takes it", {{MQGMO_ACCEPT_TRUNCATED_MSG, 2}}, 1},
      {"got and backed out twice, then got for good",
       {{MQGMO_SYNCPOINT, 4096, true}, {MQGMO_SYNCPOINT, 4096, true}, {MQGMO_SYNCPOINT, 4096}},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent().reset();
    qmgr_.set_exit_handle_filled_on_truncated_failure(c.exit_handle_filled_on_2080);
    auto sender = qmgr_.connect();
    auto receiver = qmgr_.connect();
    MqApp producer(*sender), consumer(*receiver);
    ASSERT_EQ(producer.put(producer.open_queue("APP.ORDERS", MQOO_OUTPUT), "order 1").comp_code,
              MQCC_OK);
    const MQHOBJ in = consumer.open_queue("APP.ORDERS", MQOO_INPUT_AS_Q_DEF | MQOO_BROWSE);
    for (const Step& step : c.steps) {
      const auto got =
          consumer.get(in, receiver->create_message_handle(), step.buffer, step.options);
      ASSERT_NE(got.outcome.comp_code, MQCC_FAILED) << got.outcome.reason;
      if (step.back_out) consumer.back_out();
    }
    consumer.commit();
    EXPECT_EQ(qmgr_.depth("APP.ORDERS"), 0u);
    std::vector<std::string> ids;
    std::size_t gets = 0;
    const auto contexts = agent().calls_of("i_alloc_spanctx");
    ASSERT_EQ(contexts.size(), 2u);  // the put's, and the get's set aside
    const auto put = agent().calls_of("i_alloc_span").front().request;
    for (const auto& span : agent().calls_of("i_alloc_span")) {
      if (span.request->kind != 4) continue;
      ++gets;
      EXPECT_EQ(span.request->traceId, put->traceId);
      EXPECT_EQ(span.request->parentSpanId, put->spanId);
      if (span.request->spanId) ids.push_back(*span.request->spanId);
      // A redelivery says so.
      const auto tags = nlohmann::json::parse(*span.request->tags);
      EXPECT_EQ(tags["ibm-mq"].contains("redelivered"),
                tags["sdk.custom.tags"]["MQMDBackoutCount"] != "0");
    }
    EXPECT_EQ(gets, c.spans);
    // Only the get that took the message uses the id set aside; the agent
    // gives every other its own.
    ASSERT_EQ(ids.size(), 1u);
  }
}

// A connection's spans open with the tags of what changes from call to
// call (destination, lengths, outcome): each span shows its own, also
// where the connection's previous spans said otherwise.
TEST_F(PutAndGet, EachSpanShowsItsOwnDestinationLengthsAndOutcome) {
  qmgr_.define_queue("APP.OTHER");
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  const MQHOBJ orders = app.open_queue("APP.ORDERS"), other = app.open_queue("APP.OTHER");
  const MQHOBJ input_only = app.open_queue("APP.OTHER", MQOO_INPUT_AS_Q_DEF);
  app.put(orders, "abc");
  app.put(orders, "abc");
  app.put(orders, "abcdef");
  app.put(other, "abcdef");
  EXPECT_EQ(app.put(input_only, "abcdef").comp_code, MQCC_FAILED);
  app.get(orders);
  app.get(orders);
  app.get(orders, MQHM_NONE, 2, MQGMO_ACCEPT_TRUNCATED_MSG);
  app.get(other);
  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 9u);
  struct Expected {
    std::string queue, buffer_length, data_length, comp_code, reason;
  } const expected[] = {
      {"APP.ORDERS", "3", "", "0", "0"},     {"APP.ORDERS", "3", "", "0", "0"},
      {"APP.ORDERS", "6", "", "0", "0"},     {"APP.OTHER", "6", "", "0", "0"},
      {"APP.OTHER", "6", "", "2", "2039"},   {"APP.ORDERS", "4096", "3", "0", "0"},
      {"APP.ORDERS", "4096", "3", "0", "0"}, {"APP.ORDERS", "2", "6", "1", "2079"},
      {"APP.OTHER", "4096", "6", "0", "0"},
  };
  for (std::size_t i = 0; i < spans.size(); ++i) {
    SCOPED_TRACE(i);
    const auto tags = nlohmann::json::parse(*spans[i].request->tags);
    const auto& e = expected[i];
    EXPECT_EQ(tags["ibm-mq"]["queue"], e.queue);
    EXPECT_EQ(tags["ibm-mq"]["id"], e.queue + "-QM1-agent-host");
    EXPECT_EQ(tags["sdk.custom.tags"]["operationName"], e.queue);
    EXPECT_EQ(tags["sdk.custom.tags"]["generalBufferLength"], e.buffer_length);
    if (!e.data_length.empty()) {
      EXPECT_EQ(tags["sdk.custom.tags"]["generalDataLength"], e.data_length);
    }
    EXPECT_EQ(tags["sdk.custom.tags"]["generalCompCode"], e.comp_code);
    EXPECT_EQ(tags["sdk.custom.tags"]["generalReasonCode"], e.reason);
  }
}

TEST_F(PutAndGet, AFailedGetReportsNothing) {
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  const MQHOBJ in = app.open_queue("APP.ORDERS", MQOO_INPUT_AS_Q_DEF);
  const auto received = app.get(in);
  EXPECT_EQ(received.outcome.comp_code, MQCC_FAILED);
  EXPECT_EQ(received.outcome.reason, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(agent().count("i_alloc_span"), 0u);
}

struct ChildPut {
  char trace_id[64] = {};
  char span_id[64] = {};
  long long start_time = 0;
};

TEST(PutAndGetAcrossProcesses, AGetInAnotherProcessLinksToThePut) {
  const auto data = testsupport::make_temp_directory("corvane-qm-");
  testsupport::InstalledExit installed(testsupport::kRecordingAgentPath);
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t producer = fork();
  ASSERT_GE(producer, 0);
  if (producer == 0) {
    // The producer process: put one message and report its put span.
    close(channel[0]);
    ChildPut sent;
    try {
      mqsim::QueueManager qmgr("QM1", data);
      qmgr.add_api_exit({"corvane", installed.module_path(), "EntryPoint", ""});
      qmgr.define_queue("SHARED.Q");
      auto connection = qmgr.connect();
      MqApp app(*connection);
      const MQHOBJ out = app.open_queue("SHARED.Q", MQOO_OUTPUT);
      app.put(out, "across");
      const auto spans =
          testsupport::recording_agent_at(installed.agent_path()).calls_of("i_alloc_span");
      if (spans.size() == 1) {
        std::snprintf(sent.trace_id, sizeof sent.trace_id, "%s",
                      spans[0].request->traceId.value_or("").c_str());
        std::snprintf(sent.span_id, sizeof sent.span_id, "%s",
                      spans[0].request->spanId.value_or("").c_str());
        sent.start_time = spans[0].request->startTime;
      }
      connection.reset();
    } catch (...) {
    }
    const ssize_t written = write(channel[1], &sent, sizeof sent);
    _exit(written == sizeof sent ? 0 : 1);
  }
  close(channel[1]);
  ChildPut sent;
  ASSERT_EQ(read(channel[0], &sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
  int status = 0;
  waitpid(producer, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_NE(sent.trace_id[0], '\0');

  mqsim::QueueManager qmgr("QM1", data);
  qmgr.add_api_exit({"corvane", installed.module_path(), "EntryPoint", ""});
  auto& agent = testsupport::recording_agent_at(installed.agent_path());
  agent.reset();
  auto connection = qmgr.connect();
  MqApp app(*connection);
  const MQHOBJ in = app.open_queue("SHARED.Q", MQOO_INPUT_AS_Q_DEF);
  const auto received = app.get(in);
  ASSERT_EQ(received.outcome.comp_code, MQCC_OK);
  EXPECT_EQ(received.data, "across");
  const auto spans = agent.calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].request->traceId, std::string(sent.trace_id));
  EXPECT_EQ(spans[0].request->parentSpanId, std::string(sent.span_id));
  EXPECT_EQ(spans[0].request->startTime, sent.start_time);
  connection.reset();
  std::filesystem::remove_all(data);
}

}  // namespace
