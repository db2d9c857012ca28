#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blank_padded.h"
#include "diag/dumps.h"
#include "in_process_exit.h"
#include "mq/mq_constants.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testsupport::InProcessExitAtDebugLevel;

std::string ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// One line of a hex dump as operators know it: address and colon, hex
// groups from column 19, characters from column 56, 72 characters in all.
std::string hex_line(const void* address, const std::string& hex, const std::string& text) {
  char line[128];
  std::snprintf(line, sizeof line, "%-19s%-37s%-16s", (ptr(address) + ":").c_str(), hex.c_str(),
                text.c_str());
  return line;
}

const std::string kZeroHex = "00000000 00000000 00000000 00000000";
const std::string kZeroText = "................";

class Dumps : public InProcessExitAtDebugLevel {
 protected:
  std::vector<std::string> lines() { return agent().log_texts(); }
  AgentHandle handle() { return area()->agent; }
};

TEST_F(Dumps, HexDumpLaysOutSixteenBytesALine) {
  const unsigned char bytes[20] = {'A', 'B', 'C', 'D', 'E', 'F', 'G',  'H',  'I',  'J',
                                   'K', 'L', 'M', 'N', 'O', 'P', 0x0A, 0x00, 0x41, 0x7F};
  DumpHex(handle(), bytes, sizeof bytes);
  DumpHex(handle(), bytes, 0);
  DumpHex(handle(), nullptr, 5);
  const auto dumped = lines();
  EXPECT_THAT(dumped,
              ElementsAreArray(std::vector<std::string>{
                  hex_line(bytes, "41424344 45464748 494A4B4C 4D4E4F50", "ABCDEFGHIJKLMNOP"),
                  hex_line(bytes + 16, "0A00417F", "..A.")}));
  for (const auto& line : dumped) EXPECT_EQ(line.size(), 72u);
  for (const auto& line : agent().log()) EXPECT_EQ(line.level, 0);
}

MQAXP sample_parms(MQIEP* hconfig) {
  MQAXP p{};
  std::memcpy(p.StrucId, "AXP ", 4);
  p.Version = 2;
  p.ExitId = MQXT_API_EXIT;
  p.ExitReason = MQXR_BEFORE;
  p.ExitResponse = MQXCC_OK;
  p.ExitResponse2 = 0;
  p.Feedback = 0;
  p.APICallerType = MQXACT_EXTERNAL;
  mqsim::fill_blank_padded(p.ExitData, "DATA");
  mqsim::fill_blank_padded(p.ExitInfoName, "corvane");
  mqsim::fill_blank_padded(p.QMgrName, "QM1");
  p.Hconfig = hconfig;
  p.Function = MQXF_PUT;
  return p;
}

TEST_F(Dumps, ParmsShowEveryFieldWithConstantNames) {
  MQAXP p = sample_parms(connection().exit().parms().Hconfig);
  p.Feedback = 350;
  DumpParms(&p);
  EXPECT_THAT(lines(), ElementsAreArray(std::vector<std::string>{
                           "  PARMS",
                           "   StrucId:                AXP ",
                           "   Version:                2",
                           "   ExitId:                 MQXT_API_EXIT",
                           "   ExitReason:             MQXR_BEFORE",
                           "   ExitResponse:           MQXCC_OK",
                           "   ExitResponse2:          MQXR2_DEFAULT_CONTINUATION",
                           "   Feedback:               350",
                           "   APICallerType:          MQXACT_EXTERNAL",
                           "   ExitUserArea:           " + ptr(p.ExitUserArea),
                           hex_line(p.ExitUserArea, kZeroHex, kZeroText),
                           "   ExitData:               DATA" + std::string(28, ' '),
                           "   ExitInfoName:           corvane" + std::string(41, ' '),
                           "   ExitPDArea:             " + ptr(p.ExitPDArea),
                           hex_line(p.ExitPDArea, kZeroHex, kZeroText),
                           hex_line(p.ExitPDArea + 16, kZeroHex, kZeroText),
                           hex_line(p.ExitPDArea + 32, kZeroHex, kZeroText),
                           "   QMgrName:               QM1" + std::string(45, ' '),
                           "   ExitChainAreaPtr:       " + ptr(nullptr),
                           "   Hconfig:                " + ptr(p.Hconfig),
                           "   Function:               MQXF_PUT",
                       }));
}

MQACH chain_record(const char* id, const char* name, MQACH* next) {
  MQACH record{};
  std::memcpy(record.StrucId, id, 4);
  record.Version = 1;
  record.StrucLength = 72;
  record.ChainAreaLength = 100;
  mqsim::fill_blank_padded(record.ExitInfoName, name);
  record.NextChainAreaPtr = next;
  return record;
}

TEST_F(Dumps, ExitChainAreaWalksTheChainAndStopsAtABadRecord) {
  MQACH second = chain_record("ACH ", "SECOND", nullptr);
  MQACH first = chain_record("ACH ", "FIRST", &second);
  MQACH bad = chain_record("XYZ ", "BAD", nullptr);
  const std::string first_name = "FIRST" + std::string(43, ' ');
  const std::string second_name = "SECOND" + std::string(42, ' ');
  struct Case {
    MQACH* chain;
    std::vector<std::string> lines;
  } const cases[] = {
      {nullptr, {"   ExitChainAreaPtr:       " + ptr(nullptr)}},
      {&first,
       {"--------------------------", "ExitChainAreaPtr:       " + ptr(&first),
        "    StrucId:               ACH ", "    Version:               1",
        "    StrucLength:           72", "    ChainAreaLength:       100",
        "    ExitInfoName:          " + first_name, "    NextChainAreaPtr:      " + ptr(&second),
        "   --------------------------", "   ExitChainAreaPtr:       " + ptr(&second),
        "    StrucId:               ACH ", "    Version:               1",
        "    StrucLength:           72", "    ChainAreaLength:       100",
        "    ExitInfoName:          " + second_name, "    NextChainAreaPtr:      " + ptr(nullptr),
        "   --------------------------", "   ExitChainAreaPtr:       " + ptr(nullptr),
        "   --------------------------"}},
      {&bad,
       {"--------------------------", "ExitChainAreaPtr:       " + ptr(&bad),
        "    StrucId:               XYZ ", "ERROR *** BAD MQACH StrucId ***",
        "   --------------------------"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ptr(c.chain));
    agent().reset(script());
    MQAXP p = sample_parms(nullptr);
    p.ExitChainAreaPtr = c.chain;
    DumpExitChainArea(&p);
    EXPECT_THAT(lines(), ElementsAreArray(c.lines));
  }
}

MQAXC sample_context(MQLONG version, MQCD* channel) {
  MQAXC c{};
  std::memcpy(c.StrucId, "AXC ", 4);
  c.Version = version;
  c.Environment = MQXE_MCA_SVRCONN;
  mqsim::fill_blank_padded(c.UserId, "alice");
  for (int i = 0; i < 40; ++i) c.SecurityId[i] = static_cast<MQBYTE>(i < 16 ? 0x41 + i : 0);
  mqsim::fill_blank_padded(c.ConnectionName, "10.0.0.1(1414)");
  mqsim::fill_blank_padded(c.ApplName, "payments");
  c.ApplType = MQAT_UNIX;
  c.ProcessId = 4242;
  c.ThreadId = 7;
  mqsim::fill_blank_padded(c.ChannelName, "APP.SVRCONN");
  c.pChannelDefinition = channel;
  return c;
}

std::vector<std::string> context_head(const MQAXC& c) {
  return {"  CONTEXT",
          "   Environment:            MQXE_MCA_SVRCONN",
          "   UserId:                 alice       ",
          "   SecurityId:",
          hex_line(c.SecurityId, "41424344 45464748 494A4B4C 4D4E4F50", "ABCDEFGHIJKLMNOP"),
          hex_line(c.SecurityId + 16, kZeroHex, kZeroText),
          hex_line(c.SecurityId + 32, "00000000 00000000", "........"),
          "   ConnectionName:         10.0.0.1(1414)" + std::string(250, ' '),
          "   LongMCAUserIdLength:    0",
          "   LongRemoteUserIdLength: 0",
          "   ApplName:               payments" + std::string(20, ' '),
          "   ApplType:               MQAT_UNIX",
          "   ProcessId:              4242",
          "   ThreadId:               7"};
}

TEST_F(Dumps, ContextOfVersionOneEndsWithTheThreadId) {
  MQAXC c = sample_context(1, nullptr);
  DumpContext(handle(), &c);
  EXPECT_THAT(lines(), ElementsAreArray(context_head(c)));
}

TEST_F(Dumps, ContextOfVersionTwoAddsTheChannel) {
  MQCD channel{};
  channel.ChannelType = 7;
  MQAXC c = sample_context(2, &channel);
  DumpContext(handle(), &c);
  auto expected = context_head(c);
  expected.push_back("   ChannelName:            APP.SVRCONN         ");
  expected.push_back("   ChannelType:            MQCHT_SVRCONN");
  EXPECT_THAT(lines(), ElementsAreArray(expected));

  agent().reset(script());
  MQAXC no_channel = sample_context(2, nullptr);
  no_channel.ChannelName[0] = '\0';
  DumpContext(handle(), &no_channel);
  EXPECT_THAT(lines(), ElementsAreArray(context_head(no_channel)));
}

TEST_F(Dumps, ContextDumpsTheLongUserIds) {
  MQAXC c = sample_context(1, nullptr);
  char mca_user[] = "a-very-long-user";
  c.LongMCAUserIdLength = 16;
  c.LongMCAUserIdPtr = mca_user;
  DumpContext(handle(), &c);
  const auto dumped = lines();
  ASSERT_GT(dumped.size(), 9u);
  EXPECT_EQ(dumped[8], "   LongMCAUserIdLength:    16");
  EXPECT_EQ(dumped[9],
            hex_line(mca_user, "612D7665 72792D6C 6F6E672D 75736572", "a-very-long-user"));
  EXPECT_EQ(dumped[10], "   LongRemoteUserIdLength: 0");
}

TEST_F(Dumps, MessageDescriptorShowsEveryField) {
  MQMD md{};
  std::memcpy(md.StrucId, "MD  ", 4);
  md.Version = 2;
  md.Report = 0;
  md.MsgType = 8;
  md.Expiry = -1;
  md.Encoding = 546;
  md.CodedCharSetId = 1208;
  std::memcpy(md.Format, "MQSTR   ", 8);
  md.Priority = 4;
  md.Persistence = 1;
  md.MsgId[0] = 0xAB;
  md.MsgId[23] = 0x01;
  md.CorrelId[1] = 0xFF;
  mqsim::fill_blank_padded(md.ReplyToQ, "REPLY.Q");
  mqsim::fill_blank_padded(md.ReplyToQMgr, "QM2");
  mqsim::fill_blank_padded(md.UserIdentifier, "alice");
  md.AccountingToken[31] = 0x10;
  mqsim::fill_blank_padded(md.ApplIdentityData, "");
  md.PutApplType = 6;
  mqsim::fill_blank_padded(md.PutApplName, "payments");
  std::memcpy(md.PutDate, "20261214", 8);
  std::memcpy(md.PutTime, "10203040", 8);
  mqsim::fill_blank_padded(md.ApplOriginData, "");
  md.GroupId[0] = 0x0C;
  md.MsgSeqNumber = 1;
  md.OriginalLength = -1;
  DumpMQMD(handle(), &md);

  const std::string zeros46(46, '0');
  EXPECT_THAT(lines(), ElementsAreArray(std::vector<std::string>{
                           "****Message descriptor****",
                           "  StrucId  : 'MD  '",
                           "  Version : 2",
                           "  Report   : 0",
                           "  MsgType : 8",
                           "  Expiry   : -1",
                           "  Feedback : 0",
                           "  Encoding : 546",
                           "  CodedCharSetId : 1208",
                           "  Format : 'MQSTR   '",
                           "  Priority : 4",
                           "  Persistence : 1",
                           "  MsgId : X'AB" + zeros46.substr(0, 44) + "01'",
                           "  CorrelId : X'00FF" + zeros46.substr(0, 44) + "'",
                           "  BackoutCount : 0",
                           "  ReplyToQ       : 'REPLY.Q" + std::string(41, ' ') + "'",
                           "  ReplyToQMgr    : 'QM2" + std::string(45, ' ') + "'",
                           "  ** Identity Context",
                           "  UserIdentifier : 'alice       '",
                           "  AccountingToken :    X'" + std::string(62, '0') + "10'",
                           "  ApplIdentityData : '            '",
                           "  ** Origin Context",
                           "  PutApplType    : '6'",
                           "  PutApplName    : 'payments" + std::string(20, ' ') + "'",
                           "  PutDate  : '20261214'",
                           "    PutTime  : '10203040'",
                           "  ApplOriginData : '    '",
                           "  GroupId :    X'0C" + zeros46 + "'",
                           "  MsgSeqNumber   : '1'",
                           "  Offset         : '0'",
                           "  MsgFlags       : '0'",
                           "  OriginalLength : '-1'",
                       }));
}

TEST_F(Dumps, AVersionOneDescriptorShowsTheDefaultsOfTheLaterFields) {
  // Only the version-1 part exists; the rest of the storage is garbage.
  MQMD md;
  std::memset(&md, 0x5A, sizeof md);
  md.Version = 1;
  DumpMQMD(handle(), &md);
  const auto dumped = lines();
  ASSERT_EQ(dumped.size(), 32u);
  EXPECT_EQ(dumped[27], "  GroupId :    X'" + std::string(48, '0') + "'");
  EXPECT_EQ(dumped[28], "  MsgSeqNumber   : '1'");
  EXPECT_EQ(dumped[31], "  OriginalLength : '-1'");
}

TEST_F(Dumps, FieldLinesShowNullPointers) {
  MQLONG value = 255;
  MQLONG* pointer = &value;
  MQLONG* null_value = nullptr;
  fprint_hex(handle(), "Hconn", &value);
  fprint_hex(handle(), "Hconn", nullptr);
  fprint_phex(handle(), "Hobj", &pointer);
  fprint_phex(handle(), "Hobj", nullptr);
  fprint_phex(handle(), "Hobj", &null_value);
  fprint_int(handle(), "CompCode", &value);
  fprint_int(handle(), "CompCode", nullptr);
  fprint_pint(handle(), "DataLength", &pointer);
  fprint_pint(handle(), "DataLength", nullptr);
  EXPECT_THAT(lines(), ElementsAreArray(std::vector<std::string>{
                           "           Hconn: (" + ptr(&value) + ") 0xFF",
                           "           Hconn: (NULL)",
                           "            Hobj: (" + ptr(&value) + ") 0xFF",
                           "            Hobj: (NULL)",
                           "            Hobj: (NULL)",
                           "        CompCode: (" + ptr(&value) + ") 255",
                           "        CompCode: (NULL>",
                           "      DataLength: (" + ptr(&value) + ") 255",
                           "      DataLength: (NULL>",
                       }));
}

TEST_F(Dumps, PropertiesShowOneLinePerPropertyInItsType) {
  const MQHMSG h = exit_handle();
  connection().set_property(h, mqsim::null_property("n"));
  connection().set_property(h, mqsim::typed_property<MQLONG>("flag", MQTYPE_BOOLEAN, 0));
  connection().set_property(h, mqsim::bytes_property("raw", {0xAB, 0x01}));
  connection().set_property(h, mqsim::bytes_property("none", {}));
  connection().set_property(h, mqsim::typed_property<MQINT8>("i8", MQTYPE_INT8, -1));
  connection().set_property(h, mqsim::typed_property<MQINT16>("i16", MQTYPE_INT16, -300));
  connection().set_property(h, mqsim::typed_property<MQINT32>("i32", MQTYPE_INT32, -70000));
  connection().set_property(h,
                            mqsim::typed_property<MQINT64>("i64", MQTYPE_INT64, MQINT64{1} << 40));
  connection().set_property(h, mqsim::typed_property<MQFLOAT32>("f32", MQTYPE_FLOAT32, 1.5f));
  connection().set_property(h, mqsim::typed_property<MQFLOAT64>("f64", MQTYPE_FLOAT64, 0.1));
  connection().set_property(h, mqsim::string_property("dunrik.spanctx", "T-P-Q-1-5-G-1"));
  dumpProperties(&put_parms(), hconn());
  EXPECT_THAT(lines(), ElementsAreArray(std::vector<std::string>{
                           "   n : NULL",
                           "  flag : FALSE",
                           "  raw : X'AB01'",
                           "  none : X''",
                           "  i8 : 255",
                           "  i16 : -300",
                           "   i32 : -70000",
                           "   i64 : 1099511627776",
                           "  f32 : 1.5",
                           "  f64 : 0.100000000000000006",
                           "   dunrik.spanctx : 'T-P-Q-1-5-G-1'",
                       }));
  const auto calls = connection().mq_calls();
  ASSERT_EQ(calls.size(), 12u);  // one per property and the one that finds no more
  EXPECT_EQ(calls[0].name, "%");
  EXPECT_EQ(calls[0].options, MQIMPO_CONVERT_VALUE);
  EXPECT_EQ(calls[1].options, MQIMPO_CONVERT_VALUE + MQIMPO_INQ_NEXT);
  EXPECT_EQ(calls[0].value_length, 32767);
  EXPECT_EQ(calls[0].impo->ReturnedName.VSBufSize, 256);
}

TEST_F(Dumps, PropertiesOfAnEmptyHandleShowNone) {
  dumpProperties(&put_parms(), hconn());
  EXPECT_THAT(lines(), ElementsAreArray(std::vector<std::string>{"    None"}));
}

TEST_F(Dumps, PropertiesBiggerThanTheBuffersAreReadAgainAfterGrowingThem) {
  const std::string big(40000, 'x');
  const std::string long_name = "n" + std::string(299, 'a');
  connection().set_property(exit_handle(), mqsim::string_property("big", big));
  connection().set_property(exit_handle(), mqsim::string_property(long_name, "v"));
  dumpProperties(&put_parms(), hconn());
  // The log line itself is cut at 4095 characters.
  EXPECT_THAT(lines(),
              ElementsAreArray(std::vector<std::string>{("   big : '" + big + "'").substr(0, 4095),
                                                        "   " + long_name + " : 'v'"}));
  std::vector<MQLONG> options;
  for (const auto& call : connection().mq_calls()) options.push_back(call.options);
  EXPECT_THAT(options, ElementsAre(32, 48, 40, 48, 40));
  EXPECT_EQ(connection().mq_calls()[1].value_length, 40000);
}

TEST_F(Dumps, AFailingInquiryEndsThePropertyDump) {
  MQAXP parms = put_parms();
  parms.ExitMsgHandle = 424242;  // not a handle of this connection
  dumpProperties(&parms, hconn());
  EXPECT_THAT(
      lines(),
      ElementsAreArray(std::vector<std::string>{"    MQINQMP failed with CompCode:2 Reason:2460"}));
}

}  // namespace
