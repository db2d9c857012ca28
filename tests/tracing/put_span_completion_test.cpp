#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "blank_padded.h"
#include "in_process_exit.h"
#include "mq/mq_constants.h"
#include "tracing/exposed_headers.h"
#include "tracing/put_span_completion.h"
#include "tracing/put_span_start.h"
#include "tracing/tag_document.h"
#include "tracing/trace_context.h"
#include "util/token_list.h"

namespace {

using mqsim::string_property;
using mqsim::typed_property;
using json = nlohmann::ordered_json;
using testing::ElementsAre;

class PutSpanCompletion : public testsupport::InProcessExit {
 protected:
  void SetUp() override {
    InProcessExit::SetUp();
    std::memcpy(md_.StrucId, "MD  ", 4);
    md_.Version = 2;
    std::memcpy(md_.Format, "MQSTR   ", 8);
    md_.MsgId[0] = 0x41;
    std::memcpy(pmo_.StrucId, "PMO ", 4);
    pmo_.Version = 3;
    mqsim::fill_blank_padded(pmo_.ResolvedQName, "APP.Q");
    mqsim::fill_blank_padded(pmo_.ResolvedQMgrName, "QM1");
    std::strcpy(area()->operationName, "APP.Q");
  }
  void TearDown() override {
    if (area()->headersToExpose != nullptr) {
      freeSplitTokens(area()->headersToExpose, getNumOfTokens(area()->headersToExpose));
      area()->headersToExpose = nullptr;
    }
  }

  void cache() {
    cacheExitTraceContext(area(), "TRACE", "PUTSPAN", "PARENT", "GETSPAN", "1", 1000);
  }

  void expose(const char* names) { area()->headersToExpose = str_split(names, ','); }

  void put_after(MQLONG comp_code = 0, MQLONG reason = 0) {
    MQLONG buffer_length = 11;
    MQAXP& parms = connection().exit().prepare_call(MQXR_AFTER, MQXF_PUT);
    PutAfterTraceFunction(&md_, &pmo_, &parms, &connection().exit().context(), &buffer_length,
                          &comp_code, &reason, hconn());
  }

  recording::RecordedRequest span() {
    const auto spans = agent().calls_of("i_alloc_span");
    EXPECT_EQ(spans.size(), 1u);
    return spans.empty() ? recording::RecordedRequest{} : *spans[0].request;
  }

  json tags() {
    const auto request = span();
    return json::parse(request.tags.value_or("null"));
  }

  MQMD md_{};
  MQPMO pmo_{};
};

TEST_F(PutSpanCompletion, ReportsThePutSpanFromTheCachedContextOnce) {
  cache();
  put_after();
  const auto request = span();
  EXPECT_EQ(request.name, "PUT APP.Q");
  EXPECT_EQ(request.kind, 3);
  EXPECT_EQ(request.startTime, 1000);
  EXPECT_GT(request.endTime, 1000);
  EXPECT_EQ(request.traceId, "TRACE");
  EXPECT_EQ(request.parentSpanId, "PARENT");
  EXPECT_EQ(request.spanId, "PUTSPAN");
  EXPECT_EQ(request.sampled, "1");
  EXPECT_EQ(request.endpointId, "APP.Q-QM1-agent-host");
  EXPECT_EQ(area()->cacheEmpty, 1);

  put_after();  // the context was taken: nothing more to report
  EXPECT_EQ(agent().count("i_alloc_span"), 1u);
}

// An asynchronous put's success is provisional: the span says so, in both
// tag formats, and a put the queue manager refused at once is no such put.
TEST_F(PutSpanCompletion, AnAsynchronousPutSaysItsOutcomeCameLater) {
  struct Case {
    MQLONG options, comp_code, reason;
    bool marked;
  } const cases[] = {{MQPMO_ASYNC_RESPONSE, MQCC_OK, MQRC_NONE, true},
                     {MQPMO_ASYNC_RESPONSE | MQPMO_NO_SYNCPOINT, MQCC_WARNING, 2136, true},
                     {MQPMO_ASYNC_RESPONSE, MQCC_FAILED, 2053, false},
                     {MQPMO_SYNC_RESPONSE, MQCC_OK, MQRC_NONE, false},
                     {MQPMO_NO_SYNCPOINT, MQCC_OK, MQRC_NONE, false}};
  for (const int32_t format : {1, 2}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << format << ": " << c.options << "/" << c.comp_code);
      agent().reset();
      area()->spanFormat = format;
      pmo_.Options = c.options;
      cache();
      put_after(c.comp_code, c.reason);
      const json doc = tags();
      const bool marked = format == 2 ? doc.value("messaging.ibmmq.async_response", "") == "true"
                                      : doc["ibm-mq"].value("async_response", "") == "true";
      EXPECT_EQ(marked, c.marked);
    }
  }
}

TEST_F(PutSpanCompletion, NativeTagFormat) {
  area()->spanFormat = 1;
  area()->objectType = MQOT_TOPIC;
  std::strcpy(area()->operationName, "SPORTS");
  cache();
  put_after();
  const std::string text = *span().tags;
  EXPECT_EQ(text.rfind("{\"ibm-mq\":{\"manager\":\"QM1@agent-host\",\"operation\":\"PUB\","
                       "\"queue\":\"SPORTS\",\"destination.kind\":\"topic\","
                       "\"id\":\"SPORTS-QM1-agent-host\"},\"sdk.custom.tags\": "
                       "{\"message_bus_operation\":\"PUB\",\"spanType\":\"msgSent\",",
                       0),
            0u)
      << text;
  EXPECT_EQ(span().name, "PUB SPORTS");
  const json doc = tags();
  const json& custom = doc["sdk.custom.tags"];
  EXPECT_EQ(custom["serviceName"], "QM1");
  EXPECT_EQ(custom["operationName"], "SPORTS");
  EXPECT_EQ(custom["generalBufferLength"], "11");
  EXPECT_EQ(custom["generalCompCode"], "0");
  EXPECT_EQ(custom["userExitVersion"], "3.1.11-202408211048-fa268c2");
  EXPECT_EQ(custom["MQMDFormat"], "MQSTR");
  EXPECT_EQ(custom["MQPMOResolvedQName"], "APP.Q");
  EXPECT_EQ(custom["exitContextApplName"], "mqsim-app");
  EXPECT_FALSE(custom.contains("error"));
}

TEST_F(PutSpanCompletion, MessagingTagFormat) {
  area()->spanFormat = 2;
  cache();
  put_after();
  const std::string text = *span().tags;
  EXPECT_EQ(text.rfind("{\"messaging.system\":\"ibmmq\",\"messaging.operation.name\":\"PUT\","
                       "\"messaging.destination.name\":\"APP.Q\","
                       "\"messaging.ibmmq.destination.type\":\"queue\",",
                       0),
            0u)
      << text;
  const json doc = tags();
  EXPECT_EQ(doc["messaging.ibmmq.qmgr.name"], "QM1");
  EXPECT_EQ(doc["messaging.ibmmq.qmgr.host"], "agent-host");
  EXPECT_EQ(doc["messaging.ibmmq.buffer_length"], "11");
  EXPECT_EQ(doc["messaging.ibmmq.exit.version"], "3.1.11-202408211048-fa268c2");
  EXPECT_EQ(doc["messaging.ibmmq.mqmd.message_id"], "41" + std::string(46, '0'));
  EXPECT_EQ(doc["messaging.ibmmq.pmo.resolved_q_name"], "APP.Q");
  EXPECT_EQ(doc["messaging.ibmmq.exit.appl_name"], "mqsim-app");
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    EXPECT_EQ(it.key().rfind("messaging.", 0), 0u) << it.key();
    EXPECT_TRUE(it.value().is_string()) << it.key();
  }
}

TEST_F(PutSpanCompletion, WithoutADestinationTheQueueManagerStandsIn) {
  area()->operationName[0] = '\0';
  cache();
  put_after();
  EXPECT_EQ(span().name, "PUT QM1");
  EXPECT_EQ(span().endpointId, "QM1-QM1-agent-host");
  EXPECT_EQ(tags()["ibm-mq"]["queue"], "QM1");
}

TEST_F(PutSpanCompletion, AFailedOrUnknownOutcomeCarriesTheErrorTag) {
  struct Case {
    MQLONG comp_code, reason;
    const char* error;
  } const cases[] = {
      {2, 2053,
       "IBM MQ call failed with compcode '2' ('MQCC_FAILED') reason '2053' "
       "('MQRC_Q_FULL')."},
      {-1, 0, "IBM MQ call failed with compcode '-1' ('MQCC_UNKNOWN') reason '0' ('MQRC_NONE')."},
      {1, 2079, nullptr},
  };
  for (int32_t span_format : {1, 2}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(span_format) + "/" + std::to_string(c.comp_code));
      agent().reset();
      area()->spanFormat = span_format;
      cache();
      put_after(c.comp_code, c.reason);
      const json doc = tags();
      const json& inner = span_format == 2 ? doc : doc["sdk.custom.tags"];
      if (c.error != nullptr) {
        EXPECT_EQ(inner["error"], c.error);
      } else {
        EXPECT_FALSE(inner.contains("error"));
      }
    }
  }
}

TEST_F(PutSpanCompletion, ExposesConfiguredPropertiesOfEveryType) {
  const MQHMSG h = exit_handle();
  connection().set_property(h, typed_property<MQLONG>("flag", MQTYPE_BOOLEAN, 0));
  connection().set_property(h, mqsim::bytes_property("raw", {0xAB, 0x01}));
  connection().set_property(h, typed_property<MQINT8>("i8", MQTYPE_INT8, -1));
  connection().set_property(h, typed_property<MQINT16>("i16", MQTYPE_INT16, -300));
  connection().set_property(h, typed_property<MQINT32>("i32", MQTYPE_INT32, 70000));
  connection().set_property(h, typed_property<MQINT64>("i64", MQTYPE_INT64, MQINT64{1} << 40));
  connection().set_property(h, typed_property<MQFLOAT32>("f32", MQTYPE_FLOAT32, 1.5f));
  connection().set_property(h, typed_property<MQFLOAT64>("f64", MQTYPE_FLOAT64, 0.25));
  connection().set_property(h, string_property("app", "abc \"quoted\" \\ back\n"));
  connection().set_property(h, mqsim::null_property("nothing"));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"flag", "FALSE"}, {"raw", "X'AB01'"}, {"i8", "255"},
      {"i16", "-300"},   {"i32", "70000"},   {"i64", "1099511627776"},
      {"f32", "1.5"},    {"f64", "0.25"},    {"app", "abc \"quoted\" \\ back\n"}};
  for (int32_t span_format : {1, 2}) {
    SCOPED_TRACE(span_format);
    agent().reset();
    area()->spanFormat = span_format;
    expose("flag,raw,i8,i16,i32,i64,f32,f64,app,nothing,absent");
    cache();
    put_after();
    const json doc = tags();
    const json& headers = span_format == 2 ? doc : doc["sdk.custom.tags"]["rfh2"];
    const std::string prefix = span_format == 2 ? "messaging.ibmmq.rfh2." : "";
    for (const auto& [name, value] : expected) EXPECT_EQ(headers[prefix + name], value) << name;
    EXPECT_FALSE(headers.contains(prefix + "nothing"));
    EXPECT_FALSE(headers.contains(prefix + "absent"));
    // The headers come last: as keys of the one object, or as the "rfh2"
    // object at the end of the inner one.
    const std::string text = *span().tags;
    const std::string last_entry = "app\":\"abc \\\"quoted\\\" \\\\ back\\n\"";
    EXPECT_THAT(text, testing::EndsWith(span_format == 2 ? last_entry + "}" : last_entry + "}}}"));
    EXPECT_THAT(agent().log_texts(), testing::Contains("    MQTYPE_NULL   nothing : NULL"));
    freeSplitTokens(area()->headersToExpose, getNumOfTokens(area()->headersToExpose));
    area()->headersToExpose = nullptr;
  }
}

TEST_F(PutSpanCompletion, APropertyOnlyTheApplicationSetIsReadFromItsHandle) {
  const MQHMSG original = connection().create_message_handle();
  connection().set_property(original, string_property("order", "42"));
  pmo_.OriginalMsgHandle = original;
  expose("order");
  cache();
  put_after();
  EXPECT_EQ(tags()["sdk.custom.tags"]["rfh2"]["order"], "42");
  EXPECT_THAT(agent().log_texts(),
              testing::Contains("    MQINQMP_Call from ExitMsgHandle for order failed with "
                                "CompCode:2 Reason:2471"));
}

TEST_F(PutSpanCompletion, ALongValueIsReportedTruncated) {
  connection().set_property(exit_handle(), string_property("long", std::string(300, 'L')));
  expose("long");
  cache();
  put_after();
  EXPECT_EQ(tags()["sdk.custom.tags"]["rfh2"]["long"], std::string(256, 'L'));
  EXPECT_THAT(agent().log_texts(),
              testing::Contains("    MQINQMP_Call for long failed with Reason "
                                "MQRC_PROPERTY_VALUE_TOO_BIG, propert value truncated"));
}

TEST_F(PutSpanCompletion, HeadersThatWouldOverflowTheDocumentLeaveItValid) {
  std::string names;
  for (int i = 0; i < 14; ++i) {
    const std::string name = "h" + std::to_string(i);
    connection().set_property(exit_handle(), string_property(name, std::string(250, '"')));
    names += (names.empty() ? "" : ",") + name;
  }
  for (int32_t span_format : {1, 2}) {
    SCOPED_TRACE(span_format);
    agent().reset();
    area()->spanFormat = span_format;
    expose(names.c_str());
    cache();
    put_after(2, 2053);
    const std::string text = *span().tags;
    EXPECT_LT(text.size(), corvane::kTagDocumentSize);
    json doc;
    ASSERT_NO_THROW(doc = json::parse(text)) << text;
    const json& inner = span_format == 2 ? doc : doc["sdk.custom.tags"];
    EXPECT_TRUE(inner.contains("error"));
    freeSplitTokens(area()->headersToExpose, getNumOfTokens(area()->headersToExpose));
    area()->headersToExpose = nullptr;
  }
}

TEST_F(PutSpanCompletion, TheRoomCheckRefusesANameThatCannotFit) {
  connection().set_property(exit_handle(), string_property("eightchr", "v"));
  connection().set_property(exit_handle(), string_property("ninechars", "v"));
  char text[kHeaderTextSize] = {};
  std::memset(text, 'x', 2800);
  MQAXP& parms = connection().exit().prepare_call(MQXR_AFTER, MQXF_PUT);
  dumpAMsgHeader(&parms, hconn(), "ninechars", text, MQHM_NONE);
  EXPECT_EQ(std::strlen(text), 2800u);
  dumpAMsgHeader(&parms, hconn(), "eightchr", text, MQHM_NONE);
  EXPECT_EQ(std::string(text + 2800), "\"eightchr\":\"v\",");
  const auto log = agent().log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].level, 2);
  EXPECT_EQ(log[0].text,
            "    No enough space to include message header ninechars.  You have specified too "
            "many headers to collect.");
}

TEST_F(PutSpanCompletion, WithoutACachedContextOnlyTheDebugLineIsWritten) {
  area()->logLevel = 0;
  put_after();
  EXPECT_EQ(agent().count("i_alloc_span"), 0u);
  EXPECT_THAT(agent().log_texts(),
              ElementsAre("   PutAfterTraceFunction internal trace context not available."));
}

TEST_F(PutSpanCompletion, AtDebugLevelTheDocumentAndTheAgentsAnswerAreLogged) {
  area()->logLevel = 0;
  agent().edit_script([](recording::Script& s) { s.span_answers.push_back({0, "accepted"}); });
  cache();
  put_after();
  const auto texts = agent().log_texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "   PutAfterTraceFunction: mqput_json =  " + *span().tags);
  EXPECT_EQ(texts[1], "   PutAfterTraceFunction: mq_i_alloc_span : [0] accepted.");

  agent().reset();
  agent().edit_script([](recording::Script& s) { s.span_answers.push_back({3, std::nullopt}); });
  cache();
  put_after();
  EXPECT_THAT(agent().log_texts(),
              ElementsAre("   PutAfterTraceFunction: Failed to finish a put span."));
}

TEST_F(PutSpanCompletion, ATracedPutLeavesItsContextOnTheMessageAndOneFinishedSpan) {
  area()->spanFormat = 2;
  area()->correlationEnabled = 1;
  MQPMO* pmo = &pmo_;
  PutBeforeTraceFunction(&put_parms(), hconn(), &pmo);
  put_after();

  const auto properties = connection().properties(exit_handle());
  std::vector<std::string> names;
  for (const auto& p : properties) names.push_back(p.name);
  EXPECT_THAT(names, ElementsAre("dunrik.spanctx", "traceparent", "tracestate"));
  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 1u);
  const auto& request = *spans[0].request;
  // The context on the message names this span as the parent of the get.
  char** fields = str_split(properties[0].text().c_str(), '-');
  ASSERT_EQ(getNumOfTokens(fields), 7);
  EXPECT_EQ(request.traceId, fields[0]);
  EXPECT_EQ(request.spanId, fields[1]);
  EXPECT_EQ(request.parentSpanId, fields[2]);
  EXPECT_EQ(std::to_string(request.startTime), fields[4]);
  freeSplitTokens(fields, 7);
  EXPECT_NO_THROW(json::parse(request.tags.value_or("")));
}

}  // namespace
