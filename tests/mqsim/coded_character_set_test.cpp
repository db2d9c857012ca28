// MQCCSI_Q_MGR as IBM documents it: a put whose descriptor says the data is
// in the queue manager's character set stores the message with the queue
// manager's true CCSID, so that no get returns MQCCSI_Q_MGR; the putter's
// descriptor keeps the value it gave, and any other CCSID is stored as
// given.
#include <gtest/gtest.h>

#include <memory>

#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;

TEST(CodedCharacterSet, MqccsiQmgrIsStoredAsTheQueueManagersCcsid) {
  const struct {
    const char* what;
    MQLONG qmgr_ccsid;  // 0: the stand-in's own
    MQLONG given;
    bool put1;
    bool publication;  // put to a topic, got by a subscriber
    MQLONG stored;
  } cases[] = {
      {"MQCCSI_Q_MGR", 0, MQCCSI_Q_MGR, false, false, 1208},
      {"MQCCSI_Q_MGR with MQPUT1", 0, MQCCSI_Q_MGR, true, false, 1208},
      {"MQCCSI_Q_MGR of a queue manager in ISO 8859-1", 819, MQCCSI_Q_MGR, false, false, 819},
      {"MQCCSI_Q_MGR published", 0, MQCCSI_Q_MGR, false, true, 1208},
      {"a CCSID of its own", 0, 437, false, false, 437},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mqsim::QueueManager qmgr("QM1");
    if (c.qmgr_ccsid != 0) qmgr.set_ccsid(c.qmgr_ccsid);
    qmgr.define_queue("APP.Q");
    auto connection = qmgr.connect();
    MqApp app(*connection);
    const MQHOBJ in =
        c.publication ? app.subscribe("prices/eur") : app.open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF);
    MQMD md = mqsim::message_descriptor();
    md.CodedCharSetId = c.given;
    MQPMO pmo = testsupport::put_options();
    Outcome o;
    if (c.put1) {
      MQOD od = mqsim::queue_descriptor("APP.Q");
      connection->MQPUT1(&od, &md, &pmo, 4, const_cast<char*>("data"), &o.comp_code, &o.reason);
    } else {
      const MQHOBJ out =
          c.publication ? app.open_topic("", "prices/eur") : app.open_queue("APP.Q", MQOO_OUTPUT);
      connection->MQPUT(out, &md, &pmo, 4, const_cast<char*>("data"), &o.comp_code, &o.reason);
    }
    ASSERT_EQ(o.reason, MQRC_NONE);
    EXPECT_EQ(md.CodedCharSetId, c.given);
    const auto received = app.get(in);
    ASSERT_EQ(received.outcome.reason, MQRC_NONE);
    EXPECT_EQ(received.md.CodedCharSetId, c.stored);
  }
}

}  // namespace
