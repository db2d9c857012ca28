#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "in_process_exit.h"
#include "mq/mq_constants.h"
#include "rfh2.h"
#include "tracing/message_properties.h"

namespace {

using testing::ElementsAre;
using testsupport::InProcessExit;
using testsupport::InProcessExitAtDebugLevel;

class PropertyHelpers : public InProcessExitAtDebugLevel {};

TEST_F(PropertyHelpers, SetWritesAStringPropertyOnTheExitHandle) {
  SetStringPropertyForMsg(&put_parms(), hconn(), "traceparent", "00-abc-def-01");
  SetStringPropertyForMsg(&put_parms(), hconn(), "empty", "");

  EXPECT_THAT(connection().properties(exit_handle()),
              ElementsAre(mqsim::string_property("traceparent", "00-abc-def-01"),
                          mqsim::string_property("empty", "")));
  const auto calls = connection().mq_calls();
  ASSERT_EQ(calls.size(), 2u);
  const mqsim::MqCall& set = calls[0];
  EXPECT_EQ(set.function, "MQSETMP");
  EXPECT_EQ(set.hmsg, exit_handle());
  EXPECT_EQ(set.type, MQTYPE_STRING);
  EXPECT_EQ(set.value_length, 13);
  EXPECT_EQ(set.name_descriptor.VSLength, 11);
  EXPECT_EQ(set.name_descriptor.VSOffset, 0);
  EXPECT_EQ(set.name_descriptor.VSBufSize, 0);
  EXPECT_EQ(set.name_descriptor.VSCCSID, MQCCSI_APPL);
  EXPECT_EQ(std::string(set.smpo->StrucId, 4), "SMPO");
  EXPECT_EQ(set.smpo->Version, 1);
  EXPECT_EQ(set.smpo->Options, 0);
  EXPECT_EQ(set.smpo->ValueEncoding, MQENC_NATIVE);
  EXPECT_EQ(set.smpo->ValueCCSID, MQCCSI_APPL);
  EXPECT_EQ(std::string(set.pd->StrucId, 4), "PD  ");
  EXPECT_EQ(set.pd->Support, 1);
  EXPECT_EQ(set.pd->CopyOptions, 22);
  EXPECT_EQ(calls[1].value_length, 0);  // the empty value

  EXPECT_THAT(agent().log_texts(),
              ElementsAre("   MQSETMP_Call for traceparent, CompCode:0, Reason:0, Value: "
                          "00-abc-def-01.",
                          "   MQSETMP_Call for empty, CompCode:0, Reason:0, Value: ."));
}

TEST_F(PropertyHelpers, QueryPrefersTheApplicationsHandleInModeTwo) {
  const MQHMSG original = connection().create_message_handle();
  connection().set_property(original, mqsim::string_property("traceparent", "from-app"));
  connection().set_property(exit_handle(), mqsim::string_property("traceparent", "from-exit"));
  connection().clear_mq_calls();

  char buffer[128];
  MQLONG found = -1;
  const MQLONG length = QueryMsgProperty(&put_parms(), hconn(), "traceparent", sizeof buffer,
                                         buffer, 2, &found, original);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(std::string(buffer, 8), "from-app");
  const auto calls = connection().mq_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].hmsg, original);
  EXPECT_EQ(calls[0].type, MQTYPE_STRING);
  EXPECT_EQ(calls[0].options, MQIMPO_INQ_FIRST);
  EXPECT_EQ(std::string(calls[0].impo->StrucId, 4), "IMPO");
  EXPECT_EQ(calls[0].impo->RequestedCCSID, MQCCSI_APPL);
  EXPECT_EQ(calls[0].impo->ReturnedName.VSPtr, nullptr);
  EXPECT_THAT(agent().log_texts(),
              ElementsAre("   MQINQMP_Call for traceparent from OriginalMsgHandle, CompCode:0, "
                          "Reason:0, DataLength:8; traceparent='from-app'."));
}

TEST_F(PropertyHelpers, QueryFallsBackToTheExitHandle) {
  const MQHMSG original = connection().create_message_handle();
  connection().set_property(exit_handle(), mqsim::string_property("tracestate", "in=x"));
  connection().clear_mq_calls();

  struct Case {
    MQHMSG handle;
    std::size_t calls;
  } const cases[] = {{original, 2}, {MQHM_NONE, 1}, {MQHM_UNUSABLE_HMSG, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handle);
    connection().clear_mq_calls();
    agent().reset(script());
    char buffer[255];
    MQLONG found = -1;
    EXPECT_EQ(QueryMsgProperty(&put_parms(), hconn(), "tracestate", sizeof buffer, buffer, 2,
                               &found, c.handle),
              4);
    EXPECT_EQ(found, 0);
    const auto calls = connection().mq_calls();
    ASSERT_EQ(calls.size(), c.calls);
    EXPECT_EQ(calls.back().hmsg, exit_handle());
    EXPECT_EQ(agent().log().size(), c.calls);
    EXPECT_EQ(agent().log_texts().back(),
              "   MQINQMP_Call for tracestate, CompCode:0, Reason:0, DataLength:4; "
              "tracestate='in=x'.");
  }
}

TEST_F(PropertyHelpers, AValueLongerThanTheBufferReportsItsWholeLengthAndFillsOnlyTheBuffer) {
  connection().set_property(exit_handle(),
                            mqsim::string_property("dunrik.spanctx", std::string(20, 'v')));
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  MQLONG found = -1;
  EXPECT_EQ(
      QueryMsgProperty(&put_parms(), hconn(), "dunrik.spanctx", 8, buffer, 1, &found, MQHM_NONE),
      20);
  EXPECT_EQ(std::string(buffer, 16), std::string(8, 'v') + std::string(8, '#'));
  EXPECT_THAT(agent().log_texts(),
              ElementsAre("   MQINQMP_Call for dunrik.spanctx, CompCode:1, Reason:2469, "
                          "DataLength:20; dunrik.spanctx='vvvvvvvv'."));
}

TEST_F(PropertyHelpers, AMissingPropertyReadsAsLengthZero) {
  char buffer[32];
  MQLONG found = -1;
  EXPECT_EQ(QueryMsgProperty(&put_parms(), hconn(), "X_MERIDOX_L", sizeof buffer, buffer, 1, &found,
                             MQHM_NONE),
            0);
  EXPECT_EQ(agent().log_texts().at(0),
            "   MQINQMP_Call for X_MERIDOX_L, CompCode:2, Reason:2471, DataLength:0; "
            "X_MERIDOX_L=''.");
}

TEST_F(PropertyHelpers, DeleteWorksOnlyOnAUsableHandle) {
  const MQHMSG original = connection().create_message_handle();
  connection().set_property(original, mqsim::string_property("traceparent", "x"));
  connection().clear_mq_calls();

  DeleteMsgProperty(&put_parms(), hconn(), "traceparent", MQHM_NONE);
  DeleteMsgProperty(&put_parms(), hconn(), "traceparent", MQHM_UNUSABLE_HMSG);
  EXPECT_TRUE(connection().mq_calls().empty());
  EXPECT_TRUE(agent().log().empty());

  DeleteMsgProperty(&put_parms(), hconn(), "traceparent", original);
  DeleteMsgProperty(&put_parms(), hconn(), "traceparent", original);
  EXPECT_TRUE(connection().properties(original).empty());
  const auto calls = connection().mq_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(std::string(calls[0].dmpo->StrucId, 4), "DMPO");
  EXPECT_EQ(calls[0].dmpo->Options, 0);
  EXPECT_THAT(agent().log_texts(),
              ElementsAre("   MQDLTMP_Call for traceparent completed with CompCode:0 Reason:0.",
                          "   MQDLTMP_Call for traceparent completed with CompCode:1 "
                          "Reason:2471."));
}

MQMD rfh2_descriptor() {
  MQMD md{};
  std::memcpy(md.StrucId, "MD  ", 4);
  md.Version = 2;
  std::memcpy(md.Format, "MQHRF2  ", 8);
  return md;
}

TEST_F(PropertyHelpers, ConvertLoadsThePropertiesCarriedInTheMessageData) {
  std::vector<unsigned char> data =
      mqsim::build_rfh2({mqsim::string_property("traceparent", "00-t-p-01"),
                         mqsim::typed_property<MQINT32>("order", MQTYPE_INT32, 42)},
                        "MQSTR   ");
  const std::size_t header = data.size();
  data.insert(data.end(), {'h', 'i'});
  const std::vector<unsigned char> before = data;
  MQMD md = rfh2_descriptor();

  ConvertBufferToMessageHandle(&put_parms(), hconn(), &md, static_cast<MQLONG>(data.size()),
                               data.data());
  EXPECT_EQ(data, before);  // the data keeps its header
  EXPECT_THAT(connection().properties(exit_handle()),
              ElementsAre(mqsim::string_property("traceparent", "00-t-p-01"),
                          mqsim::typed_property<MQINT32>("order", MQTYPE_INT32, 42)));
  const auto calls = connection().mq_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::string(calls[0].bmho->StrucId, 4), "BMHO");
  EXPECT_EQ(calls[0].bmho->Version, 1);
  EXPECT_EQ(calls[0].bmho->Options, MQBMHO_NONE);
  EXPECT_EQ(calls[0].value_length, static_cast<MQLONG>(header + 2));
  EXPECT_THAT(agent().log_texts(),
              ElementsAre("  MQBUFMH_Call completed with CompCode:0,Reason:0,DataLength:" +
                          std::to_string(header + 2) + "."));
}

TEST_F(PropertyHelpers, ConvertNeedsAVersionTwoMqaxpAndAUsableExitHandle) {
  MQMD md = rfh2_descriptor();
  char data[4] = {};
  MQAXP version1 = put_parms();
  version1.Version = 1;
  ConvertBufferToMessageHandle(&version1, hconn(), &md, 4, data);
  for (MQHMSG unusable : {MQHM_NONE, MQHM_UNUSABLE_HMSG}) {
    MQAXP parms = put_parms();
    parms.ExitMsgHandle = unusable;
    ConvertBufferToMessageHandle(&parms, hconn(), &md, 4, data);
  }
  EXPECT_TRUE(connection().mq_calls().empty());
  EXPECT_TRUE(agent().log().empty());
}

class PropertyHelpersOutsideDebug : public InProcessExit {};

TEST_F(PropertyHelpersOutsideDebug, WriteNoLines) {
  const MQHMSG original = connection().create_message_handle();
  connection().set_property(original, mqsim::string_property("traceparent", "x"));
  char buffer[64];
  MQLONG found = 0;
  SetStringPropertyForMsg(&put_parms(), hconn(), "dunrik.spanctx", "value");
  QueryMsgProperty(&put_parms(), hconn(), "traceparent", sizeof buffer, buffer, 2, &found,
                   original);
  QueryMsgProperty(&put_parms(), hconn(), "nothing", sizeof buffer, buffer, 2, &found, original);
  DeleteMsgProperty(&put_parms(), hconn(), "traceparent", original);
  MQMD md = rfh2_descriptor();
  std::vector<unsigned char> data = mqsim::build_rfh2({}, "MQSTR   ");
  ConvertBufferToMessageHandle(&put_parms(), hconn(), &md, static_cast<MQLONG>(data.size()),
                               data.data());
  EXPECT_EQ(connection().mq_calls().size(), 6u);
  EXPECT_TRUE(agent().log().empty());
}

}  // namespace
