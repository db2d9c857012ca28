// halyard's own health, as OpenTelemetry's SDK metrics name it: what the
// batch processor did with the spans it was handed, how full its queue is,
// and what became of what it exported. Read from the delivery counts the
// processor keeps anyway, when the metrics are exported.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "metrics/metric_store.h"
#include "transport/transport.h"

namespace halyard {

// The span exporter as its metrics name it: its otel.component.type, and
// the server it sends to (server.address, server.port); none for a file
// or the console.
struct SpanExporterName {
  std::string_view type;
  std::optional<ServerAddress> server;
};

// What became of one export of spans.
struct ExportOutcome {
  bool delivered = false;
  std::uint64_t rejected = 0;  // of a delivered one: spans the backend refused
  std::uint64_t lost = 0;      // of a failed one: spans the delivery accounts count lost
  LastAnswer last;             // how its last attempt ended
};

// Totals since the process began, and the queue as it is now.
struct HealthReading {
  std::uint64_t received = 0;   // handed over by the exit, sampled
  std::uint64_t processed = 0;  // passed to the exporter, its export finished
  std::uint64_t dropped_queue_full = 0;
  std::uint64_t left_out_invalid = 0;  // without a valid trace id
  std::uint64_t delivered = 0;         // accepted, the rejected ones among them
  std::uint64_t rejected = 0;          // refused by the backend (partial success)
  std::uint64_t queue_size = 0;
  std::uint64_t queue_capacity = 0;
  SpanExporterName exporter;
};

class HealthMetrics {
 public:
  HealthMetrics();

  // One export of spans by exporter, how long it took (its retries
  // included), and its outcome: the spans it lost are counted here, by
  // the cause of its failure.
  void record_export(const SpanExporterName& exporter, double seconds, const ExportOutcome& outcome,
                     std::int64_t now_micros);

  // Cumulative counts from started_micros on; delta ones since the last
  // collection.
  std::vector<CollectedMetric> collect(const HealthReading& reading, Temporality temporality,
                                       std::int64_t started_micros, std::int64_t now_micros);

 private:
  MetricStore exports_;  // their durations, and the spans lost in them
  HealthReading previous_;
  std::int64_t previous_micros_ = 0;
};

}  // namespace halyard
