// Distribution lists as IBM documents them: MQOPEN of the queues that an
// MQOD's object records name (by offset or by pointer), one copy of each
// message put to every queue that opened, the destinations' own ids from
// the put-message records, and the response records set only when the
// destinations' outcomes differ (MQRC_MULTIPLE_REASONS).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "distribution_list_records.h"
#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;

constexpr MQRR kUnset = {-7, -7};

std::string id_of(const MQBYTE (&id)[24]) {
  return std::string(reinterpret_cast<const char*>(id), 24);
}

// An MQOD that names a list, its object and response records right behind
// it so that offsets from the MQOD can reach them, or elsewhere by pointer.
struct ListDescriptor {
  MQOD od{};
  MQOR names[4]{};
  MQRR responses[4]{};

  ListDescriptor(const std::vector<std::pair<std::string, std::string>>& queues, bool by_offset) {
    std::memcpy(od.StrucId, "OD  ", 4);
    od.Version = 4;
    od.ObjectType = MQOT_Q;
    od.RecsPresent = static_cast<MQLONG>(queues.size());
    for (std::size_t i = 0; i < queues.size(); ++i) {
      mqsim::fill_blank_padded(names[i].ObjectName, queues[i].first);
      mqsim::fill_blank_padded(names[i].ObjectQMgrName, queues[i].second);
      responses[i] = kUnset;
    }
    if (by_offset) {
      od.ObjectRecOffset = static_cast<MQLONG>(offsetof(ListDescriptor, names));
      od.ResponseRecOffset = static_cast<MQLONG>(offsetof(ListDescriptor, responses));
    } else {
      od.ObjectRecPtr = names;
      od.ResponseRecPtr = responses;
    }
  }
  ListDescriptor(const ListDescriptor&) = delete;
};

std::vector<std::pair<MQLONG, MQLONG>> outcomes_of(const MQRR* records, std::size_t count) {
  std::vector<std::pair<MQLONG, MQLONG>> out;
  for (std::size_t i = 0; i < count; ++i) out.emplace_back(records[i].CompCode, records[i].Reason);
  return out;
}

class DistributionList : public testing::Test {
 protected:
  void SetUp() override {
    qmgr_.define_queue("A.Q");
    qmgr_.define_queue("B.Q");
    qmgr_.define_queue("QM2");  // the transmission queue to QM2
    qmgr_.define_remote_queue("FAR.Q", "TARGET.Q", "QM2", "QM2");
    qmgr_.define_alias_queue("B.ALIAS", "B.Q");
    qmgr_.define_topic("NEWS", "news");
    qmgr_.define_alias_queue("NEWS.ALIAS", "NEWS", mqsim::AliasTarget::kTopic);
    qmgr_.define_queue("FULL.Q", {.max_depth = 0});
    qmgr_.define_queue("SHUT.Q", {.put_inhibited = true});
    connection_ = qmgr_.connect();
    app_ = std::make_unique<MqApp>(*connection_);
  }

  Outcome open(ListDescriptor& list, MQHOBJ& hobj, MQLONG options = MQOO_OUTPUT) {
    Outcome o;
    connection_->MQOPEN(&list.od, options, &hobj, &o.comp_code, &o.reason);
    return o;
  }

  Outcome put(MQHOBJ hobj, MQPMO& pmo, MQMD& md, const std::string& data = "copy") {
    Outcome o;
    connection_->MQPUT(hobj, &md, &pmo, static_cast<MQLONG>(data.size()),
                       const_cast<char*>(data.data()), &o.comp_code, &o.reason);
    return o;
  }

  testsupport::Received get(const std::string& queue, MQHMSG handle = MQHM_NONE) {
    return app_->get(app_->open_queue(queue, MQOO_INPUT_AS_Q_DEF), handle);
  }

  mqsim::QueueManager qmgr_{"QM1"};
  std::unique_ptr<mqsim::Connection> connection_;
  std::unique_ptr<MqApp> app_;
};

TEST_F(DistributionList, EachQueueThatOpenedGetsACopyWithItsOwnMessageId) {
  for (const bool by_offset : {true, false}) {
    SCOPED_TRACE(by_offset ? "records by offset" : "records by pointer");
    ListDescriptor list({{"A.Q", ""}, {"B.ALIAS", "QM1"}, {"FAR.Q", ""}, {"ELSEWHERE.Q", "QM2"}},
                        by_offset);
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    const Outcome opened = open(list, hobj);
    ASSERT_EQ(opened.comp_code, MQCC_OK) << opened.reason;
    EXPECT_EQ(list.od.KnownDestCount, 2);    // local queues
    EXPECT_EQ(list.od.UnknownDestCount, 2);  // through the transmission queue
    EXPECT_EQ(list.od.InvalidDestCount, 0);
    EXPECT_EQ(mqsim::field_text(list.od.ResolvedQName), "");
    EXPECT_EQ(list.od.ResolvedType, MQOT_Q);
    EXPECT_EQ(list.responses[0].CompCode, kUnset.CompCode);  // not mixed: records untouched

    const MQHMSG properties = connection_->create_message_handle();
    connection_->set_property(properties, mqsim::string_property("order", "42"));
    MQMD md = mqsim::message_descriptor();
    MQPMO pmo = testsupport::put_options(properties);
    const Outcome o = put(hobj, pmo, md);
    ASSERT_EQ(o.comp_code, MQCC_OK) << o.reason;
    EXPECT_EQ(pmo.KnownDestCount, 2);
    EXPECT_EQ(pmo.UnknownDestCount, 2);
    EXPECT_EQ(pmo.InvalidDestCount, 0);
    // MQ makes the ids but leaves the descriptor's as it was.
    EXPECT_EQ(id_of(md.MsgId), std::string(24, '\0'));

    std::set<std::string> ids;
    for (const char* queue : {"A.Q", "B.Q"}) {
      SCOPED_TRACE(queue);
      const MQHMSG into = connection_->create_message_handle();
      const auto got = get(queue, into);
      ASSERT_EQ(got.outcome.comp_code, MQCC_OK);
      EXPECT_EQ(got.data, "copy");
      EXPECT_THAT(connection_->properties(into),
                  testing::ElementsAre(mqsim::string_property("order", "42")));
      ids.insert(id_of(got.md.MsgId));
    }
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(qmgr_.depth("QM2"), 2u);
    while (qmgr_.depth("QM2") > 0) get("QM2");
  }
}

TEST_F(DistributionList, ResponseRecordsAnswerOnlyForAMixedOpen) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> queues;
    Outcome expected;
    std::vector<std::pair<MQLONG, MQLONG>> records;  // empty: left as they were
    MQLONG known, invalid;
  } const cases[] = {
      {"some open",
       {{"A.Q", ""}, {"NO.SUCH.Q", ""}, {"NEWS.ALIAS", ""}},
       {MQCC_WARNING, MQRC_MULTIPLE_REASONS},
       {{MQCC_OK, MQRC_NONE},
        {MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME},
        {MQCC_FAILED, MQRC_ALIAS_BASE_Q_TYPE_ERROR}},
       1,
       2},
      {"none open, for one reason",
       {{"NO.SUCH.Q", ""}, {"NOR.THIS.Q", ""}},
       {MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME},
       {},
       0,
       2},
      {"none open, for different reasons",
       {{"NO.SUCH.Q", ""}, {"X.Q", "NO.SUCH.QMGR"}},
       {MQCC_FAILED, MQRC_MULTIPLE_REASONS},
       {{MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME}, {MQCC_FAILED, MQRC_UNKNOWN_REMOTE_Q_MGR}},
       0,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ListDescriptor list(c.queues, false);
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    const Outcome o = open(list, hobj);
    EXPECT_EQ(o.comp_code, c.expected.comp_code);
    EXPECT_EQ(o.reason, c.expected.reason);
    EXPECT_EQ(hobj == MQHO_UNUSABLE_HOBJ, c.expected.comp_code == MQCC_FAILED);
    EXPECT_EQ(list.od.KnownDestCount, c.known);
    EXPECT_EQ(list.od.InvalidDestCount, c.invalid);
    const auto records = outcomes_of(list.responses, c.queues.size());
    if (c.records.empty()) {
      EXPECT_THAT(records, testing::Each(std::make_pair(kUnset.CompCode, kUnset.Reason)));
    } else {
      EXPECT_EQ(records, c.records);
    }
  }
}

TEST_F(DistributionList, MisdescribedListsAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(ListDescriptor&);
    MQLONG options;
    MQLONG reason;
  } const cases[] = {
      {"fewer than no records", [](ListDescriptor& l) { l.od.RecsPresent = -1; }, MQOO_OUTPUT,
       MQRC_RECS_PRESENT_ERROR},
      {"records for a topic", [](ListDescriptor& l) { l.od.ObjectType = MQOT_TOPIC; }, MQOO_OUTPUT,
       MQRC_RECS_PRESENT_ERROR},
      {"object records by offset and pointer",
       [](ListDescriptor& l) { l.od.ObjectRecOffset = sizeof(MQOD); }, MQOO_OUTPUT,
       MQRC_OBJECT_RECORDS_ERROR},
      {"no object records", [](ListDescriptor& l) { l.od.ObjectRecPtr = nullptr; }, MQOO_OUTPUT,
       MQRC_OBJECT_RECORDS_ERROR},
      {"response records by offset and pointer",
       [](ListDescriptor& l) { l.od.ResponseRecOffset = sizeof(MQOD); }, MQOO_OUTPUT,
       MQRC_RESPONSE_RECORDS_ERROR},
      {"opened for input", [](ListDescriptor&) {}, MQOO_OUTPUT | MQOO_INPUT_SHARED,
       MQRC_OPTION_NOT_VALID_FOR_TYPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ListDescriptor list({{"A.Q", ""}, {"B.Q", ""}}, false);
    c.spoil(list);
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    const Outcome o = open(list, hobj, c.options);
    EXPECT_EQ(o.comp_code, MQCC_FAILED);
    EXPECT_EQ(o.reason, c.reason);
  }
}

// A put-message record holds only the fields PutMsgRecFields names, in
// MQ's order: here CorrelId, Feedback and MsgId's absence shift offsets.
TEST_F(DistributionList, PutMessageRecordsGiveEachDestinationItsIds) {
  struct Record {
    MQBYTE MsgId[24];
    MQBYTE CorrelId[24];
    MQLONG Feedback;
  };
  static_assert(
      sizeof(Record) ==
      mqsim::put_message_record_layout(MQPMRF_MSG_ID | MQPMRF_CORREL_ID | MQPMRF_FEEDBACK).length);
  struct Case {
    const char* what;
    MQLONG options;
    bool given_first_id;
    bool same_correl_ids;
  } const cases[] = {
      {"the record's ids", MQPMO_NO_SYNCPOINT, true, false},
      {"MQPMO_NEW_MSG_ID makes every message id", MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID, false,
       false},
      {"MQPMO_NEW_CORREL_ID makes one correlation id for all",
       MQPMO_NO_SYNCPOINT | MQPMO_NEW_CORREL_ID, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ListDescriptor list({{"A.Q", ""}, {"B.Q", ""}, {"B.ALIAS", ""}}, true);
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    ASSERT_EQ(open(list, hobj).comp_code, MQCC_OK);
    Record records[2]{};
    std::memcpy(records[0].MsgId, "GIVEN-ID-FOR-THE-FIRST..", 24);
    std::memcpy(records[0].CorrelId, "CORREL-OF-THE-FIRST.....", 24);
    std::memcpy(records[1].CorrelId, "CORREL-OF-THE-SECOND....", 24);
    records[0].Feedback = 65536;
    records[1].Feedback = 65537;
    MQMD md = mqsim::message_descriptor();
    std::memcpy(md.CorrelId, "CORREL-OF-THE-MQMD......", 24);
    MQPMO pmo = testsupport::put_options();
    pmo.Options = c.options;
    pmo.RecsPresent = 2;  // fewer records than queues: the third takes the MQMD's
    pmo.PutMsgRecFields = MQPMRF_MSG_ID | MQPMRF_CORREL_ID | MQPMRF_FEEDBACK;
    pmo.PutMsgRecPtr = records;
    ASSERT_EQ(put(hobj, pmo, md).comp_code, MQCC_OK);

    const auto first = get("A.Q");
    const auto second = get("B.Q");
    const auto third = get("B.Q");
    EXPECT_EQ(id_of(first.md.MsgId) == "GIVEN-ID-FOR-THE-FIRST..", c.given_first_id);
    EXPECT_EQ(std::set<std::string>(
                  {id_of(first.md.MsgId), id_of(second.md.MsgId), id_of(third.md.MsgId)})
                  .size(),
              3u);
    // The ids used come back in the records.
    EXPECT_EQ(id_of(records[0].MsgId), id_of(first.md.MsgId));
    EXPECT_EQ(id_of(records[1].MsgId), id_of(second.md.MsgId));
    if (c.same_correl_ids) {
      EXPECT_EQ(id_of(first.md.CorrelId), id_of(third.md.CorrelId));
      EXPECT_EQ(id_of(first.md.CorrelId), id_of(md.CorrelId));
      EXPECT_NE(id_of(first.md.CorrelId), "CORREL-OF-THE-FIRST.....");
    } else {
      EXPECT_EQ(id_of(first.md.CorrelId), "CORREL-OF-THE-FIRST.....");
      EXPECT_EQ(id_of(second.md.CorrelId), "CORREL-OF-THE-SECOND....");
      EXPECT_EQ(id_of(third.md.CorrelId), "CORREL-OF-THE-MQMD......");
    }
    EXPECT_EQ(first.md.Feedback, 65536);
    EXPECT_EQ(second.md.Feedback, 65537);
    EXPECT_EQ(third.md.Feedback, MQFB_NONE);
  }
}

TEST_F(DistributionList, PutMessageRecordsMustBeDescribedRightly) {
  MQBYTE token_record[32] = {3, 'a', 'b', 'c'};
  struct Case {
    const char* what;
    MQLONG fields;
    MQLONG options;
    bool by_offset_too;
    MQLONG reason;
  } const cases[] = {
      {"an unknown field", 32, MQPMO_NO_SYNCPOINT, false, MQRC_PMO_RECORD_FLAGS_ERROR},
      {"an accounting token without setting identity", MQPMRF_ACCOUNTING_TOKEN, MQPMO_NO_SYNCPOINT,
       false, MQRC_PMO_RECORD_FLAGS_ERROR},
      {"records by offset and pointer", MQPMRF_ACCOUNTING_TOKEN,
       MQPMO_NO_SYNCPOINT | MQPMO_SET_ALL_CONTEXT, true, MQRC_PUT_MSG_RECORDS_ERROR},
      {"an accounting token set with all context", MQPMRF_ACCOUNTING_TOKEN,
       MQPMO_NO_SYNCPOINT | MQPMO_SET_ALL_CONTEXT, false, MQRC_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ListDescriptor list({{"A.Q", ""}}, false);
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    ASSERT_EQ(open(list, hobj, MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT).comp_code, MQCC_OK);
    MQMD md = mqsim::message_descriptor();
    MQPMO pmo = testsupport::put_options();
    pmo.Options = c.options;
    pmo.RecsPresent = 1;
    pmo.PutMsgRecFields = c.fields;
    pmo.PutMsgRecPtr = token_record;
    if (c.by_offset_too) pmo.PutMsgRecOffset = sizeof(MQPMO);
    const Outcome o = put(hobj, pmo, md);
    EXPECT_EQ(o.reason, c.reason);
    if (c.reason == MQRC_NONE) {
      EXPECT_EQ(std::memcmp(get("A.Q").md.AccountingToken, token_record, 32), 0);
    }
  }
}

TEST_F(DistributionList, APutThatFailsForSomeQueuesSaysWhichInItsResponseRecords) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> queues;
    Outcome expected;
    std::vector<std::pair<MQLONG, MQLONG>> records;
  } const cases[] = {
      {"one of three went",
       {{"A.Q", ""}, {"FULL.Q", ""}, {"SHUT.Q", ""}},
       {MQCC_WARNING, MQRC_MULTIPLE_REASONS},
       {{MQCC_OK, MQRC_NONE}, {MQCC_FAILED, MQRC_Q_FULL}, {MQCC_FAILED, MQRC_PUT_INHIBITED}}},
      {"a queue that did not open counts as failed",
       {{"A.Q", ""}, {"NO.SUCH.Q", ""}},
       {MQCC_WARNING, MQRC_MULTIPLE_REASONS},
       {{MQCC_OK, MQRC_NONE}, {MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME}}},
      {"all failed alike", {{"FULL.Q", ""}, {"FULL.Q", ""}}, {MQCC_FAILED, MQRC_Q_FULL}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ListDescriptor list(c.queues, false);
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    ASSERT_NE(open(list, hobj).comp_code, MQCC_FAILED);
    MQRR responses[4] = {kUnset, kUnset, kUnset, kUnset};
    MQMD md = mqsim::message_descriptor();
    MQPMO pmo = testsupport::put_options();
    pmo.RecsPresent = static_cast<MQLONG>(c.queues.size());
    pmo.ResponseRecPtr = responses;
    const Outcome o = put(hobj, pmo, md);
    EXPECT_EQ(o.comp_code, c.expected.comp_code);
    EXPECT_EQ(o.reason, c.expected.reason);
    const auto records = outcomes_of(responses, c.queues.size());
    if (c.records.empty()) {
      EXPECT_THAT(records, testing::Each(std::make_pair(kUnset.CompCode, kUnset.Reason)));
    } else {
      EXPECT_EQ(records, c.records);
      EXPECT_EQ(pmo.KnownDestCount, 1);
      EXPECT_EQ(pmo.InvalidDestCount, static_cast<MQLONG>(c.queues.size()) - 1);
    }
  }
  EXPECT_EQ(qmgr_.depth("A.Q"), 2u);
}

TEST_F(DistributionList, Mqput1AnswersInTheObjectDescriptorsRecords) {
  ListDescriptor list({{"A.Q", ""}, {"FULL.Q", ""}, {"NO.SUCH.Q", ""}}, true);
  MQMD md = mqsim::message_descriptor();
  MQPMO pmo = testsupport::put_options();
  Outcome o;
  connection_->MQPUT1(&list.od, &md, &pmo, 4, const_cast<char*>("once"), &o.comp_code, &o.reason);
  EXPECT_EQ(o.comp_code, MQCC_WARNING);
  EXPECT_EQ(o.reason, MQRC_MULTIPLE_REASONS);
  EXPECT_EQ(outcomes_of(list.responses, 3),
            (std::vector<std::pair<MQLONG, MQLONG>>{{MQCC_OK, MQRC_NONE},
                                                    {MQCC_FAILED, MQRC_Q_FULL},
                                                    {MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME}}));
  EXPECT_EQ(get("A.Q").data, "once");

  // Not in the put-message options' records, nor with records for a
  // single queue.
  MQRR responses[3];
  pmo.RecsPresent = 3;
  pmo.ResponseRecPtr = responses;
  connection_->MQPUT1(&list.od, &md, &pmo, 4, const_cast<char*>("once"), &o.comp_code, &o.reason);
  EXPECT_EQ(o.reason, MQRC_RESPONSE_RECORDS_ERROR);
  MQOD single = mqsim::queue_descriptor("A.Q");
  pmo.ResponseRecPtr = nullptr;
  connection_->MQPUT1(&single, &md, &pmo, 4, const_cast<char*>("once"), &o.comp_code, &o.reason);
  EXPECT_EQ(o.reason, MQRC_RECS_PRESENT_ERROR);
  EXPECT_EQ(qmgr_.depth("A.Q"), 0u);
}

// A single queue is counted as a list of one: local, or through a
// transmission queue.
TEST_F(DistributionList, ASingleQueueIsCountedToo) {
  for (const auto& [queue, known, unknown] : {std::tuple{"A.Q", 1, 0}, std::tuple{"FAR.Q", 0, 1}}) {
    SCOPED_TRACE(queue);
    MQOD od = mqsim::queue_descriptor(queue);
    const MQHOBJ hobj = app_->open(od, MQOO_OUTPUT);
    EXPECT_EQ(od.KnownDestCount, known);
    EXPECT_EQ(od.UnknownDestCount, unknown);
    MQMD md = mqsim::message_descriptor();
    MQPMO pmo = testsupport::put_options();
    ASSERT_EQ(put(hobj, pmo, md).comp_code, MQCC_OK);
    EXPECT_EQ(pmo.KnownDestCount, known);
    EXPECT_EQ(pmo.UnknownDestCount, unknown);
    EXPECT_EQ(pmo.InvalidDestCount, 0);
  }
}

// IBM does not say which ResolvedType a list's MQOPEN returns: either
// reading can be chosen.
TEST(DistributionListResolvedType, IsTheChosenOne) {
  for (const MQLONG type : {MQOT_Q, MQOT_NONE}) {
    SCOPED_TRACE(type);
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("A.Q");
    qmgr.set_distribution_list_resolved_type(type);
    auto connection = qmgr.connect();
    ListDescriptor list({{"A.Q", ""}}, false);
    list.od.ResolvedType = -1;
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    Outcome o;
    connection->MQOPEN(&list.od, MQOO_OUTPUT, &hobj, &o.comp_code, &o.reason);
    ASSERT_EQ(o.comp_code, MQCC_OK);
    EXPECT_EQ(list.od.ResolvedType, type);
  }
}

}  // namespace
