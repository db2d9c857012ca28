#include "metrics/metric_store.h"

#include <algorithm>
#include <utility>

#include "text/same_bytes.h"

namespace halyard {

namespace {

constexpr char kOverflowKey[] = "otel.metric.overflow";

}  // namespace

MetricStore::MetricStore(std::span<const Instrument> instruments, std::size_t max_sets)
    : instruments_(instruments), max_sets_(max_sets), series_(instruments.size()) {}

namespace {

// Whether key is the key point_for makes of attributes: each attribute's
// key, '\x1f', its text and '\x1e', byte for byte.
bool is_key_of(std::string_view key, std::span<const AttributeRef> attributes) {
  const char* at = key.data();
  const char* const end = at + key.size();
  for (const AttributeRef& attribute : attributes) {
    const std::size_t k = attribute.key.size(), t = attribute.text.size();
    if (static_cast<std::size_t>(end - at) < k + t + 2 ||
        !same_bytes(at, attribute.key.data(), k) || at[k] != '\x1f' ||
        !same_bytes(at + k + 1, attribute.text.data(), t) || at[k + 1 + t] != '\x1e') {
      return false;
    }
    at += k + t + 2;
  }
  return at == end;
}

}  // namespace

MetricPoint& MetricStore::point_for(std::size_t instrument,
                                    std::span<const AttributeRef> attributes,
                                    std::int64_t now_micros) {
  if (interval_start_ == 0) interval_start_ = now_micros;
  Series& series = series_[instrument];
  // The set measured last, compared piece by piece with its key: the key
  // is made only for another set.
  if (!series.points.empty() && is_key_of(series.last_key, attributes)) {
    return series.points[series.last_point];
  }
  key_.clear();
  for (const AttributeRef& attribute : attributes) {
    key_ += attribute.key;
    key_ += '\x1f';
    key_ += attribute.text;
    key_ += '\x1e';
  }
  if (const auto found = series.index.find(std::string_view(key_)); found != series.index.end()) {
    series.last_key = key_;
    series.last_point = found->second;
    return series.points[found->second];
  }
  const Instrument& spec = instruments_[instrument];
  auto new_point = [&](std::vector<MetricAttribute> point_attributes) -> MetricPoint& {
    MetricPoint& point = series.points.emplace_back();
    point.attributes = std::move(point_attributes);
    point.start_micros = interval_start_;
    if (spec.kind == InstrumentKind::kHistogram) {
      point.bucket_counts.assign(spec.boundaries.size() + 1, 0);
      point.exemplars.resize(spec.boundaries.size() + 1);
    }
    return point;
  };
  if (series.index.size() < max_sets_) {
    series.index.emplace(key_, series.points.size());
    series.last_key = key_;
    series.last_point = series.points.size();
    std::vector<MetricAttribute> kept;
    kept.reserve(attributes.size());
    for (const AttributeRef& attribute : attributes) {
      kept.push_back(
          {std::string(attribute.key), std::string(attribute.text), false, attribute.integer});
    }
    return new_point(std::move(kept));
  }
  if (series.overflow < 0) {
    series.overflow = static_cast<std::ptrdiff_t>(series.points.size());
    new_point({{kOverflowKey, {}, true}});
    if (!series.overflow_said) {
      series.overflow_said = true;
      overflowed_.push_back(spec.name);
    }
  }
  return series.points[static_cast<std::size_t>(series.overflow)];
}

void MetricStore::add(std::size_t instrument, std::span<const AttributeRef> attributes,
                      std::uint64_t amount, std::int64_t now_micros) {
  point_for(instrument, attributes, now_micros).count += amount;
}

void MetricStore::record(std::size_t instrument, std::span<const AttributeRef> attributes,
                         const Measurement& measurement) {
  MetricPoint& point = point_for(instrument, attributes, measurement.micros);
  const std::span<const double> bounds = instruments_[instrument].boundaries;
  const double value = measurement.value;
  // Bucket i holds values up to and including boundary i.
  const auto bucket = static_cast<std::size_t>(
      std::lower_bound(bounds.begin(), bounds.end(), value) - bounds.begin());
  ++point.bucket_counts[bucket];
  point.min = point.count == 0 ? value : std::min(point.min, value);
  point.max = point.count == 0 ? value : std::max(point.max, value);
  point.sum += value;
  ++point.count;
  if (measurement.sampled != nullptr) {
    // A span that waited for its export across a collection ended before
    // the point it is counted in began: its exemplar is dated no earlier.
    point.exemplars[bucket] = {*measurement.sampled,
                               std::max(measurement.micros, point.start_micros), value, true};
  }
}

std::vector<CollectedMetric> MetricStore::collect(Temporality temporality,
                                                  std::int64_t now_micros) {
  std::vector<CollectedMetric> collected;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    Series& series = series_[i];
    if (series.points.empty()) continue;
    if (temporality == Temporality::kDelta) {
      collected.push_back({&instruments_[i], std::move(series.points)});
      series.points.clear();
      series.index.clear();
      series.overflow = -1;
      series.last_key.clear();
    } else {
      collected.push_back({&instruments_[i], series.points});
    }
  }
  if (temporality == Temporality::kDelta) interval_start_ = now_micros;
  return collected;
}

std::vector<std::string_view> MetricStore::newly_overflowed() {
  std::vector<std::string_view> names;
  names.swap(overflowed_);
  return names;
}

}  // namespace halyard
