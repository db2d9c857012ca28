#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "in_process_exit.h"
#include "message_handles.h"
#include "mq/mq_constants.h"
#include "tracing/put_span_start.h"

namespace {

using mqsim::Property;
using mqsim::string_property;
using recording::Answer;
using testing::ElementsAre;

const std::string T32 = "0af7651916cd43dd8448eb211c80319c";
const std::string T16 = "8448eb211c80319c";  // its last 16 characters
const std::string P = "b7ad6b7169203331";    // put span id the agent gives
const std::string G = "c8be7c8270314442";    // get span id the agent sets aside
const std::string Z = "0000000000000000";
const std::string IN_T = "4bf92f3577b34da6a3ce929d0e0e4736";  // an incoming W3C context
const std::string IN_P = "00f067aa0ba902b7";

Answer answer(const std::string& text) { return {0, text}; }

// What the agent was asked: name, traceId, parentSpanId, sampled.
struct Request {
  std::string name;
  recording::Text trace_id, parent_span_id, sampled;
};

struct Expected {
  std::string name;
  // The value; "{start}" stands for the put's start time, "{id}" for a
  // random 16-character id.
  std::string value;
};

struct PathCase {
  const char* what;
  int32_t span_format;
  std::vector<Property> application;  // on the application's message handle
  std::vector<Property> in_message;   // carried in the message data
  std::vector<Answer> answers;
  std::vector<Request> requests;
  std::vector<Expected> exit_handle;  // afterwards, in order
  std::vector<std::string> application_left;
  bool cached;
  int32_t level = 3;
  int32_t correlation = 1;
  int32_t object_type = MQOT_Q;
};

std::string context(const std::string& trace, const std::string& put, const std::string& parent,
                    const std::string& get, const std::string& sampled) {
  return trace + "-" + put + "-" + parent + "-" + sampled + "-{start}-" + get + "-" + sampled;
}

const Request kNewPut{"PUT", std::nullopt, std::nullopt, std::nullopt};

const std::vector<PathCase> kPaths = {
    {"format 2, new trace, propagated",
     2,
     {},
     {},
     {answer(T32 + ":" + P + ":" + Z + ":1"), answer(T32 + ":" + G + ":" + P + ":1")},
     {kNewPut, {"GET", T32, P, "1"}},
     {{"dunrik.spanctx", context(T32, P, Z, G, "1")},
      {"traceparent", "00-" + T32 + "-" + G + "-01"},
      {"tracestate", "in=" + T32 + ";" + G}},
     {},
     true},
    {"format 2, new trace, not propagated",
     2,
     {},
     {},
     {answer(T32 + ":" + P + ":" + Z + ":1"), answer(T32 + ":" + G + ":" + P + ":1")},
     {kNewPut, {"GET", T32, P, "1"}},
     {{"dunrik.spanctx", context(T32, P, Z, G, "1")}},
     {},
     true,
     3,
     0},
    {"format 2, traceparent on the application's handle, not sampled",
     2,
     {string_property("traceparent", "00-" + IN_T + "-" + IN_P + "-00")},
     {},
     {answer(IN_T + ":" + P + ":" + IN_P + ":0"), answer(IN_T + ":" + G + ":" + P + ":0")},
     {{"PUT", IN_T, IN_P, "0"}, {"GET", IN_T, P, "0"}},
     {{"dunrik.spanctx", context(IN_T, P, IN_P, G, "0")},
      {"traceparent", "00-" + IN_T + "-" + G + "-01"},
      {"tracestate", "in=" + IN_T + ";" + G}},
     {},
     true},
    {"format 2, traceparent and tracestate on the application's handle",
     2,
     {string_property("traceparent", "00-" + IN_T + "-" + IN_P + "-01"),
      string_property("tracestate", "vendor=a,in=old;x,other=b"), string_property("app", "kept")},
     {},
     {answer(IN_T + ":" + P + ":" + IN_P + ":1"), answer(IN_T + ":" + G + ":" + P + ":1")},
     {{"PUT", IN_T, IN_P, "1"}, {"GET", IN_T, P, "1"}},
     {{"dunrik.spanctx", context(IN_T, P, IN_P, G, "1")},
      {"traceparent", "00-" + IN_T + "-" + G + "-01"},
      {"tracestate", "in=" + IN_T + ";" + G + ",vendor=a,other=b"}},
     {"app"},
     true},
    {"format 2, traceparent in the message data, quiet destination",
     2,
     {},
     {string_property("traceparent", "00-" + IN_T + "-" + IN_P + "-01")},
     {answer(IN_T + ":" + P + ":" + IN_P + ":1"), answer(IN_T + ":" + G + ":" + P + ":1")},
     {{"PUT", IN_T, IN_P, "1"}, {"GET", IN_T, P, "1"}},
     {{"traceparent", "00-" + IN_T + "-" + IN_P + "-01"},
      {"dunrik.spanctx", context(IN_T, P, IN_P, G, "1")}},
     {},
     true,
     2},
    {"format 1, new trace keeps the last 16 characters of the agent's trace id",
     1,
     {},
     {},
     {answer(T32 + ":" + P + ":" + Z + ":1"), answer(T16 + ":" + G + ":" + P + ":1")},
     {kNewPut, {"GET", T16, P, "1"}},
     {{"dunrik.spanctx", context(T16, P, Z, G, "1")},
      {"traceparent", "00-" + Z + T16 + "-" + G + "-01"},
      {"tracestate", "in=" + T16 + ";" + G},
      {"X_MERIDOX_S", G},
      {"X_MERIDOX_T", T16},
      {"X_MERIDOX_L", "1"}},
     {},
     true},
    {"format 1, continued from X_MERIDOX_T and X_MERIDOX_S",
     1,
     {},
     {string_property("X_MERIDOX_L", "1"), string_property("X_MERIDOX_T", T16),
      string_property("X_MERIDOX_S", IN_P)},
     {answer(T16 + ":" + P + ":" + IN_P + ":1"), answer(T16 + ":" + G + ":" + P + ":1")},
     {{"PUT", T16, IN_P, "1"}, {"GET", T16, P, "1"}},
     {{"X_MERIDOX_L", "1"},
      {"X_MERIDOX_T", T16},
      {"X_MERIDOX_S", G},
      {"dunrik.spanctx", context(T16, P, IN_P, G, "1")},
      {"traceparent", "00-" + Z + T16 + "-" + G + "-01"},
      {"tracestate", "in=" + T16 + ";" + G}},
     {},
     true},
    {"format 1, suppressed without a traceparent",
     1,
     {},
     {string_property("X_MERIDOX_L", "0")},
     {},
     {},
     {{"X_MERIDOX_L", "0"}, {"traceparent", "00-" + Z + "{id}-{id}-00"}},
     {},
     false},
    {"format 1, X_MERIDOX_L neither 0 nor 1",
     1,
     {},
     {string_property("X_MERIDOX_L", "7")},
     {},
     {},
     {{"X_MERIDOX_L", "7"}},
     {},
     false},
    {"format 1, suppressed with a sampled traceparent",
     1,
     {string_property("traceparent", "00-" + IN_T + "-" + IN_P + "-01")},
     {string_property("X_MERIDOX_L", "0")},
     {},
     {},
     {{"X_MERIDOX_L", "0"}, {"traceparent", "00-" + IN_T + "-{id}-00"}},
     {},
     false},
    {"format 1, suppressed with a traceparent that is not sampled",
     1,
     {string_property("traceparent", "00-" + IN_T + "-" + IN_P + "-00")},
     {string_property("X_MERIDOX_L", "0")},
     {},
     {},
     {{"X_MERIDOX_L", "0"}},
     {},
     false},
    {"format 1, continued from the traceparent",
     1,
     {string_property("traceparent", "00-" + IN_T + "-" + IN_P + "-00")},
     {string_property("X_MERIDOX_L", "1")},
     {answer(IN_T + ":" + P + ":" + IN_P + ":1"), answer(IN_T + ":" + G + ":" + P + ":1")},
     {{"PUT", IN_T, IN_P, "1"}, {"GET", IN_T, P, "1"}},
     {{"X_MERIDOX_L", "1"},
      {"dunrik.spanctx", context(IN_T, P, IN_P, G, "1")},
      {"traceparent", "00-" + IN_T + "-" + G + "-01"},
      {"tracestate", "in=" + IN_T + ";" + G},
      {"X_MERIDOX_S", G},
      {"X_MERIDOX_T", IN_T.substr(16)}},
     {},
     true},
    {"a topic asks for the put span only",
     2,
     {},
     {},
     {answer(T32 + ":" + P + ":" + Z + ":1")},
     {kNewPut},
     {{"dunrik.spanctx", context(T32, P, Z, P, "1")},
      {"traceparent", "00-" + T32 + "-" + P + "-01"},
      {"tracestate", "in=" + T32 + ";" + P}},
     {},
     true,
     3,
     1,
     MQOT_TOPIC},
};

// "{start}" and "{id}" placeholders become what they stand for.
bool matches(const std::string& expected, const std::string& actual, int64_t start) {
  std::string pattern;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected.compare(i, 7, "{start}") == 0) {
      pattern += std::to_string(start);
      i += 6;
    } else if (expected.compare(i, 4, "{id}") == 0) {
      pattern += "[0-9a-f]{16}";  // W3C ids are lowercase hex
      i += 3;
    } else {
      if (std::string("\\^$.|?*+()[]{}").find(expected[i]) != std::string::npos) pattern += '\\';
      pattern += expected[i];
    }
  }
  return std::regex_match(actual, std::regex(pattern));
}

class PutSpanStart : public testsupport::InProcessExit {
 protected:
  void SetUp() override {
    InProcessExit::SetUp();
    application_ = connection().create_message_handle();
    std::memcpy(pmo_.StrucId, "PMO ", 4);
    pmo_.Version = 3;
    pmo_.OriginalMsgHandle = application_;
  }

  void prepare(const PathCase& c) {
    area()->spanFormat = c.span_format;
    area()->destTracingLevel = c.level;
    area()->correlationEnabled = c.correlation;
    area()->objectType = c.object_type;
    for (const auto& p : c.application) connection().set_property(application_, p);
    for (const auto& p : c.in_message) connection().set_property(exit_handle(), p);
    agent().edit_script([&](recording::Script& s) {
      s.spanctx_answers.assign(c.answers.begin(), c.answers.end());
    });
  }

  void put_before() {
    MQPMO* pmo = &pmo_;
    PutBeforeTraceFunction(&put_parms(), hconn(), &pmo);
  }

  std::vector<Request> requests() {
    std::vector<Request> found;
    for (const auto& call : agent().calls_of("i_alloc_spanctx")) {
      EXPECT_EQ(call.texts[0], "ibm-mq");
      EXPECT_EQ(call.request->kind, 0);
      EXPECT_EQ(call.request->startTime, 0);
      EXPECT_EQ(call.request->spanId, std::nullopt);
      EXPECT_EQ(call.request->tags, std::nullopt);
      found.push_back({call.request->name.value_or(""), call.request->traceId,
                       call.request->parentSpanId, call.request->sampled});
    }
    return found;
  }

  MQHMSG application_ = 0;
  MQPMO pmo_{};
};

TEST_F(PutSpanStart, EachPathSetsAndDeletesExactlyItsProperties) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.what);
    // A fresh start for each row: empty handles, empty cache.
    connection().delete_message_handle(application_);
    application_ = connection().create_message_handle();
    pmo_.OriginalMsgHandle = application_;
    mqsim::MessageHandles::instance().replace_all(exit_handle(), {});
    area()->cacheEmpty = 1;
    agent().reset();
    prepare(c);

    put_before();

    const auto asked = requests();
    ASSERT_EQ(asked.size(), c.requests.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      EXPECT_EQ(asked[i].name, c.requests[i].name);
      EXPECT_EQ(asked[i].trace_id, c.requests[i].trace_id);
      EXPECT_EQ(asked[i].parent_span_id, c.requests[i].parent_span_id);
      EXPECT_EQ(asked[i].sampled, c.requests[i].sampled);
    }

    const auto on_exit = connection().properties(exit_handle());
    ASSERT_EQ(on_exit.size(), c.exit_handle.size());
    for (std::size_t i = 0; i < on_exit.size(); ++i) {
      EXPECT_EQ(on_exit[i].name, c.exit_handle[i].name);
      EXPECT_EQ(on_exit[i].type, MQTYPE_STRING);
      EXPECT_TRUE(matches(c.exit_handle[i].value, on_exit[i].text(), area()->cachedStartTime))
          << on_exit[i].name << " = " << on_exit[i].text();
    }
    std::vector<std::string> left;
    for (const auto& p : connection().properties(application_)) left.push_back(p.name);
    EXPECT_EQ(left, c.application_left);
    EXPECT_EQ(area()->cacheEmpty, c.cached ? 0 : 1);
    for (const auto& line : agent().log()) EXPECT_NE(line.level, 3) << line.text;
  }
}

TEST_F(PutSpanStart, AgentFailuresLeaveTheMessageAndTheCacheUntouched) {
  const std::string put_ok = T32 + ":" + P + ":" + Z + ":1";
  struct Case {
    std::vector<Answer> answers;
    std::string line;
  } const cases[] = {
      {{{1, put_ok}}, "   createPutGetSpans: Failed to start a put span."},
      {{answer(put_ok), {5, std::nullopt}}, "   createPutGetSpans: Failed to start a get span."},
      {{answer("garbage")},
       "   createPutGetSpans: Failed to split the response for creating the put span."},
      {{answer(T32 + ":" + P + ":" + Z)},
       "   createPutGetSpans: Failed to split the response for creating the put span."},
      {{{0, std::nullopt}},
       "   createPutGetSpans: Failed to split the response for creating the put span."},
      {{answer(put_ok), answer(T32 + "::" + P + ":1")},
       "  createPutGetSpans: Failed to split the response for creating the get span."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    mqsim::MessageHandles::instance().replace_all(exit_handle(), {});
    area()->cacheEmpty = 1;
    agent().reset();
    prepare(PathCase{"", 2, {}, {}, c.answers, {}, {}, {}, false});
    put_before();
    EXPECT_TRUE(connection().properties(exit_handle()).empty());
    EXPECT_EQ(area()->cacheEmpty, 1);
    const auto log = agent().log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].level, 3);
    EXPECT_EQ(log[0].text, c.line);
  }
}

// The traceparent cases of the W3C Trace Context test suite, and ours: only
// a valid value is continued; any other starts a new trace, and the
// application's traceparent and tracestate leave its handle, so that the
// message carries the new context alone.
TEST_F(PutSpanStart, OnlyAW3cValidTraceparentIsContinued) {
  const std::string tail = "-" + IN_T + "-" + IN_P + "-01";
  const std::string mid = "-" + IN_T + "-" + IN_P + "-";
  const struct {
    std::string value;
    bool continued;
  } cases[] = {
      {"00" + tail, true},
      {" \t00" + tail + " ", true},  // blanks around, as around a header
      {"01" + mid + "09", true},     // other flag bits
      {"cc" + tail, true},           // a later version
      {"cc" + tail + "-what-the-future-will-be-like", true},
      {"ff" + tail, false},
      {"0" + tail, false},
      {"000" + tail, false},
      {"0x" + tail, false},
      {"AA" + tail, false},
      {"00" + tail + "-what-the-future-will-not-be-like", false},
      {"00" + tail + "x", false},
      {"cc" + tail + ".what-the-future-will-not-be-like", false},
      {"00" + mid + "1", false},
      {"00" + mid + "001", false},
      {"00" + mid + "0x", false},
      {"00" + mid + "0A", false},
      {"00-" + std::string(32, '0') + "-" + IN_P + "-01", false},
      {"00-4BF92F3577B34DA6A3CE929D0E0E4736-" + IN_P + "-01", false},
      {"00-" + IN_T.substr(1) + "-" + IN_P + "-01", false},
      {"00-" + IN_T + "-" + std::string(16, '0') + "-01", false},
      {"00-" + IN_T + "-00F067AA0BA902B7-01", false},
      {"00-" + IN_T + "-" + IN_P + "-01", true},
      {"00_" + IN_T + "_" + IN_P + "_01", false},
      {"00-" + std::string(130, 'a') + "-" + IN_P + "-01", false},  // does not fit
      {"00-" + IN_T + "-01", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    connection().delete_message_handle(application_);
    application_ = connection().create_message_handle();
    pmo_.OriginalMsgHandle = application_;
    mqsim::MessageHandles::instance().replace_all(exit_handle(), {});
    agent().reset();
    prepare(PathCase{
        "",
        2,
        {string_property("traceparent", c.value), string_property("tracestate", "vendor=x")},
        {},
        {},
        {},
        {},
        {},
        false});
    put_before();
    const auto asked = requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(connection().properties(application_).empty());
    std::string tracestate;
    for (const auto& p : connection().properties(exit_handle())) {
      if (p.name == "tracestate") tracestate = p.text();
    }
    if (c.continued) {
      EXPECT_EQ(asked[0].trace_id, IN_T);
      EXPECT_EQ(asked[0].parent_span_id, IN_P);
      EXPECT_THAT(tracestate, testing::EndsWith(",vendor=x"));
    } else {
      EXPECT_EQ(asked[0].trace_id, std::nullopt);  // a new trace
      EXPECT_THAT(tracestate, testing::Not(testing::HasSubstr("vendor")));
    }
  }
}

TEST_F(PutSpanStart, OnlyAVersionThreePutMessageOptionsCarriesTheApplicationsHandle) {
  prepare(PathCase{"",
                   2,
                   {string_property("traceparent", "00-" + IN_T + "-" + IN_P + "-01")},
                   {},
                   {},
                   {},
                   {},
                   {},
                   false});
  pmo_.Version = 2;
  put_before();
  EXPECT_EQ(requests().at(0).trace_id, std::nullopt);
  EXPECT_EQ(connection().properties(application_).size(), 1u);
}

TEST_F(PutSpanStart, SuppressionWithAnInvalidTraceparentLeavesOnlyANewUnsampledOne) {
  prepare(PathCase{"",
                   1,
                   {string_property("traceparent", "0-1-2-1")},
                   {string_property("X_MERIDOX_L", "0")},
                   {},
                   {},
                   {},
                   {},
                   false});
  put_before();
  const auto on_exit = connection().properties(exit_handle());
  ASSERT_EQ(on_exit.size(), 2u);
  EXPECT_EQ(on_exit[1].name, "traceparent");
  EXPECT_TRUE(matches("00-" + Z + "{id}-{id}-00", on_exit[1].text(), 0)) << on_exit[1].text();
  EXPECT_TRUE(connection().properties(application_).empty());
  EXPECT_TRUE(agent().calls_of("i_alloc_spanctx").empty());
}

TEST_F(PutSpanStart, SuppressionOfALaterVersionGoesOnInVersion00) {
  prepare(PathCase{"",
                   1,
                   {string_property("traceparent", "cc-" + IN_T + "-" + IN_P + "-01-more")},
                   {string_property("X_MERIDOX_L", "0")},
                   {},
                   {},
                   {},
                   {},
                   false});
  put_before();
  const auto on_exit = connection().properties(exit_handle());
  ASSERT_EQ(on_exit.size(), 2u);
  EXPECT_TRUE(matches("00-" + IN_T + "-{id}-00", on_exit[1].text(), 0)) << on_exit[1].text();
}

TEST_F(PutSpanStart, XMeridoxIdsOfUpTo32CharactersAreContinuedLongerOnesAreAbsent) {
  const struct {
    std::string trace, span, expected_trace, expected_span;
  } cases[] = {
      {std::string(40, 'f'), IN_P, "", IN_P},
      {IN_T, IN_T, IN_T, IN_T},  // exactly 32: a peer's full W3C ids
      {IN_T + "0", IN_P, "", IN_P},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    mqsim::MessageHandles::instance().replace_all(exit_handle(), {});
    agent().reset();
    prepare(PathCase{"",
                     1,
                     {},
                     {string_property("X_MERIDOX_L", "1"), string_property("X_MERIDOX_T", c.trace),
                      string_property("X_MERIDOX_S", c.span)},
                     {},
                     {},
                     {},
                     {},
                     false});
    put_before();
    const auto asked = requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].trace_id, c.expected_trace);
    EXPECT_EQ(asked[0].parent_span_id, c.expected_span);
  }
}

TEST_F(PutSpanStart, AnApplicationsTracestateThatKeepsNothingStillLeavesItsHandle) {
  prepare(PathCase{
      "",
      2,
      {string_property("traceparent", "00-" + IN_T + "-" + IN_P + "-01"),
       string_property("tracestate", "k=" + std::string(300, 'v'))},
      {},
      {answer(IN_T + ":" + P + ":" + IN_P + ":1"), answer(IN_T + ":" + G + ":" + P + ":1")},
      {},
      {},
      {},
      false});
  put_before();
  EXPECT_TRUE(connection().properties(application_).empty());
  std::string out;
  for (const auto& p : connection().properties(exit_handle())) {
    if (p.name == "tracestate") out = p.text();
  }
  EXPECT_EQ(out, "in=" + IN_T + ";" + G);
}

TEST_F(PutSpanStart, AnIncomingTracestateThatDoesNotFitKeepsItsWholeLeadingMembers) {
  std::string state;
  for (int i = 0; state.size() < 300; ++i) {
    state += (state.empty() ? "" : ",") + std::string("k") + std::to_string(i) + "=v";
  }
  prepare(PathCase{
      "",
      2,
      {string_property("traceparent", "00-" + IN_T + "-" + IN_P + "-01"),
       string_property("tracestate", state)},
      {},
      {answer(IN_T + ":" + P + ":" + IN_P + ":1"), answer(IN_T + ":" + G + ":" + P + ":1")},
      {},
      {},
      {},
      false});
  put_before();
  std::string out;
  for (const auto& p : connection().properties(exit_handle())) {
    if (p.name == "tracestate") out = p.text();
  }
  const std::string own = "in=" + IN_T + ";" + G + ",";
  ASSERT_EQ(out.rfind(own, 0), 0u) << out;
  const std::string kept = out.substr(own.size());
  EXPECT_EQ(state.rfind(kept, 0), 0u);
  EXPECT_EQ(state[kept.size()], ',');
  EXPECT_LE(out.size(), 255u);
}

TEST_F(PutSpanStart, NeedsAVersionTwoMqaxpAndAnExitHandle) {
  MQAXP version1 = put_parms();
  version1.Version = 1;
  MQPMO* pmo = &pmo_;
  PutBeforeTraceFunction(&version1, hconn(), &pmo);
  MQAXP no_handle = put_parms();
  no_handle.ExitMsgHandle = MQHM_NONE;
  PutBeforeTraceFunction(&no_handle, hconn(), &pmo);
  EXPECT_THAT(agent().log_texts(),
              ElementsAre("    PutBeforeTraceFunction: MQAXP Structure Version is 1, exit..",
                          "    PutBeforeTraceFunction: An ExitMsgHandle was expected and not "
                          "received, exit.."));
  EXPECT_TRUE(connection().mq_calls().empty());
}

}  // namespace
