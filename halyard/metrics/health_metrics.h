// halyard's own health, as OpenTelemetry's SDK metrics name it: what the
// batch processor did with the spans it was handed, how full its queue is,
// and what became of what it exported. Read from the delivery counts the
// processor keeps anyway, when the metrics are exported.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "metrics/metric_store.h"

namespace halyard {

// Totals since the process began, and the queue as it is now.
struct HealthReading {
  std::uint64_t received = 0;   // handed over by the exit, sampled
  std::uint64_t processed = 0;  // passed to the exporter, its export finished
  std::uint64_t dropped_queue_full = 0;
  std::uint64_t left_out_invalid = 0;  // without a valid trace id
  std::uint64_t delivered = 0;         // accepted, the rejected ones among them
  std::uint64_t rejected = 0;          // refused by the backend (partial success)
  std::uint64_t failed = 0;            // in exports that failed
  std::uint64_t queue_size = 0;
  std::uint64_t queue_capacity = 0;
  std::string_view exporter_type;  // otel.component.type of the span exporter
};

class HealthMetrics {
 public:
  HealthMetrics();

  // One export of spans by the exporter of that type, how long it took
  // (its retries included), and whether it failed.
  void record_export(std::string_view exporter_type, double seconds, bool failed,
                     std::int64_t now_micros);

  // Cumulative counts from started_micros on; delta ones since the last
  // collection.
  std::vector<CollectedMetric> collect(const HealthReading& reading, Temporality temporality,
                                       std::int64_t started_micros, std::int64_t now_micros);

 private:
  MetricStore exports_;  // their durations
  HealthReading previous_;
  std::int64_t previous_micros_ = 0;
};

}  // namespace halyard
