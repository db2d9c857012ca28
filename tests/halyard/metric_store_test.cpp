// Aggregation as OpenTelemetry's SDK does it for synchronous instruments:
// explicit buckets, temporality, the cardinality limit's overflow set, and
// a histogram bucket's exemplar.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "metrics/metric_store.h"

namespace {

using halyard::AttributeRef;
using halyard::MetricAttribute;

constexpr std::array<double, 3> kBounds{0.01, 0.1, 1};
const halyard::Instrument kInstruments[] = {
    {"test.count", "counted", "{message}", halyard::InstrumentKind::kCounter, {}},
    {"test.duration", "measured", "s", halyard::InstrumentKind::kHistogram, kBounds},
};

std::vector<AttributeRef> on(std::string_view queue) {
  return {{"messaging.system", "ibmmq"}, {"messaging.destination.name", queue}};
}

// A span whose ids are its digit, repeated.
halyard::ExemplarSpan span_of(char digit) {
  halyard::ExemplarSpan span;
  span.trace_id.fill(digit);
  span.span_id.fill(digit);
  return span;
}

// Each bucket's exemplar as (the span's digit, value, time), or nothing.
struct Kept {
  char digit;
  double value;
  std::int64_t micros;
  bool operator==(const Kept&) const = default;
};
std::vector<std::optional<Kept>> kept(const halyard::MetricPoint& point) {
  std::vector<std::optional<Kept>> out;
  for (const auto& exemplar : point.exemplars) {
    if (!exemplar.present) {
      out.emplace_back();
      continue;
    }
    EXPECT_EQ(exemplar.span.trace_id, span_of(exemplar.span.span_id[0]).trace_id);
    out.push_back(Kept{exemplar.span.span_id[0], exemplar.value, exemplar.micros});
  }
  return out;
}

TEST(MetricStore, HistogramsCountEachValueInTheBucketItsUpperBoundCloses) {
  halyard::MetricStore store(kInstruments, 10);
  for (const double value : {0.005, 0.01, 0.05, 0.1, 0.5, 2.0, 7.0}) {
    store.record(1, on("APP.Q"), value, 1000);
  }
  const auto collected = store.collect(halyard::Temporality::kCumulative, 2000);
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected[0].instrument->name, "test.duration");
  ASSERT_EQ(collected[0].points.size(), 1u);
  const auto& point = collected[0].points[0];
  EXPECT_THAT(point.bucket_counts, testing::ElementsAre(2, 2, 1, 2));
  EXPECT_EQ(point.count, 7u);
  EXPECT_DOUBLE_EQ(point.sum, 9.665);
  EXPECT_DOUBLE_EQ(point.min, 0.005);
  EXPECT_DOUBLE_EQ(point.max, 7.0);
  EXPECT_EQ(point.start_micros, 1000);
}

// The last measurement made in a sampled span that fell in a bucket is its
// exemplar; one without a span counts but leaves the exemplar as it was.
TEST(MetricStore, EachBucketKeepsTheLastSampledMeasurementThatFellInIt) {
  halyard::MetricStore store(kInstruments, 10);
  const auto a = span_of('a'), b = span_of('b'), c = span_of('c');
  store.record(1, on("APP.Q"), {0.005, 1000, &a});
  store.record(1, on("APP.Q"), {0.01, 1001, &b});  // on the boundary: the same bucket
  store.record(1, on("APP.Q"), {0.002, 1002, nullptr});
  store.record(1, on("APP.Q"), {0.5, 1003, &c});
  store.record(1, on("APP.Q"), {7.0, 1004, &a});  // above the last boundary
  store.record(1, on("APP.Q"), {0.05, 1005, nullptr});
  const auto collected = store.collect(halyard::Temporality::kCumulative, 2000);
  const auto& point = collected[0].points[0];
  EXPECT_THAT(point.bucket_counts, testing::ElementsAre(3, 1, 1, 1));
  EXPECT_THAT(kept(point), testing::ElementsAre(Kept{'b', 0.01, 1001}, std::nullopt,
                                                Kept{'c', 0.5, 1003}, Kept{'a', 7.0, 1004}));
}

// Delta's exemplars are those of its own interval, dated within it even
// for a span that waited for its export across the collection (ended at
// 1500, measured after the collection at 2000); cumulative keeps them.
TEST(MetricStore, DeltaStartsEachIntervalWithoutExemplars) {
  for (const auto temporality : {halyard::Temporality::kCumulative, halyard::Temporality::kDelta}) {
    const bool delta = temporality == halyard::Temporality::kDelta;
    SCOPED_TRACE(delta ? "delta" : "cumulative");
    halyard::MetricStore store(kInstruments, 10);
    const auto a = span_of('a'), b = span_of('b');
    store.record(1, on("A"), {0.005, 1000, &a});
    store.collect(temporality, 2000);
    store.record(1, on("A"), {0.5, 1500, &b});
    const auto second = store.collect(temporality, 3000);
    const std::optional<Kept> first = delta ? std::nullopt : std::optional(Kept{'a', 0.005, 1000});
    EXPECT_THAT(kept(second[0].points[0]),
                testing::ElementsAre(first, std::nullopt, Kept{'b', 0.5, delta ? 2000 : 1500},
                                     std::nullopt));
  }
}

TEST(MetricStore, EachSetIsOnePointKeptInTheOrderItCame) {
  halyard::MetricStore store(kInstruments, 10);
  store.add(0, on("A"), 1, 1000);
  store.add(0, on("B"), 5, 1001);
  const std::string a = "A";  // equal texts, other storage
  store.add(0, on(a), 2, 1002);
  const auto collected = store.collect(halyard::Temporality::kCumulative, 2000);
  ASSERT_EQ(collected.size(), 1u);
  const auto& points = collected[0].points;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].count, 3u);
  EXPECT_EQ(points[1].count, 5u);
  EXPECT_EQ(points[1].attributes,
            (std::vector<MetricAttribute>{{"messaging.system", "ibmmq"},
                                          {"messaging.destination.name", "B"}}));
}

// A set right after another that is one byte away from it (any byte of a
// key or a text changed, a text one longer or shorter, an attribute more
// or less, a text moved into its key) is a set of its own: the last set is
// recognised only when it is the same, whatever the lengths.
TEST(MetricStore, TheSetMeasuredLastIsKnownOnlyWhenItIsTheSame) {
  const std::string queue = "QUEUE.OF.TWENTY.BYTES";
  std::vector<std::vector<std::pair<std::string, std::string>>> sets;
  const std::vector<std::pair<std::string, std::string>> base = {
      {"messaging.system", "ibmmq"}, {"messaging.destination.name", queue}};
  for (std::size_t a = 0; a < base.size(); ++a) {
    for (int part = 0; part < 2; ++part) {
      const std::string& text = part == 0 ? base[a].first : base[a].second;
      for (std::size_t i = 0; i < text.size(); ++i) {
        auto changed = base;
        std::string& edited = part == 0 ? changed[a].first : changed[a].second;
        edited[i] = static_cast<char>(edited[i] ^ 1);
        sets.push_back(changed);
      }
      auto longer = base, shorter = base;
      (part == 0 ? longer[a].first : longer[a].second) += 'x';
      (part == 0 ? shorter[a].first : shorter[a].second).pop_back();
      sets.push_back(longer);
      sets.push_back(shorter);
    }
  }
  auto fewer = base, more = base, moved = base;
  fewer.pop_back();
  more.push_back({"error.type", "2033"});
  moved[0] = {"messaging.systemi", "bmmq"};
  sets.push_back(fewer);
  sets.push_back(more);
  sets.push_back(moved);

  halyard::MetricStore store(kInstruments, sets.size() + 1);
  const auto add = [&](const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<AttributeRef> refs;
    for (const auto& [key, text] : set) refs.push_back({key, text});
    store.add(0, refs, 1, 1000);
  };
  add(base);  // the same set twice running: one point
  for (const auto& set : sets) {
    add(base);
    add(set);
  }
  const auto collected = store.collect(halyard::Temporality::kCumulative, 2000);
  ASSERT_EQ(collected.size(), 1u);
  const auto& points = collected[0].points;
  ASSERT_EQ(points.size(), sets.size() + 1);
  EXPECT_EQ(points[0].count, sets.size() + 1);  // the base set, each time it came
  for (std::size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(points[i + 1].count, 1u) << i;
}

TEST(MetricStore, CumulativeKeepsCountingAndDeltaStartsAfresh) {
  for (const auto temporality : {halyard::Temporality::kCumulative, halyard::Temporality::kDelta}) {
    const bool delta = temporality == halyard::Temporality::kDelta;
    SCOPED_TRACE(delta ? "delta" : "cumulative");
    halyard::MetricStore store(kInstruments, 10);
    store.add(0, on("A"), 2, 1000);
    store.collect(temporality, 2000);
    store.add(0, on("A"), 3, 2500);
    const auto second = store.collect(temporality, 3000);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].points[0].count, delta ? 3u : 5u);
    EXPECT_EQ(second[0].points[0].start_micros, delta ? 2000 : 1000);
    // A delta interval without measurements has no points.
    EXPECT_EQ(store.collect(temporality, 4000).size(), delta ? 0u : 1u);
  }
}

TEST(MetricStore, SetsBeyondTheLimitGoToOneOverflowPointSaidOnce) {
  halyard::MetricStore store(kInstruments, 2);
  for (const char* queue : {"A", "B", "C", "D", "A"}) store.add(0, on(queue), 1, 1000);
  store.record(1, on("A"), 0.5, 1000);
  EXPECT_THAT(store.newly_overflowed(), testing::ElementsAre("test.count"));
  store.add(0, on("E"), 1, 1000);
  EXPECT_THAT(store.newly_overflowed(), testing::IsEmpty());

  const auto collected = store.collect(halyard::Temporality::kCumulative, 2000);
  const auto& points = collected[0].points;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].count, 2u);  // A, before and after the overflow
  EXPECT_EQ(points[1].count, 1u);  // B
  EXPECT_EQ(points[2].attributes,
            (std::vector<MetricAttribute>{{"otel.metric.overflow", "", true}}));
  EXPECT_EQ(points[2].count, 3u);  // C, D and E: nothing lost
  // Each instrument has its own limit.
  EXPECT_EQ(collected[1].points.size(), 1u);
}

}  // namespace
