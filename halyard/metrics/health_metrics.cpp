#include "metrics/health_metrics.h"

#include <iterator>
#include <span>
#include <string>
#include <utility>

namespace halyard {

namespace {

constexpr Instrument kInstruments[] = {
    {"halyard.span.received",
     "Spans the exit handed over to be exported (sampled ones: the others are not handed over)",
     "{span}",
     InstrumentKind::kCounter,
     {}},
    {"otel.sdk.processor.span.processed",
     "Spans the batch processor passed to its exporter, whose export has finished, or dropped",
     "{span}",
     InstrumentKind::kCounter,
     {}},
    {"otel.sdk.processor.span.queue.size",
     "Spans in the batch processor's queue",
     "{span}",
     InstrumentKind::kUpDownCounter,
     {}},
    {"otel.sdk.processor.span.queue.capacity",
     "Spans the batch processor's queue can hold",
     "{span}",
     InstrumentKind::kUpDownCounter,
     {}},
    {"otel.sdk.exporter.span.exported",
     "Spans whose export has finished: delivered, rejected by the backend, or failed",
     "{span}",
     InstrumentKind::kCounter,
     {}},
};

// The conventions' default boundaries for durations of SDK operations.
constexpr double kExportBounds[] = {0,   0.005, 0.01, 0.025, 0.05, 0.075, 0.1, 0.25,
                                    0.5, 0.75,  1,    2.5,   5,    7.5,   10};
constexpr Instrument kExportDuration{
    "otel.sdk.exporter.operation.duration",
    "Duration of each export of spans, its retries included: its count is the exports made", "s",
    InstrumentKind::kHistogram, kExportBounds};

constexpr std::string_view kProcessorType = "batching_span_processor";
// One exporter of spans, whatever its type: a handful of sets.
constexpr std::size_t kExportSets = 16;

MetricPoint point(std::string_view type, std::string_view error, std::uint64_t value,
                  std::int64_t start) {
  MetricPoint p;
  p.attributes.push_back({"otel.component.type", std::string(type)});
  p.attributes.push_back({"otel.component.name", std::string(type) + "/0"});
  if (!error.empty()) p.attributes.push_back({"error.type", std::string(error)});
  p.count = value;
  p.start_micros = start;
  return p;
}

}  // namespace

HealthMetrics::HealthMetrics() : exports_(std::span(&kExportDuration, 1), kExportSets) {}

void HealthMetrics::record_export(std::string_view exporter_type, double seconds, bool failed,
                                  std::int64_t now_micros) {
  std::string name(exporter_type);
  name += "/0";
  const AttributeRef attributes[] = {{"otel.component.type", exporter_type},
                                     {"otel.component.name", name},
                                     {"error.type", "_OTHER"}};
  exports_.record(0, std::span(attributes, failed ? 3 : 2), seconds, now_micros);
}

std::vector<CollectedMetric> HealthMetrics::collect(const HealthReading& reading,
                                                    Temporality temporality,
                                                    std::int64_t started_micros,
                                                    std::int64_t now_micros) {
  const bool delta = temporality == Temporality::kDelta;
  const HealthReading& base = delta ? previous_ : HealthReading{};
  const std::int64_t start = delta && previous_micros_ != 0 ? previous_micros_ : started_micros;
  // A counter's point, with an error only once it has happened.
  auto counted = [&](std::vector<MetricPoint>& points, std::string_view type,
                     std::string_view error, std::uint64_t total, std::uint64_t before) {
    if (!error.empty() && total == 0) return;
    points.push_back(point(type, error, total - before, start));
  };
  std::vector<CollectedMetric> collected(std::size(kInstruments));
  for (std::size_t i = 0; i < collected.size(); ++i) collected[i].instrument = &kInstruments[i];
  counted(collected[0].points, kProcessorType, "", reading.received, base.received);
  counted(collected[1].points, kProcessorType, "", reading.processed, base.processed);
  counted(collected[1].points, kProcessorType, "queue_full", reading.dropped_queue_full,
          base.dropped_queue_full);
  counted(collected[1].points, kProcessorType, "invalid_trace_id", reading.left_out_invalid,
          base.left_out_invalid);
  collected[2].points.push_back(point(kProcessorType, "", reading.queue_size, started_micros));
  collected[3].points.push_back(point(kProcessorType, "", reading.queue_capacity, started_micros));
  const std::string_view exporter = reading.exporter_type;
  counted(collected[4].points, exporter, "", reading.delivered - reading.rejected,
          base.delivered - base.rejected);
  counted(collected[4].points, exporter, "rejected", reading.rejected, base.rejected);
  counted(collected[4].points, exporter, "_OTHER", reading.failed, base.failed);
  for (CollectedMetric& metric : exports_.collect(temporality, now_micros)) {
    collected.push_back(std::move(metric));
  }
  previous_ = reading;
  previous_micros_ = now_micros;
  return collected;
}

}  // namespace halyard
