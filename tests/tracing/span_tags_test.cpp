#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "blank_padded.h"
#include "diag/enum_names.h"
#include "mq/mq_constants.h"
#include "tracing/span_tags.h"
#include "tracing/tag_document.h"
#include "tracing/tag_runs.h"

namespace {

using json = nlohmann::ordered_json;

// A document as the span code leaves it after the head.
struct Document {
  char text[corvane::kTagDocumentSize] = {};
  explicit Document(int32_t span_format, const std::string& head_value = "PUT") {
    std::string head = corvane::messaging_format(span_format)
                           ? "{" + corvane::tag_text("messaging.operation.name", head_value)
                           : "{\"ibm-mq\":{\"operation\":\"PUT\"},\"sdk.custom.tags\": {" +
                                 corvane::tag_text("message_bus_operation", head_value);
    std::strcpy(text, head.c_str());
  }
  json parsed() const { return json::parse(text); }
  // The object the builders' tags go into.
  json tags(int32_t span_format) const {
    return corvane::messaging_format(span_format) ? parsed() : parsed()["sdk.custom.tags"];
  }
  std::size_t length() const { return std::strlen(text); }
};

MQMD sample_md() {
  MQMD md{};
  std::memcpy(md.StrucId, "MD  ", 4);
  md.Version = 2;
  md.MsgType = 8;
  md.Expiry = -1;
  md.Encoding = 546;
  md.CodedCharSetId = 1208;
  std::memcpy(md.Format, "MQSTR   ", 8);
  md.Priority = 4;
  md.Persistence = 1;
  md.MsgId[0] = 0xAB;
  mqsim::fill_blank_padded(md.ReplyToQ, "");
  mqsim::fill_blank_padded(md.ReplyToQMgr, "QM2");
  mqsim::fill_blank_padded(md.UserIdentifier, "alice");
  md.PutApplType = 6;
  mqsim::fill_blank_padded(md.PutApplName, "payments");
  std::memcpy(md.PutDate, "20261214", 8);
  std::memcpy(md.PutTime, "10203040", 8);
  md.MsgSeqNumber = 7;
  md.Offset = 100;
  md.MsgFlags = 2;
  return md;
}

MQPMO sample_pmo() {
  MQPMO pmo{};
  pmo.Version = 3;
  pmo.Options = 0x2044;
  mqsim::fill_blank_padded(pmo.ResolvedQName, "APP.ORDERS");
  mqsim::fill_blank_padded(pmo.ResolvedQMgrName, "QM1");
  return pmo;
}

MQGMO sample_gmo() {
  MQGMO gmo{};
  gmo.Version = 4;
  gmo.Options = 0x2001;
  gmo.WaitInterval = 3000;
  mqsim::fill_blank_padded(gmo.ResolvedQName, "APP.ORDERS");
  gmo.MatchOptions = 3;
  return gmo;
}

MQAXC sample_context() {
  MQAXC c{};
  c.Version = 2;
  mqsim::fill_blank_padded(c.UserId, "alice");
  c.SecurityId[39] = 0x01;
  mqsim::fill_blank_padded(c.ConnectionName, "10.0.0.1(1414)");
  c.ApplType = 6;
  c.ProcessId = 4242;
  c.ThreadId = 7;
  mqsim::fill_blank_padded(c.ChannelName, "APP.SVRCONN");
  return c;
}

std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

void close(Document& doc, int32_t span_format) {
  MQAXC context = sample_context();
  CatExitContextJson(&context, "payments", doc.text, span_format);
}

TEST(SpanTags, DescriptorTagsInBothFormats) {
  const std::string hex48(48, '0');
  struct Case {
    int32_t span_format;
    std::vector<std::pair<std::string, std::string>> expected;
  } const cases[] = {
      {1,
       {{"MQMDMsgId", "AB" + hex48.substr(2)},
        {"MQMDCorrelId", hex48},
        {"MQMDGroupId", hex48},
        {"MQMDReplyToQ", ""},
        {"MQMDReplyToQMgr", "QM2"},
        {"MQMDMsgType", "8"},
        {"MQMDExpiry", "-1"},
        {"MQMDFeedback", "0"},
        {"MQMDEncoding", "546"},
        {"MQMDCodedCharSetId", "1208"},
        {"MQMDFormat", "MQSTR"},
        {"MQMDPersistence", "1"},
        {"MQMDPriority", "4"},
        {"MQMDMsgSeqNumber", "7"},
        {"MQMDOffset", "100"},
        {"MQMDMsgFlags", "2"},
        {"MQMDBackoutCount", "0"},
        {"MQMDUserIdentifier", "alice"},
        {"MQMDPutApplType", "6"},
        {"MQMDPutApplName", "payments"},
        {"MQMDPutDate", "20261214"},
        {"MQMDPutTime", "10203040"}}},
      {2,
       {{"messaging.ibmmq.mqmd.message_id", "AB" + hex48.substr(2)},
        {"messaging.ibmmq.mqmd.correlation_id", hex48},
        {"messaging.ibmmq.mqmd.group_id", hex48},
        {"messaging.ibmmq.mqmd.reply_to_queue", ""},
        {"messaging.ibmmq.mqmd.reply_to_qmgr", "QM2"},
        {"messaging.ibmmq.mqmd.message_type", "8"},
        {"messaging.ibmmq.mqmd.expiry", "-1"},
        {"messaging.ibmmq.mqmd.feedback", "0"},
        {"messaging.ibmmq.mqmd.encoding", "546"},
        {"messaging.ibmmq.mqmd.ccsid", "1208"},
        {"messaging.ibmmq.mqmd.format", "MQSTR"},
        {"messaging.ibmmq.mqmd.persistence", "1"},
        {"messaging.ibmmq.mqmd.priority", "4"},
        {"messaging.ibmmq.mqmd.sequence_number", "7"},
        {"messaging.ibmmq.mqmd.offset", "100"},
        {"messaging.ibmmq.mqmd.flags", "2"},
        {"messaging.ibmmq.mqmd.backout_count", "0"},
        {"messaging.ibmmq.mqmd.user_id", "alice"},
        {"messaging.ibmmq.mqmd.put_appl_type", "6"},
        {"messaging.ibmmq.mqmd.put_appl_name", "payments"},
        {"messaging.ibmmq.mqmd.put_date", "20261214"},
        {"messaging.ibmmq.mqmd.put_time", "10203040"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.span_format);
    Document doc(c.span_format);
    MQMD md = sample_md();
    CatMQMDJson(&md, doc.text, c.span_format);
    close(doc, c.span_format);
    const json tags = doc.tags(c.span_format);
    for (const auto& [key, value] : c.expected) EXPECT_EQ(tags.at(key), value) << key;
  }
}

// Blanks are trimmed over the field's width, then a NUL ends the text:
// blanks before the NUL stay.
TEST(SpanTags, ATextFieldIsTrimmedOverItsWidthThenEndedByANul) {
  const struct {
    std::string field;  // then blank padded
    std::string expected;
  } cases[] = {{std::string("Q1  \0xyz", 8), "Q1  "},
               {std::string("Q1\0", 3), "Q1"},
               {"QM2", "QM2"},
               {std::string("\0QM", 3), ""},
               {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Document doc(1);
    MQMD md = sample_md();
    std::memset(md.ReplyToQ, ' ', sizeof md.ReplyToQ);
    std::memcpy(md.ReplyToQ, c.field.data(), c.field.size());
    CatMQMDJson(&md, doc.text, 1);
    close(doc, 1);
    EXPECT_EQ(doc.tags(1).at("MQMDReplyToQ"), c.expected);
  }
  // A NUL at every place of fields of MQ's widths, with blanks before the
  // padding: the same text as trimming, then cutting byte by byte.
  for (std::size_t width : {4u, 8u, 12u, 28u, 48u}) {
    for (std::size_t nul = 0; nul <= width; ++nul) {
      std::string field(width, ' ');
      for (std::size_t i = 0; i < width * 2 / 3; ++i) field[i] = i % 5 == 4 ? ' ' : 'Q';
      if (nul < width) field[nul] = '\0';
      std::string expected = field.substr(0, field.find_last_not_of(' ') + 1);
      expected = expected.substr(0, expected.find('\0'));
      SCOPED_TRACE(testing::Message() << "width " << width << ", NUL at " << nul);
      EXPECT_EQ(corvane::text_value(field.data(), width), expected);
    }
  }
}

TEST(SpanTags, AVersionOneDescriptorGivesTheDefaultsOfItsMissingFields) {
  MQMD md;
  std::memset(&md, 0x5A, sizeof md);  // beyond Version 1 lies garbage
  md = sample_md();
  md.Version = 1;
  std::memset(md.GroupId, 0x77, sizeof md.GroupId);
  md.MsgSeqNumber = 99;
  Document doc(1);
  CatMQMDJson(&md, doc.text, 1);
  close(doc, 1);
  const json tags = doc.tags(1);
  EXPECT_EQ(tags["MQMDGroupId"], std::string(48, '0'));
  EXPECT_EQ(tags["MQMDMsgSeqNumber"], "1");
  EXPECT_EQ(tags["MQMDOffset"], "0");
  EXPECT_EQ(tags["MQMDMsgFlags"], "0");
}

TEST(SpanTags, OptionsAndContextTagsAndTheClosing) {
  for (int32_t span_format : {1, 2}) {
    SCOPED_TRACE(span_format);
    const bool messaging = span_format == 2;
    Document doc(span_format);
    MQPMO pmo{};
    pmo.Version = 3;
    pmo.Options = 8260;
    mqsim::fill_blank_padded(pmo.ResolvedQName, "APP.Q");
    mqsim::fill_blank_padded(pmo.ResolvedQMgrName, "QM1 X");
    CatMQPMOJson(&pmo, doc.text, span_format);
    MQGMO gmo{};
    gmo.Version = 1;
    gmo.Options = 16384;
    gmo.WaitInterval = -1;
    mqsim::fill_blank_padded(gmo.ResolvedQName, "APP.Q");
    CatMQGMOJson(&gmo, doc.text, span_format);
    close(doc, span_format);
    const std::string text = doc.text;
    EXPECT_EQ(text.substr(text.size() - (messaging ? 2 : 3)), messaging ? "\"}" : "\"}}");

    const json tags = doc.tags(span_format);
    auto key = [&](const char* native, const char* messaging_key) {
      return messaging ? messaging_key : native;
    };
    EXPECT_EQ(tags[key("MQPMOResolvedQName", "messaging.ibmmq.pmo.resolved_q_name")], "APP.Q");
    EXPECT_EQ(tags[key("MQPMOResolvedQMgrName", "messaging.ibmmq.pmo.resolved_qmgr_name")], "QM1");
    EXPECT_EQ(tags[key("MQPMOOptions", "messaging.ibmmq.pmo.options")], "8260");
    EXPECT_EQ(tags[key("MQPMOVersion", "messaging.ibmmq.pmo.version")], "3");
    EXPECT_EQ(tags[key("MQGMOWaitInterval", "messaging.ibmmq.gmo.wait_interval")], "-1");
    EXPECT_EQ(tags[key("MQGMOMatchOptions", "messaging.ibmmq.gmo.match_options")], "3");
    EXPECT_EQ(tags[key("exitContextUserId", "messaging.ibmmq.exit.user_id")], "alice");
    EXPECT_EQ(tags[key("exitContextSecurityId", "messaging.ibmmq.exit.security_id")],
              std::string(78, '0') + "01");
    EXPECT_EQ(tags[key("exitContextConnectionName", "messaging.ibmmq.exit.connection_name")],
              "10.0.0.1(1414)");
    EXPECT_EQ(tags[key("exitContextApplName", "messaging.ibmmq.exit.appl_name")], "payments");
    EXPECT_EQ(tags[key("exitContextProcessId", "messaging.ibmmq.exit.process_id")], "4242");
    EXPECT_EQ(tags[key("exitContextChannelName", "messaging.ibmmq.exit.channel_name")],
              "APP.SVRCONN");
    const auto keys = keys_of(tags);
    EXPECT_EQ(keys.back(), key("exitContextChannelName", "messaging.ibmmq.exit.channel_name"));
  }
}

TEST(SpanTags, TheErrorTagGoesInsideTheTagsObject) {
  struct Case {
    int32_t span_format, comp_code, reason;
    std::string error;
  } const cases[] = {
      {1, 2, 2085,
       "IBM MQ call failed with compcode '2' ('MQCC_FAILED') reason '2085' "
       "('MQRC_UNKNOWN_OBJECT_NAME')."},
      {2, -1, 12345, "IBM MQ call failed with compcode '-1' ('MQCC_UNKNOWN') reason '12345' ('')."},
      {1, 2, 2136,
       "IBM MQ call failed with compcode '2' ('MQCC_FAILED') reason '2136' "
       "('MQRC_MULTIPLE_REASONS')."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.span_format);
    Document doc(c.span_format);
    close(doc, c.span_format);
    CatErrorTag(c.comp_code, c.reason, doc.text, c.span_format);
    const std::string text = doc.text;
    const std::string tail = ", \"error\":\"" + c.error + (c.span_format == 2 ? "\"}" : "\"}}");
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(doc.tags(c.span_format)["error"], c.error);
  }
}

TEST(SpanTags, ValuesAreEscapedSoThatTheDocumentStaysJson) {
  const std::string nasty = std::string("Q\"1\\x\n\t\x01") + "\xC3\xA9" + "\xFF";
  for (int32_t span_format : {1, 2}) {
    SCOPED_TRACE(span_format);
    Document doc(span_format, nasty);
    MQMD md = sample_md();
    mqsim::fill_blank_padded(md.ReplyToQ, nasty);
    CatMQMDJson(&md, doc.text, span_format);
    MQAXC context = sample_context();
    CatExitContextJson(&context, "C:\\apps\\pay\"ments", doc.text, span_format);
    json tags;
    ASSERT_NO_THROW(tags = doc.tags(span_format)) << doc.text;
    const std::string latin1_ff = "\xC3\xBF";  // 0xFF read as Latin-1
    const std::string expected = std::string("Q\"1\\x\n\t\x01") + "\xC3\xA9" + latin1_ff;
    EXPECT_EQ(tags[span_format == 2 ? "messaging.operation.name" : "message_bus_operation"],
              expected);
    EXPECT_EQ(tags[span_format == 2 ? "messaging.ibmmq.mqmd.reply_to_queue" : "MQMDReplyToQ"],
              expected);
    EXPECT_EQ(tags[span_format == 2 ? "messaging.ibmmq.exit.appl_name" : "exitContextApplName"],
              "C:\\apps\\pay\"ments");
  }
}

TEST(SpanTags, ADocumentThatWouldOverflowLeavesTagsOutWhole) {
  for (int32_t span_format : {1, 2}) {
    SCOPED_TRACE(span_format);
    Document doc(span_format, std::string(2700, 'h'));
    MQMD md = sample_md();
    mqsim::fill_blank_padded(md.ReplyToQ, std::string(48, '"'));  // 96 characters escaped
    CatMQMDJson(&md, doc.text, span_format);
    MQPMO pmo{};
    CatMQPMOJson(&pmo, doc.text, span_format);
    close(doc, span_format);
    CatErrorTag(2, 2053, doc.text, span_format);
    EXPECT_LT(doc.length(), corvane::kTagDocumentSize);
    json tags;
    ASSERT_NO_THROW(tags = doc.tags(span_format)) << doc.text;
    EXPECT_TRUE(tags.contains("error"));
    const char* reply = span_format == 2 ? "messaging.ibmmq.mqmd.reply_to_queue" : "MQMDReplyToQ";
    if (tags.contains(reply)) {
      EXPECT_EQ(tags[reply], std::string(48, '"'));
    }
    EXPECT_LT(tags.size(), 30u);  // some tags were left out
  }
}

// A fixed field's tag is its text as text_value() reads it (trimmed, cut
// at a NUL, escaped), whether or not it is eight digits.
TEST(SpanTags, AFieldTagIsItsTextValue) {
  const std::string fields[] = {
      "20261214", "2026121 ",  "        ",       std::string("2026\0 14", 8),
      "12:30:00", "2026121\"", "\xC3\xA9      ", "0000000a",
      "/0000000", ":0000000"};
  for (const std::string& field : fields) {
    SCOPED_TRACE(field);
    for (std::size_t width : {std::size_t{8}, std::size_t{7}}) {
      char fast[corvane::kTagDocumentSize] = {}, plain[corvane::kTagDocumentSize] = {};
      corvane::TagWriter a(fast), b(plain);
      EXPECT_EQ(a.field_tag(corvane::tag_key<"MQMDPutDate">, field.data(), width),
                b.tag(corvane::tag_key<"MQMDPutDate">, corvane::text_value(field.data(), width)));
      EXPECT_STREQ(fast, plain);
    }
  }
}

TEST(SpanTags, AFullDocumentIsLeftUnchangedByAnAppend) {
  Document doc(2);
  std::memset(doc.text + doc.length(), 'x', 3070 - doc.length());
  doc.text[3070] = '\0';
  const std::string before = doc.text;
  MQMD md = sample_md();
  CatMQMDJson(&md, doc.text, 2);
  EXPECT_EQ(doc.text, before);
}

TEST(ExtractMQAppName, DropsTrailingBlanksAndFitsTheBuffer) {
  char field[28];
  mqsim::fill_blank_padded(field, "/opt/app/bin/payments");
  char name[57];
  EXPECT_EQ(extractMQAppName(field, 28, name, sizeof name, 1), 21);
  EXPECT_STREQ(name, "/opt/app/bin/payments");
  char small[8];
  extractMQAppName(field, 28, small, sizeof small, 2);
  EXPECT_STREQ(small, "/opt/ap");
}

}  // namespace

namespace {

// A connection's runs of tags written again from their text (context,
// descriptor, put and get options) are exactly what the tag builders
// write, call after call: for the same fields, after
// each field the run is made of changed (right after the unchanged ones,
// so that one thing differs), after fields outside the run changed, and
// where the document has room for only some of the tags.
struct RunInputs {
  MQAXC c = [] {
    MQAXC context = sample_context();
    mqsim::fill_blank_padded(context.ApplName, "payments");
    return context;
  }();
  MQMD d = sample_md();
  MQPMO p = sample_pmo();
  MQGMO g = sample_gmo();
  int32_t f = 1;  // the span format
};
using I = RunInputs;
struct RunStep {
  std::string what;
  std::function<void(RunInputs&)> change;
  std::size_t filler = 0;  // bytes of a value written before the run
  bool failed = false;     // the span ends with an error tag
};

// Every byte of every structure a run reads, changed in turn: a field a
// builder shows that its run did not compare would be caught here, without
// a list of fields to keep.
std::vector<RunStep> every_byte_changed() {
  std::vector<RunStep> steps;
  const RunInputs sample;
  auto each_byte = [&](const char* name, std::size_t size, auto member) {
    for (std::size_t i = 0; i < size; ++i) {
      steps.push_back({std::string(name) + " byte " + std::to_string(i), [i, member](I& in) {
                         reinterpret_cast<unsigned char*>(&(in.*member))[i] ^= 0x01;
                       }});
    }
  };
  each_byte("context", sizeof sample.c, &I::c);
  each_byte("descriptor", static_cast<std::size_t>(getMQMDLength(&sample.d)), &I::d);
  each_byte("put options", static_cast<std::size_t>(getMQPMOLength(&sample.p)), &I::p);
  each_byte("get options", static_cast<std::size_t>(getMQGMOLength(&sample.g)), &I::g);
  return steps;
}

TEST(TagRuns, WriteWhatTheBuildersWriteCallAfterCall) {
  std::vector<RunStep> steps = {
      {"the same again", [](I&) {}},
      {"user", [](I& i) { i.c.UserId[0] = 'b'; }},
      {"security id", [](I& i) { i.c.SecurityId[3] = 9; }},
      {"connection", [](I& i) { i.c.ConnectionName[1] = '1'; }},
      {"application", [](I& i) { mqsim::fill_blank_padded(i.c.ApplName, "orders"); }},
      {"application type", [](I& i) { i.c.ApplType = 11; }},
      {"process", [](I& i) { i.c.ProcessId = 1; }},
      {"thread", [](I& i) { i.c.ThreadId = 8; }},
      {"channel", [](I& i) { i.c.ChannelName[0] = 'X'; }},
      {"context version 1", [](I& i) { i.c.Version = 1; }},
      {"the other format", [](I& i) { i.f = 2; }},
      {"escapes", [](I& i) { i.c.ConnectionName[0] = i.d.ReplyToQ[0] = '"'; }},
      {"message id", [](I& i) { i.d.MsgId[5] = 1; }},
      {"correlation id", [](I& i) { i.d.CorrelId[23] = 1; }},
      {"group id", [](I& i) { i.d.GroupId[0] = 1; }},
      {"reply queue", [](I& i) { i.d.ReplyToQ[0] = 'R'; }},
      {"reply manager", [](I& i) { i.d.ReplyToQMgr[0] = 'R'; }},
      {"type", [](I& i) { i.d.MsgType = 1; }},
      {"expiry", [](I& i) { i.d.Expiry = 100; }},
      {"feedback", [](I& i) { i.d.Feedback = 1; }},
      {"encoding", [](I& i) { i.d.Encoding = 273; }},
      {"ccsid", [](I& i) { i.d.CodedCharSetId = 819; }},
      {"format", [](I& i) { std::memcpy(i.d.Format, "MQHRF2  ", 8); }},
      {"persistence", [](I& i) { i.d.Persistence = 0; }},
      {"priority", [](I& i) { i.d.Priority = 9; }},
      {"sequence", [](I& i) { i.d.MsgSeqNumber = 2; }},
      {"offset", [](I& i) { i.d.Offset = 1; }},
      {"flags", [](I& i) { i.d.MsgFlags = 0; }},
      {"backouts", [](I& i) { i.d.BackoutCount = 1; }},
      {"user identifier", [](I& i) { i.d.UserIdentifier[0] = 'b'; }},
      {"put application type", [](I& i) { i.d.PutApplType = 11; }},
      {"put application", [](I& i) { i.d.PutApplName[0] = 'P'; }},
      {"put date and time", [](I& i) { i.d.PutDate[7] = i.d.PutTime[7] = '9'; }},
      {"descriptor version 1", [](I& i) { i.d.Version = 1; }},
      {"version 1, other version 2 fields",
       [](I& i) {
         i.d.Version = 1;
         i.d.GroupId[1] = 1;
         i.d.Offset = 5;
       }},
      {"put options", [](I& i) { i.p.Options |= 4; }},
      {"put options version", [](I& i) { i.p.Version = 1; }},
      {"resolved queue of a put", [](I& i) { i.p.ResolvedQName[2] = 'X'; }},
      {"resolved manager of a put", [](I& i) { i.p.ResolvedQMgrName[0] = 'X'; }},
      {"get options", [](I& i) { i.g.Options |= 4; }},
      {"get options version 1", [](I& i) { i.g.Version = 1; }},
      {"version 1, other match options",
       [](I& i) {
         i.g.Version = 1;
         i.g.MatchOptions = 0;
       }},
      {"wait", [](I& i) { i.g.WaitInterval = 5; }},
      {"match options", [](I& i) { i.g.MatchOptions = 2; }},
      {"resolved queue of a get", [](I& i) { i.g.ResolvedQName[0] = 'X'; }},
      {"room for some", [](I&) {}, 2000},
      {"room for some more", [](I&) {}, 2300},
      {"room for all but the last", [](I&) {}, 2440},
      {"an error tag", [](I&) {}, 0, true},
  };
  for (RunStep& step : every_byte_changed()) steps.push_back(std::move(step));
  ExitUserArea area{};
  const RunStep unchanged{"unchanged", [](I&) {}};
  for (bool put : {true, false}) {
    for (const RunStep& changed : steps) {
      // Each document in turn in the connection's kept one, built once
      // more alike: runs where the last build wrote them, moved by a
      // filler of another length, beside a changed run, after an error.
      for (const RunStep* step : {&unchanged, &changed, &changed, &unchanged}) {
        SCOPED_TRACE(step->what + (put ? " (put)" : " (get)"));
        RunInputs in;
        step->change(in);
        const int32_t format = in.f;
        area.spanFormat = format;
        for (std::size_t filler :
             {step->filler, step->filler, step->filler + 1, step->filler + 8}) {
          corvane::TagRuns* runs = corvane::tag_runs_of(area);
          ASSERT_NE(runs, nullptr);
          corvane::KeptDocument& kept = put ? runs->put_document : runs->get_document;
          const Document head(format);
          Document built(format);
          corvane::TagWriter from_runs = kept.begin();
          from_runs.structure(head.text);
          corvane::TagWriter builder(built.text);
          from_runs.tag(corvane::tag_key<"filler">, std::string(filler, 'f'));
          builder.tag(corvane::tag_key<"filler">, std::string(filler, 'f'));
          corvane::write_descriptor_tags(area, from_runs, in.d, put);
          corvane::mqmd_tags(builder, &in.d, format);
          if (put) {
            corvane::write_put_options_tags(area, from_runs, in.p);
            corvane::pmo_tags(builder, &in.p, format);
          } else {
            corvane::write_get_options_tags(area, from_runs, in.g);
            corvane::gmo_tags(builder, &in.g, format);
          }
          corvane::write_context_tags(area, from_runs, &in.c, put);
          char appl_name[corvane::kApplNameSize] = {};
          corvane::application_name_for_tags(in.c.ApplName, sizeof in.c.ApplName, appl_name,
                                             sizeof appl_name, format);
          corvane::context_tags(builder, &in.c, appl_name, format);
          if (step->failed) {
            CatErrorTag(MQCC_FAILED, 2033, kept.text, format);
            CatErrorTag(MQCC_FAILED, 2033, built.text, format);
          }
          EXPECT_STREQ(kept.text, built.text) << filler;
        }
      }
    }
  }
  Document kept(1), built(1);
  corvane::TagWriter from_runs(kept.text), builder(built.text);
  area.spanFormat = 1;
  corvane::write_context_tags(area, from_runs, nullptr, true);
  corvane::context_tags(builder, nullptr, "", 1);
  EXPECT_STREQ(kept.text, built.text);
  delete area.tagRuns;
}

}  // namespace
