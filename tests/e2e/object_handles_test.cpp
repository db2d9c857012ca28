// Object handles through the built exit: a closed handle leaves the
// connection's table, and a value MQ hands out again stands for its new
// object. MQ does not say whether it reuses handle values, so each case
// runs with the stand-in reusing them and with it never repeating one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exit/api_exits.h"
#include "exit/exit_user_area.h"
#include "exit/object_table.h"
#include "exit_fixture.h"
#include "mq_app.h"

namespace {

using testsupport::MqApp;

class ObjectHandles : public testsupport::ExitFixture, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    qmgr_.set_object_handles_reused(GetParam());
    qmgr_.define_queue("Q.OLD");
    qmgr_.define_queue("APP.Q");
    qmgr_.define_topic("SPORTS", "sports");
    recording::Script script;
    script.dest_off = "^Q\\.OLD$";
    agent().reset(script);
  }
};

std::string reuse_name(const testing::TestParamInfo<bool>& reused) {
  return reused.param ? "Reused" : "NeverRepeated";
}

INSTANTIATE_TEST_SUITE_P(Reuse, ObjectHandles, testing::Bool(), reuse_name);

// A switched-off queue's handle, closed, must not switch off what its value
// stands for next: here a managed subscription's queue.
TEST_P(ObjectHandles, AValueHandedOutAgainByMqsubIsNotTheClosedQueue) {
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  MQHOBJ old = app.open_queue("Q.OLD");
  const MQHOBJ old_value = old;
  ASSERT_EQ(app.close(old).comp_code, MQCC_OK);
  EXPECT_EQ(old, MQHO_UNUSABLE_HOBJ);
  const MQHOBJ subscription = app.subscribe("sports/scores");
  EXPECT_EQ(subscription == old_value, GetParam());

  auto publisher = qmgr_.connect();
  MqApp pub(*publisher);
  ASSERT_EQ(pub.put(pub.open_topic("SPORTS", "scores"), "3:1").comp_code, MQCC_OK);
  ASSERT_EQ(app.get(subscription).outcome.comp_code, MQCC_OK);
  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].request->kind, 4);
  EXPECT_EQ(spans[1].request->traceId, spans[0].request->traceId);
}

TEST_P(ObjectHandles, OpenAndCloseForEveryMessageKeepsTheTableAsSmallAsWhatIsOpen) {
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  const MQHOBJ kept_open = app.open_queue("APP.Q");
  for (int i = 0; i < 5000; ++i) {
    MQHOBJ hobj = app.open_queue("APP.Q", MQOO_OUTPUT);
    ASSERT_EQ(app.put(hobj, "m").comp_code, MQCC_OK);
    ASSERT_EQ(app.close(hobj).comp_code, MQCC_OK);
  }
  const ObjectTable* table = user_area(*connection)->objectTable;
  EXPECT_EQ(table->nodeCount, 1);
  EXPECT_EQ(agent().count("i_alloc_span"), 5000u);
  char name[256] = {};
  EXPECT_NE(getObjHandleNode(user_area(*connection)->objectTable, kept_open, name), nullptr);
  EXPECT_STREQ(name, "APP.Q");
}

TEST_P(ObjectHandles, AFailedCloseKeepsTheHandlesDestination) {
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  MQHOBJ hobj = app.open_queue("APP.Q");
  // Deleting a predefined queue is refused: the handle stays open.
  const auto refused = app.close(hobj, MQCO_DELETE);
  ASSERT_EQ(refused.comp_code, MQCC_FAILED);
  char name[256] = {};
  EXPECT_NE(getObjHandleNode(user_area(*connection)->objectTable, hobj, name), nullptr);
  EXPECT_STREQ(name, "APP.Q");
  ASSERT_EQ(app.put(hobj, "still open").comp_code, MQCC_OK);
  EXPECT_EQ(agent().calls_of("i_alloc_span").back().request->name, "PUT APP.Q");
}

// MQSUB without MQSO_MANAGED delivers to a queue the application opened:
// that handle keeps what OpenAfter learned. A managed one's handle is new
// to the exit whatever it held before: its name is left for the first get.
// Either way its messages are publications, of which others get copies.
TEST(SubscribeAfter, RecordsTheHandleItsSubscriptionDeliversTo) {
  ObjectTable* table = createObjectTable(16);
  ASSERT_NE(table, nullptr);
  ExitUserArea area{};
  area.logLevel = 3;
  area.objectTable = table;
  MQAXP parms{};
  parms.Version = 2;
  corvane::store_user_area(&parms, &area);
  struct Case {
    MQLONG options;
    MQLONG comp_code;
    const char* name;
    int32_t copies;
  } const cases[] = {{MQSO_CREATE | MQSO_MANAGED, MQCC_OK, "", 1},
                     {MQSO_CREATE | MQSO_MANAGED, MQCC_WARNING, "", 1},
                     {MQSO_CREATE | MQSO_MANAGED, MQCC_FAILED, "Q.OLD", 0},
                     {MQSO_CREATE, MQCC_OK, "Q.OLD", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options << "/" << c.comp_code);
    insertAnObjHandleNode(table, 777, 11, "Q.OLD", MQOT_Q);
    MQSD sd{};
    sd.Options = c.options;
    MQSD* psd = &sd;
    MQHOBJ hobj = 777, hsub = 778;
    MQHOBJ* phobj = &hobj;
    MQHOBJ* phsub = &hsub;
    MQLONG cc = c.comp_code, rc = MQRC_NONE;
    SubAfter(&parms, nullptr, nullptr, &psd, &phobj, &phsub, &cc, &rc);
    char name[256] = "unchanged";
    const ObjHandleNode* node = getObjHandleNode(table, 777, name);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(node->deliversCopies, c.copies);
  }
  freeObjectTable(table);
}

}  // namespace
