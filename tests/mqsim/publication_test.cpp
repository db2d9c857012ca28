// Publications in the stand-in as IBM documents them: a subscriber's copy
// carries the properties whose CopyOptions name MQCOPY_PUBLISH (MQCOPY_ALL
// and MQCOPY_DEFAULT among them), and MQSUBRQ of a handle no MQSUB
// returned fails as an object handle that is not valid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
