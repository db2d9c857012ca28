// Units of work in the stand-in, as IBM documents them for a queue manager
// on Linux or Windows: puts and gets under syncpoint are the unit of
// work's until MQCMIT or MQBACK; neither option means no syncpoint there;
// MQDISC commits, an application that ends without it is backed out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mq_app.h"
#include "queue_manager.h"
#include "scripted_exit.h"

namespace {

using testsupport::MqApp;

class Syncpoint : public testing::Test {
 protected:
  void SetUp() override { qmgr_.define_queue("WORK.Q"); }

  mqsim::QueueManager qmgr_{"QM1"};
};

TEST_F(Syncpoint, APutIsSeenOnlyOnceCommittedAndGoneWhenBackedOut) {
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  const MQHOBJ q = app.open_queue("WORK.Q");
  ASSERT_EQ(app.put_under_syncpoint(q, "kept").comp_code, MQCC_OK);
  EXPECT_EQ(qmgr_.depth("WORK.Q"), 0u);
  ASSERT_EQ(app.commit().comp_code, MQCC_OK);
  EXPECT_EQ(qmgr_.depth("WORK.Q"), 1u);

  ASSERT_EQ(app.put_under_syncpoint(q, "dropped").comp_code, MQCC_OK);
  ASSERT_EQ(app.back_out().comp_code, MQCC_OK);
  EXPECT_EQ(qmgr_.depth("WORK.Q"), 1u);
  EXPECT_EQ(app.get(q).data, "kept");
  // Neither option: outside any unit of work on this platform.
  MQMD md = mqsim::message_descriptor();
  MQPMO pmo = testsupport::put_options();
  pmo.Options = 0;
  MQLONG cc = 0, rc = 0;
  char data[] = "plain";
  connection->MQPUT(q, &md, &pmo, 5, data, &cc, &rc);
  ASSERT_EQ(cc, MQCC_OK);
  app.back_out();
  EXPECT_EQ(qmgr_.depth("WORK.Q"), 1u);
}

TEST_F(Syncpoint, AGetBackedOutComesBackFirstWithItsBackoutCountRaised) {
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  const MQHOBJ q = app.open_queue("WORK.Q");
  app.put(q, "first");
  app.put(q, "second");
  for (MQLONG round = 0; round < 2; ++round) {
    const auto got = app.get(q, MQHM_NONE, 4096, MQGMO_SYNCPOINT);
    EXPECT_EQ(got.data, "first");
    EXPECT_EQ(got.md.BackoutCount, round);
    EXPECT_EQ(qmgr_.depth("WORK.Q"), 1u);  // not for others meanwhile
    ASSERT_EQ(app.back_out().comp_code, MQCC_OK);
    EXPECT_EQ(qmgr_.depth("WORK.Q"), 2u);
  }
  const auto got = app.get(q, MQHM_NONE, 4096, MQGMO_SYNCPOINT);
  EXPECT_EQ(got.md.BackoutCount, 2);
  ASSERT_EQ(app.commit().comp_code, MQCC_OK);
  EXPECT_EQ(qmgr_.depth("WORK.Q"), 1u);
  EXPECT_EQ(app.get(q).data, "second");
}

TEST_F(Syncpoint, DisconnectingCommitsAndEndingWithoutItBacksOut) {
  enum class End { kDisconnect, kAbandon, kDestroy };
  const struct {
    const char* what;
    End end;
    std::vector<std::string> left;  // the queue after, in order
    MQLONG backout_count;           // of the message got in the unit of work
  } cases[] = {
      {"MQDISC commits", End::kDisconnect, {"put in the unit of work"}, 0},
      {"ending without MQDISC backs out", End::kAbandon, {"got in the unit of work"}, 1},
      {"a connection destroyed without MQDISC backs out too",
       End::kDestroy,
       {"got in the unit of work"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("WORK.Q");
    {
      auto connection = qmgr.connect();
      MqApp app(*connection);
      const MQHOBJ q = app.open_queue("WORK.Q");
      app.put(q, "got in the unit of work");
      app.put_under_syncpoint(q, "put in the unit of work");
      EXPECT_EQ(app.get(q, MQHM_NONE, 4096, MQGMO_SYNCPOINT).data, "got in the unit of work");
      if (c.end == End::kDisconnect) connection->disconnect();
      if (c.end == End::kAbandon) connection->abandon();
    }
    auto connection = qmgr.connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("WORK.Q");
    std::vector<std::string> left;
    MQLONG backout_count = 0;
    for (auto got = app.get(q); got.outcome.comp_code == MQCC_OK; got = app.get(q)) {
      left.push_back(got.data);
      if (got.data == "got in the unit of work") backout_count = got.md.BackoutCount;
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(backout_count, c.backout_count);
  }
}

TEST_F(Syncpoint, CommitAndBackoutRunTheExitsFunctions) {
  testsupport::clear_scripted_exit_calls();
  testsupport::add_scripted_exit(qmgr_, "name=a");
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  app.commit();
  app.back_out();
  EXPECT_THAT(
      testsupport::scripted_exit_calls(),
      testing::ElementsAre("a:cmit:before", "a:cmit:after", "a:back:before", "a:back:after"));
}

}  // namespace
