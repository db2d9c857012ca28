// OTLP metrics: the body of an OTLP metrics export request
// (ExportMetricsServiceRequest), in protobuf or JSON, from the points the
// metric stores collected. Written once a minute or so, not per span: it
// builds each request afresh.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "encoding/span_data.h"
#include "metrics/metric_store.h"
#include "transport/transport.h"

namespace halyard {

// The metrics of one resource: a process, or a client application that a
// channel agent served.
struct ResourceMetrics {
  const Resource* resource = nullptr;
  std::vector<CollectedMetric> metrics;
};

// Counters become monotonic sums, histograms explicit-bucket histograms,
// each data point stamped with now.
std::string encode_metrics(Encoding encoding, std::span<const ResourceMetrics> resources,
                           Temporality temporality, std::int64_t now_micros);

}  // namespace halyard
