// Publications in the stand-in as IBM documents them: a subscriber's copy
// carries the properties whose CopyOptions name MQCOPY_PUBLISH (MQCOPY_ALL
// and MQCOPY_DEFAULT among them); a publication that no subscription
// matches warns with MQRC_NO_SUBS_MATCHED when the publisher asked with
// MQPMO_WARN_IF_NO_SUBS_MATCHED; a non-durable subscription ends with the
// close of its Hsub or its connection, and the queue MQ made for a managed
// one goes with it; MQSUBRQ of a handle no MQSUB returned fails as an
// object handle that is not valid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;

TEST(Publication, ASubscriberGetsThePropertiesMeantForPublications) {
  mqsim::QueueManager qmgr("QM1");
  auto connection = qmgr.connect();
  MqApp app(*connection);
  const MQHOBJ subscription = app.subscribe("prices/eur");
  const MQHMSG published = connection->create_message_handle();
  const struct {
    const char* name;
    MQLONG copy_options;
    bool reaches_subscriber;
  } properties[] = {
      {"default", MQCOPY_DEFAULT, true},
      {"publish", MQCOPY_PUBLISH, true},
      {"all", MQCOPY_ALL, true},
      {"reply", MQCOPY_REPLY, false},
      {"forward_report", MQCOPY_FORWARD | MQCOPY_REPORT, false},
  };
  std::vector<std::string> expected;
  for (const auto& p : properties) {
    mqsim::Property property = mqsim::string_property(p.name, "v");
    property.copy_options = p.copy_options;
    ASSERT_EQ(connection->set_property(published, property), MQRC_NONE);
    if (p.reaches_subscriber) expected.push_back(p.name);
  }
  expected.push_back("mqps.Top");
  ASSERT_EQ(app.put(app.open_topic("", "prices/eur"), "1.08", nullptr, published).comp_code,
            MQCC_OK);

  const MQHMSG received = connection->create_message_handle();
  ASSERT_EQ(app.get(subscription, received).data, "1.08");
  std::vector<std::string> names;
  for (const auto& property : connection->properties(received)) names.push_back(property.name);
  EXPECT_THAT(names, testing::UnorderedElementsAreArray(expected));
}

testsupport::Outcome publish(mqsim::Connection& connection, const std::string& topic,
                             MQLONG options, bool put1 = false) {
  testsupport::TopicDescriptor descriptor("", topic);
  MQMD md = mqsim::message_descriptor();
  MQPMO pmo = testsupport::put_options();
  pmo.Options |= options;
  testsupport::Outcome o;
  if (put1) {
    connection.MQPUT1(&descriptor.od, &md, &pmo, 4, const_cast<char*>("1.08"), &o.comp_code,
                      &o.reason);
  } else {
    MQHOBJ hobj = MqApp(connection).open(descriptor.od, MQOO_OUTPUT);
    connection.MQPUT(hobj, &md, &pmo, 4, const_cast<char*>("1.08"), &o.comp_code, &o.reason);
  }
  return o;
}

TEST(Publication, APublicationNoSubscriptionMatchedWarnsWhenThePublisherAsked) {
  const struct {
    const char* subscribed;  // empty: no subscription
    MQLONG options;
    bool put1;
    MQLONG comp_code, reason;
  } cases[] = {
      {"", MQPMO_WARN_IF_NO_SUBS_MATCHED, false, MQCC_WARNING, MQRC_NO_SUBS_MATCHED},
      {"", MQPMO_WARN_IF_NO_SUBS_MATCHED, true, MQCC_WARNING, MQRC_NO_SUBS_MATCHED},
      {"", MQPMO_NONE, false, MQCC_OK, MQRC_NONE},
      {"prices/usd", MQPMO_WARN_IF_NO_SUBS_MATCHED, false, MQCC_WARNING, MQRC_NO_SUBS_MATCHED},
      {"prices/eur", MQPMO_WARN_IF_NO_SUBS_MATCHED, false, MQCC_OK, MQRC_NONE},
      {"prices/#", MQPMO_WARN_IF_NO_SUBS_MATCHED, true, MQCC_OK, MQRC_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "subscribed to '" << c.subscribed << "', options "
                                    << c.options << (c.put1 ? ", MQPUT1" : ""));
    mqsim::QueueManager qmgr("QM1");
    auto connection = qmgr.connect();
    MqApp app(*connection);
    const MQHOBJ subscription =
        std::string(c.subscribed).empty() ? MQHO_NONE : app.subscribe(c.subscribed);
    const auto o = publish(*connection, "prices/eur", c.options, c.put1);
    EXPECT_EQ(o.comp_code, c.comp_code);
    EXPECT_EQ(o.reason, c.reason);
    if (c.comp_code == MQCC_OK && subscription != MQHO_NONE) {
      EXPECT_EQ(app.get(subscription).data, "1.08");
    }
  }
}

// Where a subscriber's publications arrive: the queue a get from its
// handle resolved to.
std::string queue_of(MqApp& app, MQHOBJ subscription) {
  const auto received = app.get(subscription);
  EXPECT_EQ(received.outcome.reason, MQRC_NONE);
  return mqsim::field_text(received.gmo.ResolvedQName);
}

TEST(Publication, ANonDurableSubscriptionEndsWithItsCloseOrConnectionAndItsManagedQueueWithIt) {
  enum class End { kCloseOfHsub, kDisconnect, kEndWithoutDisconnect };
  const struct {
    const char* what;
    End end;
    bool managed;
  } cases[] = {
      {"MQCLOSE of a managed subscription", End::kCloseOfHsub, true},
      {"MQDISC with a managed subscription", End::kDisconnect, true},
      {"the end of an application with a managed subscription", End::kEndWithoutDisconnect, true},
      {"MQCLOSE of a subscription to the application's queue", End::kCloseOfHsub, false},
      {"MQDISC with a subscription to the application's queue", End::kDisconnect, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("APP.PRICES");
    auto subscriber = qmgr.connect();
    auto publisher = qmgr.connect();
    MqApp app(*subscriber);
    MQHOBJ hsub = MQHO_NONE;
    MQHOBJ destination = MQHO_NONE;
    if (c.managed) {
      destination = app.subscribe("prices/eur", &hsub);
    } else {
      destination = app.open_queue("APP.PRICES", MQOO_INPUT_AS_Q_DEF);
      MQSD sd{};
      std::memcpy(sd.StrucId, "SD  ", 4);
      sd.Version = 1;
      sd.Options = MQSO_CREATE | MQSO_NON_DURABLE;
      std::string topic = "prices/eur";
      sd.ObjectString.VSPtr = topic.data();
      sd.ObjectString.VSLength = static_cast<MQLONG>(topic.size());
      testsupport::Outcome o;
      subscriber->MQSUB(&sd, &destination, &hsub, &o.comp_code, &o.reason);
      ASSERT_EQ(o.reason, MQRC_NONE);
    }
    ASSERT_EQ(publish(*publisher, "prices/eur", MQPMO_NONE).reason, MQRC_NONE);
    const std::string queue = queue_of(app, destination);
    ASSERT_FALSE(queue.empty());
    // One left on the queue when the subscription ends.
    ASSERT_EQ(publish(*publisher, "prices/eur", MQPMO_NONE).reason, MQRC_NONE);
    switch (c.end) {
      case End::kCloseOfHsub: EXPECT_EQ(app.close(hsub).reason, MQRC_NONE); break;
      case End::kDisconnect: subscriber->disconnect(); break;
      case End::kEndWithoutDisconnect: subscriber.reset(); break;
    }
    EXPECT_EQ(publish(*publisher, "prices/eur", MQPMO_WARN_IF_NO_SUBS_MATCHED).reason,
              MQRC_NO_SUBS_MATCHED);
    EXPECT_EQ(qmgr.queue_exists(queue), !c.managed) << queue;
    if (!c.managed) {
      EXPECT_EQ(qmgr.depth(queue), 1u);  // the application's queue keeps what it had
    }
  }
}

TEST(Publication, ASubscriptionRequestForAnUnknownHandleFails) {
  mqsim::QueueManager qmgr("QM1");
  auto connection = qmgr.connect();
  MQSRO sro{};
  std::memcpy(sro.StrucId, "SRO ", 4);
  sro.Version = 1;
  testsupport::Outcome o;
  connection->MQSUBRQ(4711, MQSR_ACTION_PUBLICATION, &sro, &o.comp_code, &o.reason);
  EXPECT_EQ(o.comp_code, MQCC_FAILED);
  EXPECT_EQ(o.reason, MQRC_HOBJ_ERROR);
}

}  // namespace
