// Applications written decades ago pass the structures of their day:
// MQOD, MQMD and MQPMO of version 1, MQGMO of version 2. Through the
// stand-in with the built exit loaded, their put and get are traced, the
// get the put's child, and nothing past a structure's version is read or
// written: each structure ends where readable memory ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exit_fixture.h"
#include "guarded_structure.h"
#include "mq_app.h"

namespace {

using testsupport::GuardedStructure;
using testsupport::Outcome;

template <typename T>
T at_version(T structure, MQLONG version) {
  structure.Version = version;
  return structure;
}

class OldStructureVersionsTraced : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    qmgr_.define_queue("APP.ORDERS");
    agent();
  }

  MQHOBJ open_v1(mqsim::Connection& connection, MQLONG options) {
    GuardedStructure<MQOD> od(at_version(mqsim::queue_descriptor("APP.ORDERS"), 1));
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    Outcome o;
    connection.MQOPEN(od.get(), options, &hobj, &o.comp_code, &o.reason);
    EXPECT_EQ(o.reason, MQRC_NONE);
    return hobj;
  }

  // One connection puts a message with a version-1 descriptor and options
  // (MQPUT1: with a version-1 object descriptor too), another gets it with
  // a version-1 descriptor and options of gmo_version; the get's span is
  // the put's child.
  void put_and_get(bool put1, MQLONG gmo_version) {
    agent().reset();
    auto sender = qmgr_.connect();
    auto receiver = qmgr_.connect();
    const MQHOBJ in = open_v1(*receiver, MQOO_INPUT_AS_Q_DEF);

    GuardedStructure<MQMD> put_md(at_version(mqsim::message_descriptor(), 1));
    GuardedStructure<MQPMO> pmo(at_version(testsupport::put_options(), 1));
    Outcome put;
    if (put1) {
      GuardedStructure<MQOD> od(at_version(mqsim::queue_descriptor("APP.ORDERS"), 1));
      sender->MQPUT1(od.get(), put_md.get(), pmo.get(), 8, const_cast<char*>("order 42"),
                     &put.comp_code, &put.reason);
    } else {
      sender->MQPUT(open_v1(*sender, MQOO_OUTPUT), put_md.get(), pmo.get(), 8,
                    const_cast<char*>("order 42"), &put.comp_code, &put.reason);
    }
    ASSERT_EQ(put.reason, MQRC_NONE);

    // Version 1 of the options matches on MsgId and CorrelId both; later
    // versions as MatchOptions says.
    GuardedStructure<MQMD> get_md(at_version(mqsim::message_descriptor("        "), 1));
    GuardedStructure<MQGMO> gmo(at_version(testsupport::get_options(), gmo_version));
    if (gmo_version >= 2) gmo->MatchOptions = MQMO_MATCH_MSG_ID;
    std::memcpy(get_md->MsgId, put_md->MsgId, sizeof get_md->MsgId);
    char buffer[64];
    MQLONG data_length = 0;
    Outcome got;
    receiver->MQGET(in, get_md.get(), gmo.get(), sizeof buffer, buffer, &data_length,
                    &got.comp_code, &got.reason);
    ASSERT_EQ(got.reason, MQRC_NONE);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(data_length)), "order 42");
    EXPECT_EQ(get_md->Version, 1);

    const auto spans = agent().calls_of("i_alloc_span");
    ASSERT_EQ(spans.size(), 2u);
    const auto& put_span = *spans[0].request;
    const auto& get_span = *spans[1].request;
    EXPECT_EQ(put_span.name, "PUT APP.ORDERS");  // an MQPUT1 is told apart by its tags
    EXPECT_EQ(get_span.name, "GET APP.ORDERS");
    ASSERT_TRUE(put_span.traceId.has_value());
    EXPECT_EQ(get_span.traceId, put_span.traceId);
    EXPECT_EQ(get_span.parentSpanId, put_span.spanId);
  }
};

TEST_F(OldStructureVersionsTraced, APutAndAGetWithOldVersionsAreTracedParentAndChild) {
  for (const MQLONG gmo_version : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "MQGMO version " << gmo_version);
    put_and_get(false, gmo_version);
  }
}

// The exit's MQPUT1 after-function reads MQOD.ResolvedType only from
// Version 4, where it is: a version-1 MQOD ends before it.
TEST_F(OldStructureVersionsTraced, AnMqput1WithAVersion1ObjectDescriptorIsTraced) {
  put_and_get(true, 2);
}

}  // namespace
