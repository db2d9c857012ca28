#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "trace/ids.h"
#include "trace/sampler.h"
#include "trace/span_contexts.h"

namespace {

using halyard::SamplerKind;

TEST(Ids, AreValidW3cAndUniqueAcrossThreads) {
  std::set<std::string> traces, spans;
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        const std::string trace = halyard::new_trace_id();
        const std::string span = halyard::new_span_id();
        std::lock_guard lock(mutex);
        EXPECT_TRUE(halyard::valid_trace_id(trace)) << trace;
        EXPECT_EQ(trace.size(), 32u);
        EXPECT_TRUE(halyard::valid_span_id(span)) << span;
        traces.insert(trace);
        spans.insert(span);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(traces.size(), 20000u);
  EXPECT_EQ(spans.size(), 20000u);
  // Every digit turns up in every position: no nibble of the random
  // value is lost or stuck on its way to the text.
  std::set<char> digits_at[32];
  for (const std::string& trace : traces) {
    for (std::size_t i = 0; i < trace.size(); ++i) digits_at[i].insert(trace[i]);
  }
  for (const auto& digits : digits_at) EXPECT_EQ(digits.size(), 16u);
}

TEST(Ids, ValidityFollowsW3c) {
  struct Case {
    std::string id;
    bool trace, span;
  } const cases[] = {
      {"4bf92f3577b34da6a3ce929d0e0e4736", true, false},
      {"00f067aa0ba902b7", true, true},  // 16-character trace ids come from the exit
      {std::string(32, '0'), false, false},
      {std::string(16, '0'), false, false},
      {"4BF92F3577B34DA6A3CE929D0E0E4736", false, false},
      {"4bf92f3577b34da6a3ce929d0e0e473", false, false},
      {"zzf067aa0ba902b7", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(halyard::valid_trace_id(c.id), c.trace);
    EXPECT_EQ(halyard::valid_span_id(c.id), c.span);
  }
  EXPECT_EQ(halyard::full_trace_id("00f067aa0ba902b7"), std::string(16, '0') + "00f067aa0ba902b7");
  // Every byte value in every place (ids are checked sixteen or eight
  // bytes at a time): only 0-9 and a-f make a valid id.
  for (std::size_t at = 0; at < 32; ++at) {
    for (int value = 0; value < 256; ++value) {
      std::string trace = "4bf92f3577b34da6a3ce929d0e0e4736";
      trace[at] = static_cast<char>(value);
      const bool digit = (value >= '0' && value <= '9') || (value >= 'a' && value <= 'f');
      ASSERT_EQ(halyard::valid_trace_id(trace), digit) << at << " " << value;
      if (at < 16) {
        ASSERT_EQ(halyard::valid_span_id(trace.substr(0, 16)), digit) << at << " " << value;
      }
    }
  }
}

SpanRequest request(const char* trace, const char* parent, const char* sampled) {
  SpanRequest r{};
  r.name = "PUT";
  r.traceId = trace;
  r.parentSpanId = parent;
  r.sampled = sampled;
  return r;
}

TEST(SpanContexts, ContinueValidTracesAndRestartInvalidOnes) {
  const halyard::Sampler sampler({SamplerKind::kParentBasedAlwaysOn, 1.0});
  const char* trace = "4bf92f3577b34da6a3ce929d0e0e4736";
  const char* parent = "00f067aa0ba902b7";
  static const std::string zeros(32, '0');
  struct Case {
    const char *trace, *parent, *sampled;
    bool continued, sampled_answer;
  } const cases[] = {
      {trace, parent, "1", true, true},
      {trace, parent, "0", true, false},
      {"00f067aa0ba902b7", parent, "1", true, true},
      {nullptr, nullptr, nullptr, false, true},
      {"", parent, "1", false, true},
      {"4BF92F3577B34DA6A3CE929D0E0E4736", parent, "1", false, true},
      {zeros.c_str(), parent, "1", false, true},
      {trace, "0000000000000000", "0", false, true},
      {trace, "not-a-span-id!!!", "0", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.trace != nullptr ? c.trace : "(null)"));
    char text[halyard::kSpanContextTextSize];
    const std::size_t length =
        halyard::write_span_context(request(c.trace, c.parent, c.sampled), sampler, text);
    ASSERT_EQ(length, std::strlen(text));
    // trace:span:parent:sampled
    std::vector<std::string> fields;
    std::stringstream in(text);
    for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_TRUE(halyard::valid_span_id(fields[1]));
    EXPECT_EQ(fields[3], c.sampled_answer ? "1" : "0");
    if (c.continued) {
      EXPECT_EQ(fields[0], c.trace);
      EXPECT_EQ(fields[2], c.parent);
    } else {
      EXPECT_TRUE(halyard::valid_trace_id(fields[0]));
      EXPECT_EQ(fields[0].size(), 32u);
      EXPECT_EQ(fields[2], "0000000000000000");
    }
  }
}

TEST(Sampling, DecidesAsOpenTelemetrysSamplers) {
  const std::string low =
      "0000000000000000"
      "0000000000000001";  // ratio-sampled at any ratio
  const std::string high =
      "0000000000000000"
      "ffffffffffffffff";  // at none below 1
  struct Case {
    SamplerKind kind;
    double ratio;
    std::string trace;
    std::optional<bool> parent;
    bool sampled;
  } const cases[] = {
      {SamplerKind::kAlwaysOn, 1, high, false, true},
      {SamplerKind::kAlwaysOff, 1, low, true, false},
      {SamplerKind::kTraceIdRatio, 0.5, low, false, true},
      {SamplerKind::kTraceIdRatio, 0.5, high, true, false},
      {SamplerKind::kParentBasedAlwaysOn, 1, high, std::nullopt, true},
      {SamplerKind::kParentBasedAlwaysOn, 1, low, false, false},
      {SamplerKind::kParentBasedAlwaysOff, 1, low, std::nullopt, false},
      {SamplerKind::kParentBasedAlwaysOff, 1, low, true, true},
      {SamplerKind::kParentBasedTraceIdRatio, 0.5, high, std::nullopt, false},
      {SamplerKind::kParentBasedTraceIdRatio, 0.5, low, std::nullopt, true},
      {SamplerKind::kParentBasedTraceIdRatio, 0.0, low, true, true},
      {SamplerKind::kTraceIdRatio, 0.0, low, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(halyard::Sampler({c.kind, c.ratio}).sample(c.trace, c.parent), c.sampled);
  }
}

TEST(Sampling, ARatioSamplesAboutThatShareOfNewTraces) {
  const halyard::Sampler sampler({SamplerKind::kTraceIdRatio, 0.25});
  int sampled = 0;
  for (int i = 0; i < 20000; ++i) sampled += sampler.sample(halyard::new_trace_id(), std::nullopt);
  EXPECT_NEAR(sampled / 20000.0, 0.25, 0.02);
}

}  // namespace
