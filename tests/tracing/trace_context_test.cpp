#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exit/exit_user_area.h"
#include "tracing/random_id.h"
#include "tracing/trace_context.h"
#include "util/token_list.h"

namespace {

struct W3c {
  std::string traceparent, tracestate;
};

W3c w3c_context(const std::string& trace_id, const std::string& span_id,
                const std::string& incoming = "") {
  char traceparent[kOutgoingTraceparentSize];
  char state_in[kTracestateSize] = {};
  std::strncpy(state_in, incoming.c_str(), sizeof state_in - 1);
  char tracestate[kTracestateSize];
  generateW3CTraceCtx(trace_id.c_str(), span_id.c_str(), traceparent,
                      static_cast<int32_t>(incoming.size()), state_in, tracestate);
  return {traceparent, tracestate};
}

TEST(Traceparent, PadsOnlySixteenCharacterTraceIds) {
  const std::string t16 = "0123456789abcdef", g = "1111222233334444";
  const std::string t32 = "0af7651916cd43dd8448eb211c80319c";
  struct Case {
    std::string trace_id, traceparent;
  } const cases[] = {
      {t16, "00-0000000000000000" + t16 + "-" + g + "-01"},
      {t32, "00-" + t32 + "-" + g + "-01"},
      {"abc", "00-abc-" + g + "-01"},
      {"0123456789abcdef0123", "00-0123456789abcdef0123-" + g + "-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace_id);
    EXPECT_EQ(w3c_context(c.trace_id, g).traceparent, c.traceparent);
  }
  EXPECT_EQ(w3c_context(t16, g).traceparent.size(), 55u);
}

TEST(Tracestate, TheExitsMemberLeadsAndReplacesAnOlderOne) {
  const std::string own = "in=T;G";
  struct Case {
    std::string incoming, tracestate;
  } const cases[] = {
      {"", own},
      {"vendor=a", own + ",vendor=a"},
      {"in=old;x,vendor=a,other=b", own + ",vendor=a,other=b"},
      {"vendor=a,in=old;x,other=b", own + ",vendor=a,other=b"},
      {"vendor=a,other=b,in=old;x", own + ",vendor=a,other=b"},
      {"in=old;x", own},
      {"vin=a,win=b", own + ",vin=a,win=b"},  // keys that merely end in "in"
      {"vendor=in=x", own + ",vendor=in=x"},
      // Empty list members stay where they were.
      {",in=old;x,vendor=a", own + ",,vendor=a"},
      {"vendor=a,,in=old;x,other=b", own + ",vendor=a,,other=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.incoming);
    EXPECT_EQ(w3c_context("T", "G", c.incoming).tracestate, c.tracestate);
  }
}

TEST(Tracestate, TrailingMembersThatDoNotFitAreLeftOutWhole) {
  std::string incoming;
  for (int i = 0; incoming.size() < 240; ++i) {
    if (!incoming.empty()) incoming += ',';
    incoming += "vendor" + std::to_string(i) + "=value";
  }
  const std::string trace_id(32, 'a'), span_id(16, 'b');
  const std::string tracestate = w3c_context(trace_id, span_id, incoming).tracestate;
  EXPECT_LE(tracestate.size(), 255u);
  const std::string own = "in=" + trace_id + ";" + span_id + ",";
  ASSERT_EQ(tracestate.rfind(own, 0), 0u);
  const std::string kept = tracestate.substr(own.size());
  EXPECT_EQ(incoming.rfind(kept, 0), 0u);  // a prefix of the incoming members...
  EXPECT_EQ(incoming[kept.size()], ',');   // ...that ends where a member ends
}

TEST(WholeMembers, CutAtTheLastSeparatorWithinTheLimit) {
  const char text[] = "a=1,b=2,c=3";
  EXPECT_EQ(corvane::whole_members_within(text, 11, 11), 11u);
  EXPECT_EQ(corvane::whole_members_within(text, 11, 10), 7u);
  EXPECT_EQ(corvane::whole_members_within(text, 11, 7), 7u);
  EXPECT_EQ(corvane::whole_members_within(text, 11, 6), 3u);
  EXPECT_EQ(corvane::whole_members_within(text, 11, 2), 0u);
}

TEST(ExitSpanContext, HoldsSevenFieldsInOrder) {
  char context[kExitSpanContextSize];
  prepareExitSpanCtx("T", "P", "Q", "G", "1", 1765700000123456, context);
  EXPECT_STREQ(context, "T-P-Q-1-1765700000123456-G-1");
  char** fields = str_split(context, '-');
  EXPECT_EQ(getNumOfTokens(fields), 7);
  freeSplitTokens(fields, getNumOfTokens(fields));

  const std::string id(47, 'x');
  prepareExitSpanCtx(id.c_str(), id.c_str(), id.c_str(), id.c_str(), "1", 1, context);
  EXPECT_EQ(std::strlen(context), kExitSpanContextSize - 1);  // cut, never past the buffer

  // The usual lengths (written in fixed-size moves) and their neighbours.
  const std::string trace32 = "4bf92f3577b34da6a3ce929d0e0e4736", trace16 = "a3ce929d0e0e4736",
                    put = "00f067aa0ba902b7", parent = "b7ad6b7169203331", get = "53995c3f42cd8ad8";
  struct Case {
    std::string trace, put, sampled;
    int64_t start;
  } const cases[] = {
      {trace32, put, "1", 1765700000123456},      {trace16, put, "0", 1765700000123456},
      {trace32, put, "10", 1765700000123456},     {trace32, put, "1", 176570000012345},
      {trace32, put, "1", 17657000001234567},     {trace32, put + "0", "1", 1},
      {trace16 + "0", put, "1", 1765700000123456}};
  for (const Case& c : cases) {
    const std::string expected = c.trace + "-" + c.put + "-" + parent + "-" + c.sampled + "-" +
                                 std::to_string(c.start) + "-" + get + "-" + c.sampled;
    EXPECT_EQ(prepareExitSpanCtx(c.trace.c_str(), c.put.c_str(), parent.c_str(), get.c_str(),
                                 c.sampled.c_str(), c.start, context),
              static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(context), expected);
  }
}

TEST(IncomingTraceparent, GivesTraceParentFlagsAndSampled) {
  struct Case {
    int32_t span_format;
    std::string flags, sampled;
  } const cases[] = {// The sampled flag is the lowest bit of the flags' bit field.
                     {2, "00", "0"},
                     {2, "01", "1"},
                     {2, "02", "0"},
                     {2, "03", "1"},
                     {2, "0f", "1"},
                     {2, "0e", "0"},
                     {2, "0", "1"},
                     // The native format continues every trace as sampled.
                     {1, "00", "1"},
                     {1, "01", "1"},
                     {1, "02", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.span_format) + " " + c.flags);
    ExitUserArea area{};
    area.spanFormat = c.span_format;
    char incoming[kIncomingTraceparentSize];
    const std::string value = "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-" + c.flags;
    std::memcpy(incoming, value.data(), value.size());
    char trace[kIdSize] = {}, parent[kIdSize] = {}, flags[kSampledSize] = {},
         sampled[kSampledSize] = {};
    preparePutSpanParamsFromW3cContext(&area, incoming, static_cast<int32_t>(value.size()), trace,
                                       parent, flags, sampled);
    EXPECT_STREQ(trace, "0af7651916cd43dd8448eb211c80319c");
    EXPECT_STREQ(parent, "b7ad6b7169203331");
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(sampled, c.sampled);
  }
}

TEST(RandomIds, UseTheAlphabetAndNeverRepeat) {
  std::set<std::string> seen;
  std::set<char> characters;
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        char id[17];
        std::memset(id, '#', sizeof id);
        GenerateRondomId(16, id);
        std::lock_guard lock(mutex);
        EXPECT_EQ(id[16], '\0');
        seen.insert(id);
        characters.insert(id, id + 16);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(seen.size(), 20000u);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  EXPECT_EQ(characters, std::set<char>(alphabet.begin(), alphabet.end()));
}

TEST(RandomIds, LeaveTheApplicationsRandomSequenceAlone) {
  std::srand(12345);
  const int first = std::rand();
  std::srand(12345);
  char id[17];
  GenerateRondomId(16, id);
  EXPECT_EQ(std::rand(), first);
}

}  // namespace
