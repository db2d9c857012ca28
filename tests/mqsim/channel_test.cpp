// The stand-in's channel: what the channel agents do with a message on its
// way from one queue manager to another, and what the exits see of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "channel.h"
#include "dead_letter_header.h"
#include "mq_app.h"
#include "queue_manager.h"
#include "scripted_exit.h"

namespace {

using testsupport::MqApp;

class ChannelBetweenQueueManagers : public testing::Test {
 protected:
  void SetUp() override {
    qm1_.define_queue("QM2");
    qm1_.define_remote_queue("FAR.Q", "TARGET.Q", "QM2", "QM2");
    qm2_.define_queue("TARGET.Q");
  }
  mqsim::QueueManager qm1_{"QM1"};
  mqsim::QueueManager qm2_{"QM2"};
};

TEST_F(ChannelBetweenQueueManagers, CarriesDataDescriptorContextAndProperties) {
  mqsim::ApplicationIdentity sender_app;
  sender_app.appl_name = "payroll";
  auto producer_connection = qm1_.connect(sender_app);
  MqApp producer(*producer_connection);
  MQOD od = testsupport::queue_descriptor("FAR.Q");
  MQHOBJ out = MQHO_UNUSABLE_HOBJ;
  testsupport::Outcome o;
  producer_connection->MQOPEN(&od, MQOO_OUTPUT, &out, &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);
  EXPECT_EQ(mqsim::field_text(od.ResolvedQName), "TARGET.Q");
  EXPECT_EQ(mqsim::field_text(od.ResolvedQMgrName), "QM2");
  const MQHMSG properties = producer_connection->create_message_handle();
  producer_connection->set_property(properties, mqsim::string_property("order", "42"));
  MQMD sent{};
  ASSERT_EQ(producer.put(out, "across", &sent, properties).comp_code, MQCC_OK);
  EXPECT_EQ(qm1_.depth("QM2"), 1u);  // waiting on the transmission queue

  mqsim::Channel channel("QM1.TO.QM2", qm1_, "QM2", qm2_);
  EXPECT_EQ(channel.transfer(), 1u);
  EXPECT_EQ(qm1_.depth("QM2"), 0u);

  auto consumer_connection = qm2_.connect();
  MqApp consumer(*consumer_connection);
  const MQHMSG received = consumer_connection->create_message_handle();
  const auto got = consumer.get(consumer.open_queue("TARGET.Q", MQOO_INPUT_AS_Q_DEF), received);
  ASSERT_EQ(got.outcome.comp_code, MQCC_OK);
  EXPECT_EQ(got.data, "across");
  EXPECT_EQ(std::memcmp(got.md.MsgId, sent.MsgId, 24), 0);
  EXPECT_EQ(mqsim::field_text(got.md.PutApplName), "payroll");
  EXPECT_EQ(std::string(got.md.Format, 8), "MQSTR   ");
  EXPECT_THAT(consumer_connection->properties(received),
              testing::ElementsAre(mqsim::string_property("order", "42")));
}

// A message the receiving side cannot put where its header says: on that
// queue manager's dead-letter queue behind an MQDLH that says why and
// where it was going, with its descriptor, context and properties; with no
// dead-letter queue it waits on the transmission queue.
TEST_F(ChannelBetweenQueueManagers, WhatCannotBeDeliveredIsDeadLetteredOrStays) {
  qm1_.define_remote_queue("NOWHERE.Q", "MISSING.Q", "QM2", "QM2");
  auto producer_connection = qm1_.connect();
  MqApp producer(*producer_connection);
  const MQHMSG properties = producer_connection->create_message_handle();
  producer_connection->set_property(properties, mqsim::string_property("traceparent", "tp"));
  MQMD sent{};
  ASSERT_EQ(producer.put(producer.open_queue("NOWHERE.Q", MQOO_OUTPUT), "lost?", &sent, properties)
                .comp_code,
            MQCC_OK);

  mqsim::Channel channel("QM1.TO.QM2", qm1_, "QM2", qm2_);
  EXPECT_EQ(channel.transfer(), 0u);
  EXPECT_EQ(qm1_.depth("QM2"), 1u);  // no dead-letter queue: it stays

  qm2_.define_queue("SYSTEM.DEAD.LETTER.QUEUE");
  qm2_.set_dead_letter_queue("SYSTEM.DEAD.LETTER.QUEUE");
  EXPECT_EQ(channel.transfer(), 1u);
  EXPECT_EQ(qm1_.depth("QM2"), 0u);

  auto reader_connection = qm2_.connect();
  MqApp reader(*reader_connection);
  const MQHMSG received = reader_connection->create_message_handle();
  const auto got =
      reader.get(reader.open_queue("SYSTEM.DEAD.LETTER.QUEUE", MQOO_INPUT_AS_Q_DEF), received);
  ASSERT_EQ(got.outcome.comp_code, MQCC_OK);
  EXPECT_EQ(std::string(got.md.Format, 8), "MQDEAD  ");
  EXPECT_EQ(std::memcmp(got.md.MsgId, sent.MsgId, 24), 0);
  ASSERT_EQ(got.data.size(), sizeof(mqsim::MQDLH) + 5);
  mqsim::MQDLH header;
  std::memcpy(&header, got.data.data(), sizeof header);
  EXPECT_EQ(std::string(header.StrucId, 4), "DLH ");
  EXPECT_EQ(header.Reason, MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(mqsim::field_text(header.DestQName), "MISSING.Q");
  EXPECT_EQ(mqsim::field_text(header.DestQMgrName), "QM2");
  EXPECT_EQ(std::string(header.Format, 8), "MQSTR   ");
  EXPECT_EQ(got.data.substr(sizeof header), "lost?");
  EXPECT_THAT(reader_connection->properties(received),
              testing::ElementsAre(mqsim::string_property("traceparent", "tp")));
}

TEST_F(ChannelBetweenQueueManagers, TheChannelAgentsAreApplicationsToTheExits) {
  testsupport::add_scripted_exit(qm1_, "name=S");
  testsupport::add_scripted_exit(qm2_, "name=R");
  mqsim::Channel channel("QM1.TO.QM2", qm1_, "QM2", qm2_);
  {
    auto producer_connection = qm1_.connect();
    MqApp(*producer_connection)
        .put(MqApp(*producer_connection).open_queue("FAR.Q", MQOO_OUTPUT), "x");
  }
  testsupport::clear_scripted_exit_calls();
  channel.transfer();
  EXPECT_THAT(
      testsupport::scripted_exit_calls(),
      testing::IsSupersetOf({"S:get:before", "S:get:after", "R:put:before", "R:put:after"}));
}

// IBM: a server-connection agent may make calls of its own before it knows
// its client; the exits see those with the agent's identity, the client's
// after.
TEST(ServerConnectionAgent, ItsOwnFirstCallsCarryItsIdentityLaterOnesTheClients) {
  mqsim::QueueManager qmgr("QM1");
  qmgr.define_queue("Q");
  testsupport::add_scripted_exit(qmgr, "name=A");
  mqsim::ApplicationIdentity client = mqsim::served_client("orders-client");
  client.agent_calls_first = true;
  auto connection = qmgr.connect(client);
  MqApp app(*connection);
  const MQAXC& context = connection->exit().context();
  EXPECT_EQ(mqsim::field_text(context.ApplName), "amqrmppa");
  EXPECT_EQ(mqsim::field_text(context.UserId), "mqm");
  EXPECT_EQ(mqsim::field_text(context.ConnectionName), "");
  EXPECT_EQ(context.Environment, MQXE_MCA_SVRCONN);
  const MQHOBJ q = app.open_queue("Q");

  connection->serve_client();
  EXPECT_EQ(mqsim::field_text(context.ApplName), "orders-client");
  EXPECT_EQ(mqsim::field_text(context.ConnectionName), "192.0.2.10");
  EXPECT_EQ(mqsim::field_text(context.ChannelName), "SYSTEM.DEF.SVRCONN");
  ASSERT_EQ(app.put(q, "order").comp_code, MQCC_OK);
  EXPECT_EQ(mqsim::field_text(app.get(q).md.PutApplName), "orders-client");
}

TEST(ExitHandleSupply, AnExitThatOptedOutStaysOutOnlyWhereMqKeepsItsChoice) {
  for (const bool every_call : {true, false}) {
    SCOPED_TRACE(every_call ? "supplied at every call" : "the exit's choice kept");
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("Q");
    qmgr.set_exit_handle_supplied_every_call(every_call);
    testsupport::add_scripted_exit(qmgr, "props=zz");
    auto connection = qmgr.connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("Q");
    connection->exit().parms().ExitMsgHandle = MQHM_NONE;  // as an exit may leave it
    const MQHMSG own = connection->create_message_handle();
    connection->set_property(own, mqsim::string_property("zz.ctx", "ctx"));
    app.put(q, "body", nullptr, own);
    testsupport::clear_scripted_exit_calls();
    app.get(q, connection->create_message_handle());
    EXPECT_EQ(testsupport::scripted_exit_properties_seen().empty(), !every_call);
  }
}

}  // namespace
