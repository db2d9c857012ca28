// Asynchronous puts and MQSTAT as IBM documents them: a put with
// MQPMO_ASYNC_RESPONSE answers MQCC_OK before its outcome is known and
// hands back only part of the descriptor; MQSTAT(MQSTAT_TYPE_ASYNC_ERROR)
// later counts the puts that went, warned and failed (a distribution
// list's queues each), gives the first trouble and starts afresh; the
// exits see MQSTAT as any call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "async_status.h"
#include "distribution_list_records.h"
#include "mq_app.h"
#include "queue_manager.h"
#include "scripted_exit.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;

MQSTS status_structure(MQLONG version = MQSTS_VERSION_2) {
  MQSTS sts{};
  std::memcpy(sts.StrucId, "STAT", 4);
  sts.Version = version;
  return sts;
}

// A queue manager with a queue that takes messages, one that takes one
// more, and one that takes none.
struct Scene {
  Scene() {
    qmgr_.define_queue("OPEN.Q");
    qmgr_.define_queue("FULL.Q", {.max_depth = 1});
    qmgr_.define_queue("SHUT.Q", {.put_inhibited = true});
    connection_ = qmgr_.connect();
    app_ = std::make_unique<MqApp>(*connection_);
  }

  Outcome put_async(const std::string& queue, MQMD* md_out = nullptr, MQLONG options = 0) {
    MQMD md = mqsim::message_descriptor();
    MQPMO pmo = testsupport::put_options();
    pmo.Options |= MQPMO_ASYNC_RESPONSE | options;
    Outcome o;
    connection_->MQPUT(app_->open_queue(queue, MQOO_OUTPUT), &md, &pmo, 1, const_cast<char*>("x"),
                       &o.comp_code, &o.reason);
    if (md_out != nullptr) *md_out = md;
    return o;
  }

  Outcome stat(MQSTS& sts, MQLONG type = MQSTAT_TYPE_ASYNC_ERROR) {
    Outcome o;
    connection_->MQSTAT(type, &sts, &o.comp_code, &o.reason);
    return o;
  }

  mqsim::QueueManager qmgr_{"QM1"};
  std::unique_ptr<mqsim::Connection> connection_;
  std::unique_ptr<MqApp> app_;
};

class AsyncPut : public testing::Test, protected Scene {};

TEST(AsyncPutOutcome, AnswersAtOnceAndMqstatTellsTheFirstTroubleAndTheCounts) {
  struct Case {
    const char* what;
    std::vector<const char*> queues;  // put to in turn
    MQLONG reason;                    // MQSTAT's
    const char* failing_queue;
    MQLONG successes, failures;
  } const cases[] = {
      {"all went", {"OPEN.Q", "OPEN.Q"}, MQRC_NONE, "", 2, 0},
      {"the first failure is kept", {"FULL.Q", "FULL.Q", "SHUT.Q"}, MQRC_Q_FULL, "FULL.Q", 1, 2},
      {"inhibited", {"OPEN.Q", "SHUT.Q"}, MQRC_PUT_INHIBITED, "SHUT.Q", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    for (const char* queue : c.queues) {
      const Outcome o = scene.put_async(queue);
      EXPECT_EQ(o.comp_code, MQCC_OK);
      EXPECT_EQ(o.reason, MQRC_NONE);
    }
    MQSTS sts = status_structure();
    ASSERT_EQ(scene.stat(sts).comp_code, MQCC_OK);
    EXPECT_EQ(sts.CompCode, c.reason == MQRC_NONE ? MQCC_OK : MQCC_FAILED);
    EXPECT_EQ(sts.Reason, c.reason);
    EXPECT_EQ(sts.PutSuccessCount, c.successes);
    EXPECT_EQ(sts.PutWarningCount, 0);
    EXPECT_EQ(sts.PutFailureCount, c.failures);
    EXPECT_EQ(mqsim::field_text(sts.ObjectName), c.failing_queue);
    EXPECT_EQ(mqsim::field_text(sts.ResolvedObjectName), c.failing_queue);
    EXPECT_EQ(sts.ObjectType, MQOT_Q);
    EXPECT_EQ(sts.ObjectString.VSLength, 0);

    // A successful MQSTAT starts afresh.
    MQSTS again = status_structure();
    ASSERT_EQ(scene.stat(again).comp_code, MQCC_OK);
    EXPECT_EQ(again.Reason, MQRC_NONE);
    EXPECT_EQ(again.PutSuccessCount + again.PutFailureCount, 0);
  }
}

TEST_F(AsyncPut, ADistributionListsQueuesCountOneEach) {
  MQOR names[2]{};
  mqsim::fill_blank_padded(names[0].ObjectName, "OPEN.Q");
  mqsim::fill_blank_padded(names[1].ObjectName, "SHUT.Q");
  MQOD od = mqsim::queue_descriptor("");
  od.RecsPresent = 2;
  od.ObjectRecPtr = names;
  const MQHOBJ list = app_->open(od, MQOO_OUTPUT);
  MQMD md = mqsim::message_descriptor();
  MQPMO pmo = testsupport::put_options();
  pmo.Options |= MQPMO_ASYNC_RESPONSE;
  Outcome o;
  connection_->MQPUT(list, &md, &pmo, 1, const_cast<char*>("x"), &o.comp_code, &o.reason);
  EXPECT_EQ(o.comp_code, MQCC_OK);
  MQSTS sts = status_structure();
  ASSERT_EQ(stat(sts).comp_code, MQCC_OK);
  EXPECT_EQ(sts.PutSuccessCount, 1);
  EXPECT_EQ(sts.PutFailureCount, 1);
  EXPECT_EQ(sts.Reason, MQRC_PUT_INHIBITED);
  EXPECT_EQ(mqsim::field_text(sts.ObjectName), "SHUT.Q");
}

// IBM says an asynchronous put returns "a subset of MQMD fields"; which
// subset is not in the documentation's stored copies, so it is a switch.
TEST(AsyncPutDescriptor, HandsBackTheChosenFields) {
  for (const bool subset : {true, false}) {
    SCOPED_TRACE(subset ? "subset" : "every field");
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("Q");
    qmgr.set_async_put_returns_descriptor_subset(subset);
    auto connection = qmgr.connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("Q", MQOO_OUTPUT);
    for (const MQLONG new_id : {MQLONG{0}, MQPMO_NEW_MSG_ID}) {
      MQMD md = mqsim::message_descriptor();
      MQPMO pmo = testsupport::put_options();
      pmo.Options |= MQPMO_ASYNC_RESPONSE | new_id;
      MQLONG cc = 0, rc = 0;
      connection->MQPUT(q, &md, &pmo, 1, const_cast<char*>("x"), &cc, &rc);
      ASSERT_EQ(cc, MQCC_OK);
      EXPECT_EQ(mqsim::field_text(md.PutApplName), "mqsim-app");  // always handed back
      const bool id_back = !subset || new_id != 0;
      EXPECT_EQ(std::all_of(md.MsgId, md.MsgId + 24, [](MQBYTE b) { return b == 0; }), !id_back);
      EXPECT_EQ(mqsim::field_text(md.UserIdentifier).empty(), subset);
    }
  }
}

TEST_F(AsyncPut, MqstatRefusesWhatItCannotAnswer) {
  struct Case {
    const char* what;
    MQLONG type;
    const char* struc_id;
    MQLONG version;
    MQLONG reason;
  } const cases[] = {
      {"not an MQSTS", MQSTAT_TYPE_ASYNC_ERROR, "STS ", 1, MQRC_STS_ERROR},
      {"an unknown version", MQSTAT_TYPE_ASYNC_ERROR, "STAT", 3, MQRC_STS_ERROR},
      {"an unknown type", 7, "STAT", 1, MQRC_STAT_TYPE_ERROR},
      {"reconnection on a local connection", MQSTAT_TYPE_RECONNECTION, "STAT", 1,
       MQRC_ENVIRONMENT_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MQSTS sts = status_structure(c.version);
    std::memcpy(sts.StrucId, c.struc_id, 4);
    const Outcome o = stat(sts, c.type);
    EXPECT_EQ(o.comp_code, MQCC_FAILED);
    EXPECT_EQ(o.reason, c.reason);
  }
}

TEST(Mqstat, RunsTheExitsStatFunctions) {
  struct Case {
    const char* data;
    MQLONG comp_code, reason;
  } const cases[] = {
      {"name=A", MQCC_OK, MQRC_NONE},
      {"name=A;stat=-1", MQCC_FAILED, MQRC_SUPPRESSED_BY_EXIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    mqsim::QueueManager qmgr("QM1");
    testsupport::add_scripted_exit(qmgr, c.data);
    auto connection = qmgr.connect();
    testsupport::clear_scripted_exit_calls();
    MQSTS sts = status_structure();
    MQLONG cc = -1, rc = -1;
    connection->MQSTAT(MQSTAT_TYPE_ASYNC_ERROR, &sts, &cc, &rc);
    EXPECT_EQ(cc, c.comp_code);
    EXPECT_EQ(rc, c.reason);
    EXPECT_THAT(testsupport::scripted_exit_calls(),
                testing::ElementsAre("A:stat:before", "A:stat:after"));
  }
}

}  // namespace
