// Old structure versions in the stand-in as IBM documents them: a field
// that a structure's version does not hold is neither read nor written.
// Each structure here ends where readable memory ends (GuardedStructure):
// a call that touches a byte past the version it was given faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "guarded_structure.h"
#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::GuardedStructure;
using testsupport::MqApp;
using testsupport::Outcome;

bool all_zero(const MQBYTE (&id)[24]) {
  return std::all_of(std::begin(id), std::end(id), [](MQBYTE b) { return b == 0; });
}

template <typename T>
T at_version(T structure, MQLONG version) {
  structure.Version = version;
  return structure;
}

MQMD descriptor_v1() { return at_version(mqsim::message_descriptor(), 1); }
MQPMO put_options_v1() { return at_version(testsupport::put_options(), 1); }
MQGMO get_options_at(MQLONG version) { return at_version(testsupport::get_options(), version); }
MQOD queue_descriptor_v1(const char* name) { return at_version(mqsim::queue_descriptor(name), 1); }

class OldStructureVersions : public testing::Test {
 protected:
  void SetUp() override {
    qmgr_.define_queue("APP.Q");
    qmgr_.define_model_queue("APP.MODEL", MQQDT_TEMPORARY_DYNAMIC);
    connection_ = qmgr_.connect();
  }

  // MQOPEN with a version-1 object descriptor.
  MQHOBJ open_v1(const char* name, MQLONG options, std::string* opened_name = nullptr) {
    GuardedStructure<MQOD> od(queue_descriptor_v1(name));
    if (std::strcmp(name, "APP.MODEL") == 0) mqsim::fill_blank_padded(od->DynamicQName, "AMQ.*");
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    Outcome o;
    connection_->MQOPEN(od.get(), options, &hobj, &o.comp_code, &o.reason);
    EXPECT_EQ(o.reason, MQRC_NONE) << name;
    if (opened_name != nullptr) *opened_name = mqsim::field_text(od->ObjectName);
    return hobj;
  }

  // MQPUT with a version-1 descriptor and version-1 options; returns the
  // message id MQ handed back.
  std::string put_v1(MQHOBJ hobj, const std::string& data) {
    GuardedStructure<MQMD> md(descriptor_v1());
    GuardedStructure<MQPMO> pmo(put_options_v1());
    Outcome o;
    connection_->MQPUT(hobj, md.get(), pmo.get(), static_cast<MQLONG>(data.size()),
                       const_cast<char*>(data.data()), &o.comp_code, &o.reason);
    EXPECT_EQ(o.reason, MQRC_NONE);
    EXPECT_EQ(md->Version, 1);
    EXPECT_EQ(mqsim::field_text(pmo->ResolvedQName), "APP.Q");
    return std::string(reinterpret_cast<const char*>(md->MsgId), sizeof md->MsgId);
  }

  mqsim::QueueManager qmgr_{"QM1"};
  std::unique_ptr<mqsim::Connection> connection_;
};

TEST_F(OldStructureVersions, APutAndGetsOfEveryOldGetOptionsVersionStayWithinTheirStructures) {
  const MQHOBJ queue = open_v1("APP.Q", MQOO_OUTPUT | MQOO_INPUT_AS_Q_DEF);
  const struct {
    MQLONG gmo_version;
    MQLONG extra_options;  // added to MQGMO_NO_WAIT | MQGMO_NO_SYNCPOINT
    MQLONG buffer_size;
    MQLONG reason;
  } cases[] = {
      {1, 0, 64, MQRC_NONE},
      {2, 0, 64, MQRC_NONE},
      {3, 0, 64, MQRC_NONE},
      {1, MQGMO_BROWSE_FIRST, 64, MQRC_NONE},
      {1, 0, 2, MQRC_TRUNCATED_MSG_FAILED},  // the descriptor comes back all the same
      {2, MQGMO_ACCEPT_TRUNCATED_MSG, 2, MQRC_TRUNCATED_MSG_ACCEPTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "MQGMO version " << c.gmo_version << ", options "
                                    << c.extra_options << ", buffer " << c.buffer_size);
    const MQHOBJ browse_or_get =
        (c.extra_options & MQGMO_BROWSE_FIRST) != 0 ? open_v1("APP.Q", MQOO_BROWSE) : queue;
    const std::string msg_id = put_v1(queue, "order 7");
    GuardedStructure<MQMD> md(at_version(mqsim::message_descriptor("        "), 1));
    GuardedStructure<MQGMO> gmo(get_options_at(c.gmo_version));
    gmo->Options |= c.extra_options;
    if (c.gmo_version >= 2) {
      gmo->MatchOptions = MQMO_MATCH_MSG_ID;
      std::memcpy(md->MsgId, msg_id.data(), sizeof md->MsgId);
    }
    std::string buffer(static_cast<std::size_t>(c.buffer_size), '\0');
    MQLONG data_length = 0;
    Outcome o;
    connection_->MQGET(browse_or_get, md.get(), gmo.get(), c.buffer_size, buffer.data(),
                       &data_length, &o.comp_code, &o.reason);
    EXPECT_EQ(o.reason, c.reason);
    EXPECT_EQ(data_length, 7);
    EXPECT_EQ(md->Version, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(md->MsgId), sizeof md->MsgId), msg_id);
    EXPECT_EQ(mqsim::field_text(md->Format), "MQSTR");
    EXPECT_EQ(mqsim::field_text(gmo->ResolvedQName), "APP.Q");
    // Whatever a case left on the queue goes before the next.
    MqApp app(*connection_);
    while (qmgr_.depth("APP.Q") > 0) app.get(queue);
  }
}

TEST_F(OldStructureVersions, AModelQueueOpenedWithAVersion1DescriptorNamesItsQueueThere) {
  std::string created;
  const MQHOBJ reply_queue = open_v1("APP.MODEL", MQOO_INPUT_EXCLUSIVE | MQOO_OUTPUT, &created);
  EXPECT_THAT(created, testing::StartsWith("AMQ."));
  EXPECT_TRUE(qmgr_.queue_exists(created));
  MqApp app(*connection_);
  ASSERT_EQ(app.put(reply_queue, "reply").reason, MQRC_NONE);
  EXPECT_EQ(app.get(reply_queue).data, "reply");
}

TEST_F(OldStructureVersions, AnMqput1WithVersion1StructuresStaysWithinThem) {
  GuardedStructure<MQOD> od(queue_descriptor_v1("APP.Q"));
  GuardedStructure<MQMD> md(descriptor_v1());
  GuardedStructure<MQPMO> pmo(put_options_v1());
  Outcome o;
  connection_->MQPUT1(od.get(), md.get(), pmo.get(), 5, const_cast<char*>("event"), &o.comp_code,
                      &o.reason);
  ASSERT_EQ(o.reason, MQRC_NONE);
  EXPECT_FALSE(all_zero(md->MsgId));
  EXPECT_EQ(mqsim::field_text(pmo->ResolvedQMgrName), "QM1");
  EXPECT_EQ(qmgr_.depth("APP.Q"), 1u);
}

TEST_F(OldStructureVersions, AnAsynchronousPutHandsBackItsSubsetWithinAVersion1Descriptor) {
  qmgr_.set_async_put_returns_descriptor_subset(true);
  const MQHOBJ queue = open_v1("APP.Q", MQOO_OUTPUT);
  GuardedStructure<MQMD> md(descriptor_v1());
  GuardedStructure<MQPMO> pmo(put_options_v1());
  pmo->Options |= MQPMO_ASYNC_RESPONSE | MQPMO_NEW_MSG_ID;
  Outcome o;
  connection_->MQPUT(queue, md.get(), pmo.get(), 1, const_cast<char*>("x"), &o.comp_code,
                     &o.reason);
  EXPECT_EQ(o.reason, MQRC_NONE);
  EXPECT_FALSE(all_zero(md->MsgId));

  GuardedStructure<MQSTS> sts([] {
    MQSTS initial{};
    std::memcpy(initial.StrucId, "STAT", 4);
    initial.Version = MQSTS_VERSION_1;
    return initial;
  }());
  connection_->MQSTAT(MQSTAT_TYPE_ASYNC_ERROR, sts.get(), &o.comp_code, &o.reason);
  EXPECT_EQ(o.reason, MQRC_NONE);
  EXPECT_EQ(sts->PutSuccessCount, 1);
}

struct Consumed {
  mqsim::Connection* connection = nullptr;
  MQLONG md_version = 0;
  MQLONG gmo_version = 0;
  std::string data;
};

void consume_one(MQHCONN, PMQVOID md, PMQVOID gmo, PMQVOID buffer, PMQCBC context) {
  auto* consumed = static_cast<Consumed*>(context->CallbackArea);
  if (context->CallType != MQCBCT_MSG_REMOVED) return;
  consumed->md_version = static_cast<MQMD*>(md)->Version;
  consumed->gmo_version = static_cast<MQGMO*>(gmo)->Version;
  consumed->data.assign(static_cast<const char*>(buffer),
                        static_cast<std::size_t>(context->DataLength));
  MQCTLO ctlo = mqsim::control_options();
  MQLONG cc = 0, rc = 0;
  consumed->connection->MQCTL(MQOP_STOP, &ctlo, &cc, &rc);
}

TEST_F(OldStructureVersions, AConsumerRegisteredWithVersion1StructuresIsGivenThoseVersions) {
  const MQHOBJ queue = open_v1("APP.Q", MQOO_OUTPUT | MQOO_INPUT_AS_Q_DEF);
  put_v1(queue, "for the consumer");
  Consumed consumed;
  consumed.connection = connection_.get();
  MQCBD cbd = mqsim::callback_descriptor(&consume_one);
  cbd.CallbackArea = &consumed;
  GuardedStructure<MQMD> md(descriptor_v1());
  GuardedStructure<MQGMO> gmo(get_options_at(1));
  Outcome o;
  connection_->MQCB(MQOP_REGISTER, &cbd, queue, md.get(), gmo.get(), &o.comp_code, &o.reason);
  ASSERT_EQ(o.reason, MQRC_NONE);
  MQCTLO ctlo = mqsim::control_options();
  connection_->MQCTL(MQOP_START_WAIT, &ctlo, &o.comp_code, &o.reason);
  EXPECT_EQ(consumed.data, "for the consumer");
  EXPECT_EQ(consumed.md_version, 1);
  EXPECT_EQ(consumed.gmo_version, 1);
}

}  // namespace
