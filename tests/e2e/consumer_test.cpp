// Messages delivered to consumer functions (MQCB and MQCTL).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "exit_fixture.h"
#include "mq_app.h"

namespace {

using testsupport::MqApp;

std::vector<std::string> g_consumed;
std::vector<MQLONG> g_call_types;

void consumer(MQHCONN, PMQVOID, PMQVOID, PMQVOID buffer, PMQCBC context) {
  g_call_types.push_back(context->CallType);
  if (context->CallType == MQCBCT_MSG_REMOVED) {
    g_consumed.emplace_back(static_cast<const char*>(buffer),
                            static_cast<std::size_t>(context->DataLength));
  }
}

class ConsumerFunctions : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    qmgr_.define_queue("EVENTS");
    g_consumed.clear();
    g_call_types.clear();
  }
};

TEST_F(ConsumerFunctions, DeliveredMessagesAreTracedBeforeTheConsumerRuns) {
  agent();
  auto producer_connection = qmgr_.connect();
  auto consumer_connection = qmgr_.connect();
  MqApp producer(*producer_connection), app(*consumer_connection);
  const MQHOBJ out = producer.open_queue("EVENTS", MQOO_OUTPUT);
  producer.put(out, "first");
  producer.put(out, "second");

  const MQHOBJ in = app.open_queue("EVENTS", MQOO_INPUT_AS_Q_DEF);
  MQCBD cbd{};
  std::memcpy(cbd.StrucId, "CBD ", 4);
  cbd.Version = 1;
  cbd.CallbackType = MQCBT_MESSAGE_CONSUMER;
  cbd.Options = MQCBDO_START_CALL | MQCBDO_STOP_CALL;
  cbd.CallbackFunction = &consumer;
  MQMD md = testsupport::message_descriptor("        ");
  MQGMO gmo = testsupport::get_options();
  testsupport::Outcome o;
  consumer_connection->MQCB(MQOP_REGISTER, &cbd, in, &md, &gmo, &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);
  MQCTLO ctlo{};
  std::memcpy(ctlo.StrucId, "CTLO", 4);
  consumer_connection->MQCTL(MQOP_START_WAIT, &ctlo, &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);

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
  }
  const auto log = agent().log_texts();
  EXPECT_THAT(log, testing::Contains(
                       "  CallbackBefore: Call type is 1, not MQCBCT_MSG_REMOVED. Skip tracing"));
  EXPECT_THAT(log, testing::Contains(
                       "  CallbackBefore: Call type is 2, not MQCBCT_MSG_REMOVED. Skip tracing"));
}

}  // namespace
