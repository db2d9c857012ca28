// The metrics halyard derives from the spans it exports, aggregated where
// they are measured: counters and histograms with explicit bucket
// boundaries, one data point per attribute set, as OpenTelemetry's SDK
// aggregates synchronous instruments.
//
// Memory stays bounded whatever the traffic: each instrument keeps at most
// a set number of attribute sets; measurements for any further set go to
// one overflow point whose only attribute is otel.metric.overflow=true.
// A histogram's point keeps one exemplar per bucket: the last measurement
// made in a sampled span that fell in it, as OpenTelemetry's SDK keeps them
// for explicit buckets.
//
// Threading: one thread (the exporter's) records and collects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "settings/options.h"

namespace halyard {

// An up-down counter's points are observed totals that may fall (a queue's
// length): always cumulative, not monotonic.
enum class InstrumentKind { kCounter, kUpDownCounter, kHistogram };

struct Instrument {
  std::string_view name;
  std::string_view description;
  std::string_view unit;
  InstrumentKind kind;
  std::span<const double> boundaries;  // a histogram's, ascending
};

// A metric attribute: a text, a whole number written as its decimal text
// (a port, a status code), or a boolean (the overflow marker).
struct MetricAttribute {
  std::string key;
  std::string text;
  bool boolean = false;  // when set, the value is true
  bool integer = false;  // when set, text is the number's decimal digits

  bool operator==(const MetricAttribute&) const = default;
};

// An attribute as a measurement gives it: views, valid during the call.
struct AttributeRef {
  std::string_view key;
  std::string_view text;
  bool integer = false;  // as MetricAttribute's
};

// The span a measurement was made in, as its exemplar names it: lowercase
// hex, a trace id of 16 digits widened to 32 as the span is exported.
struct ExemplarSpan {
  std::array<char, 32> trace_id{};
  std::array<char, 16> span_id{};
};

// A histogram bucket's exemplar: the last measurement that fell in the
// bucket during the point's interval.
struct Exemplar {
  ExemplarSpan span;
  std::int64_t micros = 0;  // when it was measured, never before the point's start
  double value = 0;
  bool present = false;  // false until a measurement made in a sampled span falls in it
};

// A histogram's measurement. One made in a sampled span names the span,
// which becomes the exemplar of the value's bucket; one without a span
// leaves the bucket's exemplar as it was.
struct Measurement {
  double value = 0;
  std::int64_t micros = 0;
  const ExemplarSpan* sampled = nullptr;
};

struct MetricPoint {
  std::vector<MetricAttribute> attributes;
  std::int64_t start_micros = 0;  // the interval's start
  std::uint64_t count = 0;        // a counter's value, a histogram's count
  double sum = 0;
  double min = 0;
  double max = 0;
  // A histogram's: one more than the boundaries; bucket i holds values
  // above boundary i-1 up to and including boundary i.
  std::vector<std::uint64_t> bucket_counts;
  // A histogram's: one per bucket, made with the point, so that measuring
  // allocates nothing. Delta starts each interval without them.
  std::vector<Exemplar> exemplars;
};

struct CollectedMetric {
  const Instrument* instrument = nullptr;
  std::vector<MetricPoint> points;  // in the order the sets first came
};

class MetricStore {
 public:
  // Each instrument keeps at most max_sets attribute sets besides the
  // overflow set.
  MetricStore(std::span<const Instrument> instruments, std::size_t max_sets);

  // A set is given in the same order each time: the order is part of it.
  void add(std::size_t instrument, std::span<const AttributeRef> attributes, std::uint64_t amount,
           std::int64_t now_micros);
  void record(std::size_t instrument, std::span<const AttributeRef> attributes,
              const Measurement& measurement);
  // A measurement made in no span, as halyard's own health measures.
  void record(std::size_t instrument, std::span<const AttributeRef> attributes, double value,
              std::int64_t now_micros) {
    record(instrument, attributes, Measurement{value, now_micros});
  }

  // The points of every instrument that has any, as of now. Delta starts a
  // new interval at now, with room for max_sets new sets.
  std::vector<CollectedMetric> collect(Temporality temporality, std::int64_t now_micros);

  // The names of the instruments whose sets overflowed for the first time
  // since the last call.
  std::vector<std::string_view> newly_overflowed();

 private:
  // Looked up by a view of the reused key: no string is made per
  // measurement.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>{}(key);
    }
  };
  struct Series {
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>
        index;  // set key -> point
    std::vector<MetricPoint> points;
    std::ptrdiff_t overflow = -1;  // the overflow point, once there is one
    bool overflow_said = false;
    // The set measured last, and its point: a run of spans of one
    // destination needs no lookup.
    std::string last_key;
    std::size_t last_point = 0;
  };

  MetricPoint& point_for(std::size_t instrument, std::span<const AttributeRef> attributes,
                         std::int64_t now_micros);

  std::span<const Instrument> instruments_;
  std::size_t max_sets_;
  std::vector<Series> series_;
  std::vector<std::string_view> overflowed_;
  // The current interval's start: the first measurement's time, then, for
  // delta, the last collection's.
  std::int64_t interval_start_ = 0;
  std::string key_;  // reused for each lookup
};

}  // namespace halyard
