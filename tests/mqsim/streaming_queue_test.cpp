// Streaming queues as IBM documents them: every message put to a queue with
// STREAMQ is also put to the stream queue, ids, context, data and
// properties unchanged but for its expiry and the reports only the
// original may cause; STRMQOS says whether a copy that cannot be put stops
// the original (MUSTDUP) or not (BESTEF); under syncpoint both wait for
// MQCMIT.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;

TEST(StreamingQueue, CopiesEveryMessagePutToTheQueue) {
  mqsim::QueueManager qmgr("QM1");
  qmgr.define_queue("ORDERS", {.stream_queue = "ORDERS.COPY"});
  qmgr.define_queue("ORDERS.COPY");
  qmgr.define_queue("REPLY.Q");
  auto connection = qmgr.connect();
  MqApp app(*connection);
  const MQHMSG properties = connection->create_message_handle();
  connection->set_property(properties, mqsim::string_property("order", "42"));
  MQMD md = mqsim::message_descriptor();
  md.Expiry = 6000;
  md.Report = MQRO_COA | MQRO_COD | MQRO_PAN;
  mqsim::fill_blank_padded(md.ReplyToQ, "REPLY.Q");
  std::memcpy(md.CorrelId, "CORREL-OF-THE-ORIGINAL..", 24);
  MQPMO pmo = testsupport::put_options(properties);
  Outcome o;
  connection->MQPUT(app.open_queue("ORDERS", MQOO_OUTPUT), &md, &pmo, 5, const_cast<char*>("order"),
                    &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);
  EXPECT_EQ(qmgr.depth("REPLY.Q"), 1u);  // the original's COA only

  const MQHMSG original_properties = connection->create_message_handle();
  const MQHMSG copy_properties = connection->create_message_handle();
  const auto original = app.get(app.open_queue("ORDERS", MQOO_INPUT_AS_Q_DEF), original_properties);
  const auto copy = app.get(app.open_queue("ORDERS.COPY", MQOO_INPUT_AS_Q_DEF), copy_properties);
  ASSERT_EQ(copy.outcome.comp_code, MQCC_OK);
  EXPECT_EQ(copy.data, "order");
  EXPECT_EQ(std::memcmp(copy.md.MsgId, original.md.MsgId, 24), 0);
  EXPECT_EQ(std::memcmp(copy.md.CorrelId, md.CorrelId, 24), 0);
  EXPECT_EQ(std::memcmp(copy.md.PutApplName, original.md.PutApplName, 28), 0);
  EXPECT_EQ(connection->properties(copy_properties), connection->properties(original_properties));
  EXPECT_EQ(copy.md.Expiry, MQEI_UNLIMITED);
  EXPECT_EQ(copy.md.Report, MQRO_PAN);
  EXPECT_EQ(original.md.Report, md.Report);
  EXPECT_EQ(qmgr.depth("REPLY.Q"), 2u);  // and the original's COD; none for the copy
}

TEST(StreamingQueue, QualityOfServiceSaysWhetherAFailedCopyStopsTheOriginal) {
  struct Case {
    const char* what;
    mqsim::StreamQuality quality;
    bool copy_can_go;
    MQLONG reason;
    std::size_t original_depth, copy_depth;
  } const cases[] = {
      {"best effort, copy goes", mqsim::StreamQuality::kBestEffort, true, MQRC_NONE, 1, 1},
      {"best effort, copy dropped", mqsim::StreamQuality::kBestEffort, false, MQRC_NONE, 1, 0},
      {"must duplicate, copy goes", mqsim::StreamQuality::kMustDuplicate, true, MQRC_NONE, 1, 1},
      {"must duplicate, copy refused", mqsim::StreamQuality::kMustDuplicate, false, MQRC_Q_FULL, 0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("ORDERS", {.stream_queue = "ORDERS.COPY", .stream_quality = c.quality});
    mqsim::QueueAttributes copy_attributes;
    if (!c.copy_can_go) copy_attributes.max_depth = 0;
    qmgr.define_queue("ORDERS.COPY", copy_attributes);
    auto connection = qmgr.connect();
    MqApp app(*connection);
    const Outcome o = app.put(app.open_queue("ORDERS", MQOO_OUTPUT), "order");
    EXPECT_EQ(o.reason, c.reason);
    EXPECT_EQ(o.comp_code, c.reason == MQRC_NONE ? MQCC_OK : MQCC_FAILED);
    EXPECT_EQ(qmgr.depth("ORDERS"), c.original_depth);
    EXPECT_EQ(qmgr.depth("ORDERS.COPY"), c.copy_depth);
  }
}

TEST(StreamingQueue, TheCopyGoesInTheOriginalsUnitOfWork) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "backed out");
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("ORDERS", {.stream_queue = "ORDERS.COPY"});
    qmgr.define_queue("ORDERS.COPY");
    auto connection = qmgr.connect();
    MqApp app(*connection);
    ASSERT_EQ(app.put_under_syncpoint(app.open_queue("ORDERS", MQOO_OUTPUT), "order").comp_code,
              MQCC_OK);
    EXPECT_EQ(qmgr.depth("ORDERS.COPY"), 0u);
    commit ? app.commit() : app.back_out();
    EXPECT_EQ(qmgr.depth("ORDERS.COPY"), commit ? 1u : 0u);
    EXPECT_EQ(qmgr.depth("ORDERS"), commit ? 1u : 0u);
  }
}

}  // namespace
