// Report messages as IBM documents them: COA when a message arrives on its
// queue, COD when an application takes it (under syncpoint, at MQCMIT),
// expiration when a get finds it expired, exception when a channel agent
// cannot deliver it; each to the original's reply-to queue, with the ids,
// data, context and properties the original's options and property
// descriptors ask for. PAN and NAN are the applications' to send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "channel.h"
#include "dead_letter_header.h"
#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;
using testsupport::Received;

std::string id_of(const MQBYTE (&id)[24]) {
  return std::string(reinterpret_cast<const char*>(id), 24);
}

const std::string kLongData(150, 'd');

class ReportMessages : public testing::Test {
 protected:
  void SetUp() override {
    qmgr_.define_queue("APP.Q");
    qmgr_.define_queue("REPLY.Q");
    qmgr_.set_clock([this] { return now_; });
    connection_ = qmgr_.connect();
    app_ = std::make_unique<MqApp>(*connection_);
    queue_ = app_->open_queue("APP.Q");
    replies_ = app_->open_queue("REPLY.Q", MQOO_INPUT_AS_Q_DEF);
  }

  static MQMD asking(MQLONG report) {
    MQMD md = mqsim::message_descriptor();
    md.Report = report;
    md.Priority = 4;
    md.Persistence = MQPER_PERSISTENT;
    mqsim::fill_blank_padded(md.ReplyToQ, "REPLY.Q");
    return md;
  }

  Outcome put(MQMD& md, const std::string& data = kLongData, MQLONG options = MQPMO_NO_SYNCPOINT,
              MQHMSG properties = MQHM_NONE) {
    MQPMO pmo = testsupport::put_options(properties);
    pmo.Options = options;
    Outcome o;
    connection_->MQPUT(queue_, &md, &pmo, static_cast<MQLONG>(data.size()),
                       const_cast<char*>(data.data()), &o.comp_code, &o.reason);
    return o;
  }

  Received report(MQHMSG properties = MQHM_NONE) { return app_->get(replies_, properties); }

  std::chrono::system_clock::time_point now_ =
      std::chrono::system_clock::time_point() + std::chrono::hours(24 * 365 * 50);
  mqsim::QueueManager qmgr_{"QM1"};
  std::unique_ptr<mqsim::Connection> connection_;
  std::unique_ptr<MqApp> app_;
  MQHOBJ queue_ = MQHO_UNUSABLE_HOBJ;
  MQHOBJ replies_ = MQHO_UNUSABLE_HOBJ;
};

TEST_F(ReportMessages, ArrivalAndDeliveryReportsCarryWhatTheOptionsAsk) {
  struct Case {
    const char* what;
    MQLONG report;
    bool on_arrival;
    MQLONG feedback;
    std::size_t data_length;
  } const cases[] = {
      {"COA", MQRO_COA, true, MQFB_COA, 0},
      {"COA with data", MQRO_COA_WITH_DATA, true, MQFB_COA, 100},
      {"COA with full data", MQRO_COA_WITH_FULL_DATA, true, MQFB_COA, 150},
      {"COD", MQRO_COD, false, MQFB_COD, 0},
      {"COD with data", MQRO_COD_WITH_DATA, false, MQFB_COD, 100},
      {"COD with full data", MQRO_COD_WITH_FULL_DATA, false, MQFB_COD, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MQMD md = asking(c.report);
    ASSERT_EQ(put(md).comp_code, MQCC_OK);
    EXPECT_EQ(qmgr_.depth("REPLY.Q"), c.on_arrival ? 1u : 0u);
    const Received original = app_->get(queue_);
    ASSERT_EQ(qmgr_.depth("REPLY.Q"), 1u);

    const Received got = report();
    EXPECT_EQ(got.md.MsgType, MQMT_REPORT);
    EXPECT_EQ(got.md.Feedback, c.feedback);
    EXPECT_EQ(got.data, kLongData.substr(0, c.data_length));
    EXPECT_EQ(std::string(got.md.Format, 8), "MQSTR   ");
    // A new message id, the original's as correlation id, by default.
    EXPECT_NE(id_of(got.md.MsgId), id_of(md.MsgId));
    EXPECT_EQ(id_of(got.md.CorrelId), id_of(md.MsgId));
    EXPECT_EQ(got.md.Priority, 4);
    EXPECT_EQ(got.md.Persistence, MQPER_PERSISTENT);
    EXPECT_EQ(got.md.Expiry, MQEI_UNLIMITED);
    EXPECT_EQ(got.md.Report, MQRO_NONE);
    // The original's identity; the queue manager's origin.
    EXPECT_EQ(mqsim::field_text(got.md.UserIdentifier), "mqsimuser");
    EXPECT_EQ(got.md.PutApplType, MQAT_QMGR);
    EXPECT_EQ(mqsim::field_text(got.md.PutApplName), "QM1");
    EXPECT_EQ(mqsim::field_text(got.md.ReplyToQ), "");
    EXPECT_EQ(original.outcome.comp_code, MQCC_OK);
    EXPECT_EQ(mqsim::field_text(original.md.ReplyToQMgr), "QM1");  // MQ fills it on the put
  }
}

TEST_F(ReportMessages, TheOriginalsOptionsChooseTheReportsIds) {
  struct Case {
    const char* what;
    MQLONG options;
    bool msg_id_passed;
    bool correl_id_passed;
  } const cases[] = {
      {"MQRO_PASS_MSG_ID", MQRO_PASS_MSG_ID, true, false},
      {"MQRO_PASS_CORREL_ID", MQRO_PASS_CORREL_ID, false, true},
      {"both", MQRO_PASS_MSG_ID | MQRO_PASS_CORREL_ID, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MQMD md = asking(MQRO_COA | c.options);
    std::memcpy(md.CorrelId, "CORREL-OF-THE-ORIGINAL..", 24);
    ASSERT_EQ(put(md).comp_code, MQCC_OK);
    const Received got = report();
    EXPECT_EQ(id_of(got.md.MsgId) == id_of(md.MsgId), c.msg_id_passed);
    EXPECT_EQ(id_of(got.md.CorrelId),
              c.correl_id_passed ? "CORREL-OF-THE-ORIGINAL.." : id_of(md.MsgId));
    app_->get(queue_);
  }
}

TEST_F(ReportMessages, PassDiscardAndExpiryHandsOnTheRemainingExpiry) {
  struct Case {
    MQLONG options;
    MQLONG expiry;
    MQLONG report;
  } const cases[] = {
      {MQRO_PASS_DISCARD_AND_EXPIRY | MQRO_DISCARD_MSG, 500, MQRO_DISCARD_MSG},
      {MQRO_PASS_DISCARD_AND_EXPIRY, 500, MQRO_NONE},
      {MQRO_DISCARD_MSG, MQEI_UNLIMITED, MQRO_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    MQMD md = asking(MQRO_COA | c.options);
    md.Expiry = 600;  // a minute
    ASSERT_EQ(put(md, "short").comp_code, MQCC_OK);
    now_ += std::chrono::seconds(10);
    const Received got = report();
    EXPECT_EQ(got.md.Expiry, c.expiry);
    EXPECT_EQ(got.md.Report, c.report);
    EXPECT_EQ(app_->get(queue_).md.Expiry, 500);  // what is left of the original's
  }
}

TEST_F(ReportMessages, CarryThePropertiesWhoseCopyOptionsNameReports) {
  const MQHMSG properties = connection_->create_message_handle();
  for (const auto& [name, copy] : std::map<std::string, MQLONG>{{"default", MQCOPY_DEFAULT},
                                                                {"all", MQCOPY_ALL},
                                                                {"reply", MQCOPY_REPLY},
                                                                {"none", MQCOPY_NONE}}) {
    mqsim::Property property = mqsim::string_property(name, "v");
    property.copy_options = copy;
    connection_->set_property(properties, property);
  }
  MQMD md = asking(MQRO_COD);
  ASSERT_EQ(put(md, kLongData, MQPMO_NO_SYNCPOINT, properties).comp_code, MQCC_OK);
  app_->get(queue_);
  const MQHMSG into = connection_->create_message_handle();
  ASSERT_EQ(report(into).outcome.comp_code, MQCC_OK);
  std::vector<std::string> names;
  for (const auto& property : connection_->properties(into)) names.push_back(property.name);
  EXPECT_THAT(names, testing::UnorderedElementsAre("default", "all"));
}

TEST_F(ReportMessages, UnderSyncpointGoWithTheUnitOfWork) {
  struct Case {
    const char* what;
    MQLONG report;
    bool commit;
    std::size_t reports;
  } const cases[] = {
      {"COA of a put committed", MQRO_COA, true, 1},
      {"COA of a put backed out", MQRO_COA, false, 0},
      {"COD of a get committed", MQRO_COD, true, 1},
      {"COD of a get backed out", MQRO_COD, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MQMD md = asking(c.report);
    const bool put_in_unit = c.report == MQRO_COA;
    ASSERT_EQ(put(md, "work", put_in_unit ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT).comp_code,
              MQCC_OK);
    if (!put_in_unit) {
      ASSERT_EQ(app_->get(queue_, MQHM_NONE, 4096, MQGMO_SYNCPOINT).outcome.comp_code, MQCC_OK);
    }
    EXPECT_EQ(qmgr_.depth("REPLY.Q"), 0u);
    c.commit ? app_->commit() : app_->back_out();
    EXPECT_EQ(qmgr_.depth("REPLY.Q"), c.reports);
    while (qmgr_.depth("REPLY.Q") > 0) report();
    while (qmgr_.depth("APP.Q") > 0) app_->get(queue_);
  }
}

TEST_F(ReportMessages, AnExpiredMessageIsDiscardedWhenAGetWouldFindItAndReported) {
  for (const MQLONG browse : {MQLONG{0}, MQGMO_BROWSE_FIRST}) {
    SCOPED_TRACE(browse != 0 ? "browse" : "get");
    const MQHOBJ reader = app_->open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF | MQOO_BROWSE);
    MQMD md = asking(MQRO_EXPIRATION_WITH_DATA);
    md.Expiry = 10;  // a second
    ASSERT_EQ(put(md).comp_code, MQCC_OK);
    MQMD after = mqsim::message_descriptor();
    ASSERT_EQ(put(after, "behind it").comp_code, MQCC_OK);

    now_ += std::chrono::milliseconds(400);
    const Received early = app_->get(reader, MQHM_NONE, 4096, MQGMO_BROWSE_FIRST);
    EXPECT_EQ(early.data, kLongData);
    EXPECT_EQ(early.md.Expiry, 6);  // what is left, in tenths of a second

    now_ += std::chrono::seconds(1);
    EXPECT_EQ(app_->get(reader, MQHM_NONE, 4096, browse).data, "behind it");
    EXPECT_EQ(qmgr_.depth("APP.Q"), browse != 0 ? 1u : 0u);
    const Received got = report();
    EXPECT_EQ(got.md.Feedback, MQFB_EXPIRATION);
    EXPECT_EQ(got.data, kLongData.substr(0, 100));
    EXPECT_EQ(id_of(got.md.CorrelId), id_of(md.MsgId));
    while (qmgr_.depth("APP.Q") > 0) app_->get(queue_);
  }
}

TEST_F(ReportMessages, APutAskingForAReplyOrReportNeedsAReplyToQueue) {
  for (const auto& [report, type] :
       {std::pair{MQRO_COA, MQMT_DATAGRAM}, std::pair{MQRO_COD_WITH_DATA, MQMT_DATAGRAM},
        std::pair{MQRO_EXCEPTION, MQMT_DATAGRAM}, std::pair{MQRO_EXPIRATION, MQMT_DATAGRAM},
        std::pair{MQRO_PAN, MQMT_DATAGRAM}, std::pair{MQRO_NONE, MQMT_REQUEST}}) {
    SCOPED_TRACE(report);
    MQMD md = asking(report);
    md.MsgType = type;
    mqsim::fill_blank_padded(md.ReplyToQ, "");
    const Outcome o = put(md);
    EXPECT_EQ(o.comp_code, MQCC_FAILED);
    EXPECT_EQ(o.reason, MQRC_MISSING_REPLY_TO_Q);
  }
  EXPECT_EQ(qmgr_.depth("APP.Q"), 0u);
}

// PAN and NAN are the receiving application's: the queue manager carries
// the report it puts and makes none of its own.
TEST_F(ReportMessages, ActionNotificationsAreTheApplicationsToSend) {
  MQMD request = asking(MQRO_PAN | MQRO_NAN);
  request.MsgType = MQMT_REQUEST;
  ASSERT_EQ(put(request, "do it").comp_code, MQCC_OK);
  const Received got = app_->get(queue_);
  EXPECT_EQ(qmgr_.depth("REPLY.Q"), 0u);
  for (const MQLONG feedback : {MQFB_PAN, MQFB_NAN}) {
    MQMD notification = mqsim::message_descriptor();
    notification.MsgType = MQMT_REPORT;
    notification.Feedback = feedback;
    std::memcpy(notification.CorrelId, got.md.MsgId, 24);
    MQOD od = mqsim::queue_descriptor(mqsim::field_text(got.md.ReplyToQ));
    MQPMO pmo = testsupport::put_options();
    Outcome o;
    connection_->MQPUT1(&od, &notification, &pmo, 0, nullptr, &o.comp_code, &o.reason);
    ASSERT_EQ(o.comp_code, MQCC_OK);
    const Received sent = report();
    EXPECT_EQ(sent.md.MsgType, MQMT_REPORT);
    EXPECT_EQ(sent.md.Feedback, feedback);
    EXPECT_EQ(id_of(sent.md.CorrelId), id_of(request.MsgId));
    EXPECT_EQ(mqsim::field_text(sent.md.PutApplName), "mqsim-app");
  }
  EXPECT_EQ(qmgr_.depth("REPLY.Q"), 0u);
}

TEST_F(ReportMessages, ThatCannotReachTheReplyQueueAreDeadLetteredOrDiscarded) {
  qmgr_.define_queue("DLQ");
  qmgr_.set_dead_letter_queue("DLQ");
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "discarded" : "dead-lettered");
    MQMD md = asking(MQRO_COA | (discard ? MQRO_PASS_DISCARD_AND_EXPIRY | MQRO_DISCARD_MSG : 0));
    mqsim::fill_blank_padded(md.ReplyToQ, "NO.SUCH.Q");
    ASSERT_EQ(put(md).comp_code, MQCC_OK);
    EXPECT_EQ(qmgr_.depth("DLQ"), 1u);  // the first case's, still there
  }
  const Received dead = app_->get(app_->open_queue("DLQ", MQOO_INPUT_AS_Q_DEF));
  EXPECT_EQ(std::string(dead.md.Format, 8), "MQDEAD  ");
  EXPECT_EQ(dead.md.MsgType, MQMT_REPORT);
  mqsim::MQDLH header;
  std::memcpy(&header, dead.data.data(), sizeof header);
  EXPECT_EQ(header.Reason, MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(mqsim::field_text(header.DestQName), "NO.SUCH.Q");
}

// IBM documents the queue manager's own name as a generated message's
// PutApplName only for z/OS: the origin context is a switch.
TEST(ReportOrigin, IsTheQueueManagersOrTheCausingApplicationsAsChosen) {
  for (const bool from_queue_manager : {true, false}) {
    SCOPED_TRACE(from_queue_manager ? "the queue manager's" : "the application's");
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("APP.Q");
    qmgr.define_queue("REPLY.Q");
    qmgr.set_report_origin_from_queue_manager(from_queue_manager);
    mqsim::ApplicationIdentity consumer;
    consumer.appl_name = "order-consumer";
    consumer.user_id = "consumer";
    auto producer_connection = qmgr.connect();
    auto consumer_connection = qmgr.connect(consumer);
    MqApp producer(*producer_connection), reader(*consumer_connection);
    MQMD md = mqsim::message_descriptor();
    md.Report = MQRO_COD;
    mqsim::fill_blank_padded(md.ReplyToQ, "REPLY.Q");
    MQPMO pmo = testsupport::put_options();
    MQLONG cc = 0, rc = 0;
    producer_connection->MQPUT(producer.open_queue("APP.Q"), &md, &pmo, 1, const_cast<char*>("x"),
                               &cc, &rc);
    reader.get(reader.open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF));
    const Received got = reader.get(reader.open_queue("REPLY.Q", MQOO_INPUT_AS_Q_DEF));
    EXPECT_EQ(got.md.PutApplType, from_queue_manager ? MQAT_QMGR : MQAT_UNIX);
    EXPECT_EQ(mqsim::field_text(got.md.PutApplName), from_queue_manager ? "QM1" : "order-consumer");
    EXPECT_EQ(mqsim::field_text(got.md.UserIdentifier), "mqsimuser");  // always the original's
  }
}

// Across a channel: the queue manager that owns the destination makes the
// COA, the receiving agent the exception report (dead-lettering or
// discarding the message first); both travel back through the
// transmission queue named after the original's queue manager.
class ReportsAcrossAChannel : public testing::Test {
 protected:
  void SetUp() override {
    qm1_.define_queue("QM2");
    qm1_.define_queue("REPLY.Q");
    qm2_.define_queue("QM1");
    qm2_.define_queue("TARGET.Q");
    qm2_.define_queue("FULL.Q", {.max_depth = 0});
    qm2_.define_queue("SHUT.Q", {.put_inhibited = true});
    qm2_.define_queue("DLQ");
    for (const char* queue : {"TARGET.Q", "FULL.Q", "SHUT.Q", "MISSING.Q"}) {
      qm1_.define_remote_queue(std::string("TO.") + queue, queue, "QM2", "QM2");
    }
  }

  // Puts to the remote queue, moves it across and the reports back; the
  // report that arrived, if any.
  std::optional<Received> send(const std::string& queue, MQLONG report) {
    auto connection = qm1_.connect();
    MqApp app(*connection);
    MQMD md = mqsim::message_descriptor();
    md.Report = report;
    mqsim::fill_blank_padded(md.ReplyToQ, "REPLY.Q");
    MQPMO pmo = testsupport::put_options();
    MQLONG cc = 0, rc = 0;
    connection->MQPUT(app.open_queue("TO." + queue, MQOO_OUTPUT), &md, &pmo,
                      static_cast<MQLONG>(kLongData.size()), const_cast<char*>(kLongData.data()),
                      &cc, &rc);
    sent_ = md;
    mqsim::Channel there("QM1.TO.QM2", qm1_, "QM2", qm2_);
    there.transfer();
    mqsim::Channel back("QM2.TO.QM1", qm2_, "QM1", qm1_);
    back.transfer();
    if (qm1_.depth("REPLY.Q") == 0) return std::nullopt;
    return app.get(app.open_queue("REPLY.Q", MQOO_INPUT_AS_Q_DEF));
  }

  mqsim::QueueManager qm1_{"QM1"};
  mqsim::QueueManager qm2_{"QM2"};
  MQMD sent_{};
};

TEST_F(ReportsAcrossAChannel, ArrivalIsConfirmedByTheDestinationsQueueManager) {
  const auto got = send("TARGET.Q", MQRO_COA | MQRO_EXCEPTION);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->md.Feedback, MQFB_COA);
  EXPECT_EQ(mqsim::field_text(got->md.PutApplName), "QM2");
  EXPECT_EQ(id_of(got->md.CorrelId), id_of(sent_.MsgId));
  EXPECT_EQ(qm2_.depth("TARGET.Q"), 1u);
}

TEST_F(ReportsAcrossAChannel, WhatCannotBeDeliveredIsReportedOnceDealtWith) {
  struct Case {
    const char* queue;
    bool dead_letter_queue;
    MQLONG discard;
    MQLONG feedback;  // 0: no report, the message stays on the transmission queue
  } const cases[] = {
      {"FULL.Q", true, 0, MQRC_Q_FULL},
      {"SHUT.Q", true, 0, MQRC_PUT_INHIBITED},
      {"MISSING.Q", true, 0, MQRC_UNKNOWN_OBJECT_NAME},
      {"FULL.Q", false, MQRO_DISCARD_MSG, MQRC_Q_FULL},
      {"FULL.Q", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.queue) + (c.dead_letter_queue ? " with a dead-letter queue" : "") +
                 (c.discard != 0 ? " discarded" : ""));
    qm2_.set_dead_letter_queue(c.dead_letter_queue ? "DLQ" : "");
    const auto got = send(c.queue, MQRO_EXCEPTION_WITH_DATA | MQRO_COA | c.discard);
    ASSERT_EQ(got.has_value(), c.feedback != 0);
    EXPECT_EQ(qm2_.depth("DLQ"), c.dead_letter_queue ? 1u : 0u);
    EXPECT_EQ(qm1_.depth("QM2"), c.feedback != 0 ? 0u : 1u);
    if (got) {
      EXPECT_EQ(got->md.MsgType, MQMT_REPORT);
      EXPECT_EQ(got->md.Feedback, c.feedback);
      EXPECT_EQ(got->data, kLongData.substr(0, 100));
      EXPECT_EQ(id_of(got->md.CorrelId), id_of(sent_.MsgId));
      // The receiving agent put it, as the application it is.
      EXPECT_EQ(mqsim::field_text(got->md.PutApplName), mqsim::kChannelAgentProgram);
    }
    auto cleaner = qm2_.connect();
    MqApp drain(*cleaner);
    while (qm2_.depth("DLQ") > 0) drain.get(drain.open_queue("DLQ", MQOO_INPUT_AS_Q_DEF));
    auto sender_side = qm1_.connect();
    MqApp drain_sender(*sender_side);
    while (qm1_.depth("QM2") > 0)
      drain_sender.get(drain_sender.open_queue("QM2", MQOO_INPUT_AS_Q_DEF));
  }
}

}  // namespace
