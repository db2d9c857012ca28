// Alias queues as IBM documents them: MQOPEN resolves the alias to its
// target queue (ResolvedQName, ResolvedType MQOT_Q) or topic object
// (ResolvedQName blank, ResolvedType MQOT_TOPIC, ResObjectString the topic
// string), and a put through an alias of a topic publishes a copy to every
// subscriber. MQSUB reads and fills the whole MQSD.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "mq_app.h"
#include "mqi_structs.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;

class AliasQueue : public testing::Test {
 protected:
  void SetUp() override {
    qmgr_.define_queue("TARGET.Q");
    qmgr_.define_queue("QM2");
    qmgr_.define_remote_queue("FAR.Q", "TARGET.Q", "QM2", "QM2");
    qmgr_.define_model_queue("MODEL.Q", MQQDT_TEMPORARY_DYNAMIC);
    qmgr_.define_topic("FRUIT", "prices/fruit");
    qmgr_.define_alias_queue("LOCAL.ALIAS", "TARGET.Q");
    qmgr_.define_alias_queue("FAR.ALIAS", "FAR.Q");
    qmgr_.define_alias_queue("FEED", "FRUIT", mqsim::AliasTarget::kTopic);
    connection_ = qmgr_.connect();
    app_ = std::make_unique<MqApp>(*connection_);
  }

  Outcome open(MQOD& od, MQLONG options, MQHOBJ& hobj) {
    Outcome o;
    connection_->MQOPEN(&od, options, &hobj, &o.comp_code, &o.reason);
    return o;
  }

  mqsim::QueueManager qmgr_{"QM1"};
  std::unique_ptr<mqsim::Connection> connection_;
  std::unique_ptr<MqApp> app_;
};

TEST_F(AliasQueue, ResolvesToItsTargetQueue) {
  struct Case {
    const char* alias;
    const char* resolved_queue;
    const char* resolved_qmgr;
    MQLONG options;
    const char* depth_of;  // where the put lands
  } const cases[] = {
      {"LOCAL.ALIAS", "TARGET.Q", "QM1", MQOO_OUTPUT | MQOO_INPUT_AS_Q_DEF, "TARGET.Q"},
      {"FAR.ALIAS", "TARGET.Q", "QM2", MQOO_OUTPUT, "QM2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    MQOD od = mqsim::queue_descriptor(c.alias);
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    ASSERT_EQ(open(od, c.options, hobj).comp_code, MQCC_OK);
    EXPECT_EQ(mqsim::field_text(od.ResolvedQName), c.resolved_queue);
    EXPECT_EQ(mqsim::field_text(od.ResolvedQMgrName), c.resolved_qmgr);
    EXPECT_EQ(od.ResolvedType, MQOT_Q);
    ASSERT_EQ(app_->put(hobj, "through the alias").comp_code, MQCC_OK);
    EXPECT_EQ(qmgr_.depth(c.depth_of), 1u);
    if ((c.options & MQOO_INPUT_AS_Q_DEF) != 0) {
      // A get through the alias names the queue it came from.
      const auto got = app_->get(hobj);
      EXPECT_EQ(got.data, "through the alias");
      EXPECT_EQ(mqsim::field_text(got.gmo.ResolvedQName), "TARGET.Q");
    }
  }
}

TEST_F(AliasQueue, OfATopicPublishesToEverySubscriber) {
  const MQHOBJ exact = app_->subscribe("prices/fruit");
  const MQHOBJ wildcard = app_->subscribe("prices/#");
  const MQHOBJ other = app_->subscribe("prices/veg");

  char resolved[64] = {};
  MQOD od = mqsim::queue_descriptor("FEED");
  mqsim::fill_blank_padded(od.ResolvedQName, "junk");
  od.ResObjectString.VSPtr = resolved;
  od.ResObjectString.VSBufSize = sizeof resolved;
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  ASSERT_EQ(open(od, MQOO_OUTPUT, hobj).comp_code, MQCC_OK);
  EXPECT_EQ(mqsim::field_text(od.ResolvedQName), "");
  EXPECT_EQ(od.ResolvedType, MQOT_TOPIC);
  EXPECT_EQ(std::string(resolved, static_cast<std::size_t>(od.ResObjectString.VSLength)),
            "prices/fruit");

  const MQHMSG properties = connection_->create_message_handle();
  connection_->set_property(properties, mqsim::string_property("order", "7"));
  ASSERT_EQ(app_->put(hobj, "apples", nullptr, properties).comp_code, MQCC_OK);
  for (const MQHOBJ subscriber : {exact, wildcard}) {
    const MQHMSG into = connection_->create_message_handle();
    const auto got = app_->get(subscriber, into);
    ASSERT_EQ(got.outcome.comp_code, MQCC_OK);
    EXPECT_EQ(got.data, "apples");
    EXPECT_THAT(connection_->properties(into),
                testing::IsSupersetOf({mqsim::string_property("order", "7"),
                                       mqsim::string_property("mqps.Top", "prices/fruit")}));
  }
  EXPECT_EQ(app_->get(other).outcome.reason, MQRC_NO_MSG_AVAILABLE);

  // The topic string as far as the buffer holds, and its whole length.
  MQOD short_buffer = mqsim::queue_descriptor("FEED");
  char six[6];
  short_buffer.ResObjectString.VSPtr = six;
  short_buffer.ResObjectString.VSBufSize = sizeof six;
  ASSERT_EQ(open(short_buffer, MQOO_OUTPUT, hobj).comp_code, MQCC_OK);
  EXPECT_EQ(std::string(six, sizeof six), "prices");
  EXPECT_EQ(short_buffer.ResObjectString.VSLength, 12);
}

TEST_F(AliasQueue, ThatCannotResolveFailsTheOpen) {
  qmgr_.define_alias_queue("NOWHERE", "NO.SUCH.Q");
  qmgr_.define_alias_queue("TO.ALIAS", "LOCAL.ALIAS");
  qmgr_.define_alias_queue("TO.MODEL", "MODEL.Q");
  qmgr_.define_alias_queue("NO.TOPIC", "NO.SUCH.TOPIC", mqsim::AliasTarget::kTopic);
  struct Case {
    const char* alias;
    MQLONG options;
    MQLONG reason;
  } const cases[] = {
      {"NOWHERE", MQOO_OUTPUT, MQRC_UNKNOWN_ALIAS_BASE_Q},
      {"TO.ALIAS", MQOO_OUTPUT, MQRC_ALIAS_BASE_Q_TYPE_ERROR},
      {"TO.MODEL", MQOO_OUTPUT, MQRC_ALIAS_BASE_Q_TYPE_ERROR},
      {"NO.TOPIC", MQOO_OUTPUT, MQRC_UNKNOWN_ALIAS_BASE_Q},
      {"FEED", MQOO_INPUT_AS_Q_DEF, MQRC_OPTION_NOT_VALID_FOR_TYPE},
      {"FEED", MQOO_BROWSE, MQRC_OPTION_NOT_VALID_FOR_TYPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    MQOD od = mqsim::queue_descriptor(c.alias);
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    const Outcome o = open(od, c.options, hobj);
    EXPECT_EQ(o.comp_code, MQCC_FAILED);
    EXPECT_EQ(o.reason, c.reason);
  }
}

TEST_F(AliasQueue, ATopicOpenedDirectlyIsDescribedAsOne) {
  char resolved[32];
  testsupport::TopicDescriptor topic("FRUIT", "apples");
  topic.od.Version = 4;
  topic.od.ResObjectString.VSPtr = resolved;
  topic.od.ResObjectString.VSBufSize = sizeof resolved;
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  ASSERT_EQ(open(topic.od, MQOO_OUTPUT, hobj).comp_code, MQCC_OK);
  EXPECT_EQ(topic.od.ResolvedType, MQOT_TOPIC);
  EXPECT_EQ(std::string(resolved, static_cast<std::size_t>(topic.od.ResObjectString.VSLength)),
            "prices/fruit/apples");
}

// The whole MQSD as MQ lays it out: a topic string given by offset from
// its start, and the resolved topic string written back.
TEST(SubscriptionDescriptor, IsReadAndFilledAsMqLaysItOut) {
  mqsim::QueueManager qmgr("QM1");
  qmgr.define_topic("FRUIT", "prices/fruit");
  auto connection = qmgr.connect();
  struct WithStrings {
    MQSD sd;
    char topic[8];
    char resolved[32];
  } with{};
  std::memcpy(with.sd.StrucId, "SD  ", 4);
  with.sd.Version = 1;
  with.sd.Options = MQSO_CREATE | MQSO_MANAGED | MQSO_NON_DURABLE;
  mqsim::fill_blank_padded(with.sd.ObjectName, "FRUIT");
  std::memcpy(with.topic, "pears", 5);
  with.sd.ObjectString.VSOffset = static_cast<MQLONG>(offsetof(WithStrings, topic));
  with.sd.ObjectString.VSLength = 5;
  with.sd.ResObjectString.VSOffset = static_cast<MQLONG>(offsetof(WithStrings, resolved));
  with.sd.ResObjectString.VSBufSize = sizeof with.resolved;
  MQHOBJ hobj = MQHO_NONE, hsub = MQHO_NONE;
  Outcome o;
  connection->MQSUB(&with.sd, &hobj, &hsub, &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK) << o.reason;
  EXPECT_EQ(std::string(with.resolved, static_cast<std::size_t>(with.sd.ResObjectString.VSLength)),
            "prices/fruit/pears");

  MqApp app(*connection);
  ASSERT_EQ(app.put(app.open_topic("", "prices/fruit/pears"), "one").comp_code, MQCC_OK);
  EXPECT_EQ(app.get(hobj).data, "one");
}

}  // namespace
