// Queue managers linked by a channel: an application on one puts to a
// remote queue, the channel agents move the message, an application on the
// other gets it. The trace links the get to the put; the channel agents
// add no spans of their own and leave the context in the message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "channel.h"
#include "exit_fixture.h"
#include "mq_app.h"

namespace {

using testsupport::MqApp;

class Channels : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    agent();
    qm2_.add_api_exit({"corvane", installed_.module_path(), "EntryPoint", ""});
    qmgr_.define_queue("QM2");  // the transmission queue to QM2
    qmgr_.define_remote_queue("BILLING.Q", "BILLING.Q", "QM2", "QM2");
    qm2_.define_queue("BILLING.Q");
  }

  void handle_supply(bool every_call) {
    for (auto* qmgr : {&qmgr_, &qm2_}) qmgr->set_exit_handle_supplied_every_call(every_call);
  }

  mqsim::QueueManager qm2_{"QM2"};
};

TEST_F(Channels, AMessageKeepsItsTraceFromOneQueueManagerToTheOther) {
  for (const bool every_call : {true, false}) {
    SCOPED_TRACE(every_call ? "MQ supplies the exit's handle at every call"
                            : "MQ keeps what the exit leaves in ExitMsgHandle");
    agent().reset();
    handle_supply(every_call);
    auto producer_connection = qmgr_.connect();
    auto consumer_connection = qm2_.connect(mqsim::served_client("billing"));
    mqsim::Channel channel("QM1.TO.QM2", qmgr_, "QM2", qm2_);
    MqApp producer(*producer_connection), consumer(*consumer_connection);
    const MQHOBJ out = producer.open_queue("BILLING.Q", MQOO_OUTPUT);
    for (const char* body : {"invoice 1", "invoice 2"}) {
      ASSERT_EQ(producer.put(out, body).comp_code, MQCC_OK);
    }
    EXPECT_EQ(channel.transfer(), 2u);
    const MQHOBJ in = consumer.open_queue("BILLING.Q", MQOO_INPUT_AS_Q_DEF);
    for (const char* body : {"invoice 1", "invoice 2"}) {
      const auto got = consumer.get(in);
      ASSERT_EQ(got.outcome.comp_code, MQCC_OK);
      EXPECT_EQ(got.data, body);
    }

    // Two puts and two gets; none from the channel agents.
    const auto spans = agent().calls_of("i_alloc_span");
    ASSERT_EQ(spans.size(), 4u);
    for (int i = 0; i < 2; ++i) {
      const auto& put = *spans[static_cast<std::size_t>(i)].request;
      const auto& get = *spans[static_cast<std::size_t>(2 + i)].request;
      EXPECT_EQ(put.name, "PUT BILLING.Q");
      EXPECT_EQ(get.name, "GET BILLING.Q");
      EXPECT_EQ(get.traceId, put.traceId);
      EXPECT_EQ(get.parentSpanId, put.spanId);
      EXPECT_EQ(get.startTime, put.startTime);
    }
  }
}

}  // namespace
