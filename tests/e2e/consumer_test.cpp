// Messages delivered to consumer functions (MQCB and MQCTL).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exit_fixture.h"
#include "mq_app.h"

namespace {

using testsupport::MqApp;

std::mutex g_mutex;
std::condition_variable g_consumed_changed;
std::vector<std::string> g_consumed;
std::vector<MQLONG> g_call_types;
std::vector<std::thread::id> g_threads;

// The consumer's CallbackArea: MQCTL MQOP_STOP on its connection once it
// has been given stop_after messages, removed or not (never when 0), so
// that MQOP_START_WAIT comes back, as IBM documents, when a consumer stops
// the consumers.
struct StopAfter {
  mqsim::Connection* connection;
  std::size_t stop_after;
  std::size_t given = 0;
};

void consumer(MQHCONN, PMQVOID, PMQVOID, PMQVOID buffer, PMQCBC context) {
  std::lock_guard lock(g_mutex);
  g_call_types.push_back(context->CallType);
  g_threads.push_back(std::this_thread::get_id());
  if (context->CallType == MQCBCT_MSG_REMOVED) {
    g_consumed.emplace_back(static_cast<const char*>(buffer),
                            static_cast<std::size_t>(context->DataLength));
    g_consumed_changed.notify_all();
  }
  if (context->CallType == MQCBCT_MSG_REMOVED || context->CallType == MQCBCT_MSG_NOT_REMOVED) {
    auto* stop = static_cast<StopAfter*>(context->CallbackArea);
    if (stop != nullptr && ++stop->given == stop->stop_after) {
      MQCTLO ctlo = mqsim::control_options();
      testsupport::Outcome o;
      stop->connection->MQCTL(MQOP_STOP, &ctlo, &o.comp_code, &o.reason);
      EXPECT_EQ(o.comp_code, MQCC_OK);
    }
  }
}

MQCBD consumer_descriptor(MQLONG options, StopAfter* stop = nullptr) {
  MQCBD cbd = mqsim::callback_descriptor(&consumer, options);
  cbd.CallbackArea = stop;
  return cbd;
}

// Registers the consumer on the handle and runs the connection's
// consumers until one of them stops them (MQOP_START_WAIT).
void run_consumer(mqsim::Connection& connection, MQCBD& cbd, MQHOBJ in, MQMD* md, MQGMO& gmo) {
  testsupport::Outcome o;
  connection.MQCB(MQOP_REGISTER, &cbd, in, md, &gmo, &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);
  MQCTLO ctlo = mqsim::control_options();
  connection.MQCTL(MQOP_START_WAIT, &ctlo, &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);
}

class ConsumerFunctions : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    qmgr_.define_queue("EVENTS");
    g_consumed.clear();
    g_call_types.clear();
    g_threads.clear();
  }
};

TEST_F(ConsumerFunctions, DeliveredMessagesAreTracedBeforeTheConsumerRuns) {
  // At debug level, where the agent keeps the skip lines.
  agent().edit_script([](recording::Script& s) { s.log_level = 0; });
  auto producer_connection = qmgr_.connect();
  auto consumer_connection = qmgr_.connect();
  MqApp producer(*producer_connection), app(*consumer_connection);
  const MQHOBJ out = producer.open_queue("EVENTS", MQOO_OUTPUT);
  producer.put(out, "first");
  producer.put(out, "second");

  const MQHOBJ in = app.open_queue("EVENTS", MQOO_INPUT_AS_Q_DEF);
  StopAfter stop{consumer_connection.get(), 2};
  MQCBD cbd = consumer_descriptor(MQCBDO_START_CALL | MQCBDO_STOP_CALL, &stop);
  MQMD md = testsupport::message_descriptor("        ");
  MQGMO gmo = testsupport::get_options();
  ASSERT_NO_FATAL_FAILURE(run_consumer(*consumer_connection, cbd, in, &md, gmo));

  EXPECT_THAT(g_consumed, testing::ElementsAre("first", "second"));
  EXPECT_THAT(g_call_types, testing::ElementsAre(MQCBCT_START_CALL, MQCBCT_MSG_REMOVED,
                                                 MQCBCT_MSG_REMOVED, MQCBCT_STOP_CALL));
  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 4u);  // two puts, two deliveries
  for (std::size_t delivery : {2u, 3u}) {
    const auto& get = *spans[delivery].request;
    EXPECT_EQ(get.kind, 4);
    EXPECT_EQ(get.name, "GET EVENTS");
    EXPECT_EQ(get.parentSpanId, spans[delivery - 2].request->spanId);
    const auto tags = nlohmann::json::parse(*get.tags);
    EXPECT_EQ(tags["sdk.custom.tags"]["generalCompCode"], "0");
    EXPECT_EQ(tags["sdk.custom.tags"]["generalReasonCode"], "0");
    // A delivery, not an MQGET: the agent makes it a "process" span.
    EXPECT_EQ(tags["ibm-mq"]["delivery"], "callback");
  }
  const auto log = agent().log_texts();
  EXPECT_THAT(log, testing::Contains(
                       "  CallbackBefore: Call type is 1, not MQCBCT_MSG_REMOVED. Skip tracing"));
  EXPECT_THAT(log, testing::Contains(
                       "  CallbackBefore: Call type is 2, not MQCBCT_MSG_REMOVED. Skip tracing"));
}

// A consumer function's delivery span goes to the agent when the function
// returns, with that moment: here it works 40 ms, puts a reply and gets a
// message of its own meanwhile, and the delivery span still names its
// queue and comes after the spans made inside it.
struct Worker {
  mqsim::Connection* connection;
  MQHOBJ replies;
  MQHOBJ side;
  std::int64_t returned_micros = 0;
};

void working_consumer(MQHCONN, PMQVOID, PMQVOID, PMQVOID, PMQCBC context) {
  if (context->CallType != MQCBCT_MSG_REMOVED) return;
  auto* worker = static_cast<Worker*>(context->CallbackArea);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  MqApp app(*worker->connection);
  app.put(worker->replies, "reply");
  app.get(worker->side);
  MQCTLO ctlo = mqsim::control_options();
  testsupport::Outcome o;
  worker->connection->MQCTL(MQOP_STOP, &ctlo, &o.comp_code, &o.reason);
  worker->returned_micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
}

TEST_F(ConsumerFunctions, ADeliverySpanGoesWhenItsFunctionReturnsWithThatMoment) {
  agent();
  qmgr_.define_queue("REPLIES");
  qmgr_.define_queue("SIDE");
  auto producer_connection = qmgr_.connect();
  auto consumer_connection = qmgr_.connect();
  MqApp producer(*producer_connection), app(*consumer_connection);
  producer.put(producer.open_queue("EVENTS", MQOO_OUTPUT), "work");
  producer.put(producer.open_queue("SIDE", MQOO_OUTPUT), "aside");

  Worker worker{consumer_connection.get(), app.open_queue("REPLIES", MQOO_OUTPUT),
                app.open_queue("SIDE", MQOO_INPUT_AS_Q_DEF)};
  const MQHOBJ in = app.open_queue("EVENTS", MQOO_INPUT_AS_Q_DEF);
  MQCBD cbd = mqsim::callback_descriptor(&working_consumer, MQCBDO_NONE);
  cbd.CallbackArea = &worker;
  MQMD md = testsupport::message_descriptor("        ");
  MQGMO gmo = testsupport::get_options();
  ASSERT_NO_FATAL_FAILURE(run_consumer(*consumer_connection, cbd, in, &md, gmo));

  const auto spans = agent().calls_of("i_alloc_span");
  std::vector<std::string> names;
  for (const auto& span : spans) names.push_back(*span.request->name);
  ASSERT_THAT(names, testing::ElementsAre("PUT EVENTS", "PUT SIDE", "PUT REPLIES", "GET SIDE",
                                          "GET EVENTS"));
  const auto& delivery = *spans[4].request;
  EXPECT_EQ(delivery.parentSpanId, spans[0].request->spanId);
  EXPECT_EQ(nlohmann::json::parse(*delivery.tags)["ibm-mq"]["queue"], "EVENTS");
  EXPECT_EQ(delivery.endpointId, "EVENTS-QM1-agent-host");
  EXPECT_EQ(delivery.callStartTime, 0);  // MQ got it, not the application
  EXPECT_GE(delivery.processEndTime - delivery.endTime, 40000);
  EXPECT_LE(delivery.processEndTime, worker.returned_micros + 1000);
  EXPECT_GT(spans[3].request->callStartTime, 0);  // the function's own MQGET
}

// A message from a producer that only set a W3C traceparent (not traced by
// this exit: a client application here) is consumed with a span in the
// producer's trace.
TEST_F(ConsumerFunctions, ADeliveryJoinsTheTraceOfAProducerThatOnlySetATraceparent) {
  const std::string trace = "4bf92f3577b34da6a3ce929d0e0e4736", parent = "00f067aa0ba902b7";
  agent();
  qmgr_.set_exit_host(mqsim::ExitHost::kClient);
  auto producer_connection = qmgr_.connect();
  qmgr_.set_exit_host(mqsim::ExitHost::kQueueManager);
  auto consumer_connection = qmgr_.connect();
  MqApp producer(*producer_connection), app(*consumer_connection);
  const MQHMSG message = producer_connection->create_message_handle();
  producer_connection->set_property(
      message, mqsim::string_property("traceparent", "00-" + trace + "-" + parent + "-01"));
  producer.put(producer.open_queue("EVENTS", MQOO_OUTPUT), "joined", nullptr, message);

  const MQHOBJ in = app.open_queue("EVENTS", MQOO_INPUT_AS_Q_DEF);
  StopAfter stop{consumer_connection.get(), 1};
  MQCBD cbd = consumer_descriptor(MQCBDO_NONE, &stop);
  MQGMO gmo = testsupport::get_options(consumer_connection->create_message_handle());
  ASSERT_NO_FATAL_FAILURE(run_consumer(*consumer_connection, cbd, in, nullptr, gmo));

  EXPECT_THAT(g_consumed, testing::ElementsAre("joined"));
  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 1u);
  const auto& delivery = *spans[0].request;
  EXPECT_EQ(delivery.traceId, trace);
  EXPECT_EQ(delivery.parentSpanId, parent);
  EXPECT_EQ(nlohmann::json::parse(*delivery.tags)["ibm-mq"]["delivery"], "callback");
}

TEST_F(ConsumerFunctions, MqStartDeliversOnItsOwnThreadIntoAMessageHandleAndIsTraced) {
  agent();
  auto producer_connection = qmgr_.connect();
  auto consumer_connection = qmgr_.connect();
  MqApp producer(*producer_connection), app(*consumer_connection);
  const MQHOBJ in = app.open_queue("EVENTS", MQOO_INPUT_AS_Q_DEF);
  // No MQMD: MQ's default; the properties into a message handle.
  MQCBD cbd = consumer_descriptor(MQCBDO_NONE);
  const MQHMSG properties = consumer_connection->create_message_handle();
  MQGMO gmo = testsupport::get_options(properties);
  testsupport::Outcome o;
  consumer_connection->MQCB(MQOP_REGISTER, &cbd, in, nullptr, &gmo, &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);
  MQCTLO ctlo = mqsim::control_options();
  consumer_connection->MQCTL(MQOP_START, &ctlo, &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);

  const MQHMSG order = producer_connection->create_message_handle();
  producer_connection->set_property(order, mqsim::string_property("order", "42"));
  const MQHOBJ out = producer.open_queue("EVENTS", MQOO_OUTPUT);
  producer.put(out, "first", nullptr, order);
  producer.put(out, "second", nullptr, order);
  {
    std::unique_lock lock(g_mutex);
    g_consumed_changed.wait(lock, [] { return g_consumed.size() == 2; });
  }
  consumer_connection->MQCTL(MQOP_STOP, &ctlo, &o.comp_code, &o.reason);

  EXPECT_THAT(g_consumed, testing::ElementsAre("first", "second"));
  for (const auto& id : g_threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_THAT(consumer_connection->properties(properties),
              testing::ElementsAre(mqsim::string_property("order", "42")));
  // The deliveries run beside the puts: count, do not order.
  std::vector<std::string> names;
  for (const auto& span : agent().calls_of("i_alloc_span")) names.push_back(*span.request->name);
  EXPECT_THAT(
      names, testing::UnorderedElementsAre("PUT EVENTS", "PUT EVENTS", "GET EVENTS", "GET EVENTS"));
}

// A delivery that leaves the message on the queue (a browsing consumer, or
// one too long for the consumer's MaxMsgLength) is no get: the exit traces
// none of them.
TEST_F(ConsumerFunctions, DeliveriesThatLeaveTheMessageAreNotTraced) {
  agent().edit_script([](recording::Script& s) { s.log_level = 0; });
  const struct {
    const char* what;
    MQLONG open_options;
    MQLONG gmo_options;
    MQLONG max_length;
  } cases[] = {
      {"browsing", MQOO_BROWSE, MQGMO_BROWSE_FIRST, MQCBD_FULL_MSG_LENGTH},
      {"too long, not accepted", MQOO_INPUT_AS_Q_DEF, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto connection = qmgr_.connect();
    MqApp app(*connection);
    const MQHOBJ in = app.open_queue("EVENTS", MQOO_OUTPUT | c.open_options);
    app.put(in, "stays");
    const std::size_t spans_before = agent().calls_of("i_alloc_span").size();
    StopAfter stop{connection.get(), 1};
    MQCBD cbd = consumer_descriptor(MQCBDO_NONE, &stop);
    cbd.MaxMsgLength = c.max_length;
    MQGMO gmo = testsupport::get_options();
    gmo.Options |= c.gmo_options;
    testsupport::Outcome o;
    connection->MQCB(MQOP_REGISTER, &cbd, in, nullptr, &gmo, &o.comp_code, &o.reason);
    ASSERT_EQ(o.comp_code, MQCC_OK);
    ASSERT_EQ(qmgr_.depth("EVENTS"), 1u);  // what the consumer stops on
    MQCTLO ctlo = mqsim::control_options();
    connection->MQCTL(MQOP_START_WAIT, &ctlo, &o.comp_code, &o.reason);
    ASSERT_EQ(o.comp_code, MQCC_OK);
    EXPECT_EQ(stop.given, 1u);
    EXPECT_EQ(qmgr_.depth("EVENTS"), 1u);
    EXPECT_EQ(agent().calls_of("i_alloc_span").size(), spans_before);
    EXPECT_THAT(agent().log_texts(),
                testing::Contains("  CallbackBefore: Call type is 7, not MQCBCT_MSG_REMOVED. "
                                  "Skip tracing"));
    const MQHOBJ drain = app.open_queue("EVENTS", MQOO_INPUT_AS_Q_DEF);
    while (app.get(drain).outcome.comp_code == MQCC_OK) {
    }
  }
}

}  // namespace
