#include "metrics/health_metrics.h"

#include <iterator>
#include <span>
#include <string>
#include <utility>

#include "transport/grpc_wire.h"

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

// The conventions recommend no boundaries for this histogram; these are
// the ones they give HTTP's request durations (5 ms to 10 s), below an
// export timeout's usual 10 s, with 0 for the first bucket.
constexpr double kExportBounds[] = {0,   0.005, 0.01, 0.025, 0.05, 0.075, 0.1, 0.25,
                                    0.5, 0.75,  1,    2.5,   5,    7.5,   10};
// What is measured per export: its duration, and the spans it lost, by
// the cause (collected as points of kInstruments' metric of that name).
constexpr Instrument kExportInstruments[] = {
    {"otel.sdk.exporter.operation.duration",
     "Duration of each export of spans, its retries included: its count is the exports made", "s",
     InstrumentKind::kHistogram, kExportBounds},
    {"otel.sdk.exporter.span.exported",
     "Spans lost in failed exports",
     "{span}",
     InstrumentKind::kCounter,
     {}},
};
constexpr std::size_t kDurations = 0;
constexpr std::size_t kLostSpans = 1;

constexpr std::string_view kProcessorType = "batching_span_processor";
// One exporter of spans: a set per outcome (the backend's status, a kind
// of failure), of which a backend gives a handful.
constexpr std::size_t kExportSets = 32;

// The attributes every point of a component's carries: what it is, and,
// for an exporter, where it sends. Views into it stay valid while it
// lives.
struct ComponentAttributes {
  explicit ComponentAttributes(const SpanExporterName& component)
      : type(component.type), name(std::string(component.type) + "/0") {
    if (component.server) {
      address = component.server->address;
      if (component.server->port != 0) port = std::to_string(component.server->port);
    }
  }
  std::string_view type;
  std::string name;
  std::string address;
  std::string port;
};

// A point's attributes: the component's, the export's status besides.
constexpr std::size_t kMostAttributes = 6;

// The component's attributes, then the error's when there is one: room
// is left for one more.
std::size_t fill(const ComponentAttributes& component, std::string_view error,
                 std::span<AttributeRef, kMostAttributes> refs) {
  std::size_t n = 0;
  refs[n++] = {"otel.component.type", component.type};
  refs[n++] = {"otel.component.name", component.name};
  if (!component.address.empty()) refs[n++] = {"server.address", component.address};
  if (!component.port.empty()) refs[n++] = {"server.port", component.port, true};
  if (!error.empty()) refs[n++] = {"error.type", error};
  return n;
}

// error.type of an export that was not a full success, as OpenTelemetry's
// HTTP and gRPC conventions name a client's failures: the status that
// refused it (HTTP's as its number, gRPC's by its name), else the kind of
// failure that left it without an answer; empty for a full success.
std::string error_type(const ExportOutcome& outcome) {
  if (outcome.delivered) return outcome.rejected > 0 ? "rejected" : "";
  const LastAnswer& last = outcome.last;
  // gRPC's status judges an answer whose HTTP status is 200, as the
  // transport reads it; any other HTTP status judges it alone.
  if (last.http_status == 200 && last.grpc_status > 0) return grpc_status_name(last.grpc_status);
  if (last.http_status != 0 && (last.http_status < 200 || last.http_status >= 300)) {
    return std::to_string(last.http_status);
  }
  if (last.http_status == 0) {
    switch (last.failure) {
      case ClientFailure::kTimeout: return "timeout";
      case ClientFailure::kNoConnection: return "connection_failed";
      case ClientFailure::kTls: return "tls_failed";
      case ClientFailure::kNothingAnswered: return "connection_closed";
      case ClientFailure::kNone: break;
    }
  }
  // Nothing more is known: an answer of 200 without gRPC's status, an
  // HTTP client that could not be made.
  return "_OTHER";
}

// The status attribute of the duration: gRPC's status where one judged
// the export, else the HTTP status of the last answer; none without one.
AttributeRef status_attribute(const LastAnswer& last, std::string& text) {
  if (last.http_status == 200 && last.grpc_status >= 0) {
    text = grpc_status_name(last.grpc_status);
    return {"rpc.response.status_code", text};
  }
  if (last.http_status == 0) return {};
  text = std::to_string(last.http_status);
  return {"http.response.status_code", text, true};
}

MetricPoint point(std::span<const AttributeRef> attributes, std::uint64_t value,
                  std::int64_t start) {
  MetricPoint p;
  for (const AttributeRef& a : attributes) {
    p.attributes.push_back({std::string(a.key), std::string(a.text), false, a.integer});
  }
  p.count = value;
  p.start_micros = start;
  return p;
}

}  // namespace

HealthMetrics::HealthMetrics() : exports_(kExportInstruments, kExportSets) {}

void HealthMetrics::record_export(const SpanExporterName& exporter, double seconds,
                                  const ExportOutcome& outcome, std::int64_t now_micros) {
  const ComponentAttributes named(exporter);
  const std::string error = error_type(outcome);
  AttributeRef refs[kMostAttributes];
  const std::size_t n = fill(named, error, refs);
  std::string status_text;
  const AttributeRef status = status_attribute(outcome.last, status_text);
  std::size_t with_status = n;
  if (!status.key.empty()) refs[with_status++] = status;
  exports_.record(kDurations, std::span(refs, with_status), seconds, now_micros);
  if (outcome.lost > 0) exports_.add(kLostSpans, std::span(refs, n), outcome.lost, now_micros);
}

std::vector<CollectedMetric> HealthMetrics::collect(const HealthReading& reading,
                                                    Temporality temporality,
                                                    std::int64_t started_micros,
                                                    std::int64_t now_micros) {
  const bool delta = temporality == Temporality::kDelta;
  const HealthReading& base = delta ? previous_ : HealthReading{};
  const std::int64_t start = delta && previous_micros_ != 0 ? previous_micros_ : started_micros;
  const ComponentAttributes processor({kProcessorType, std::nullopt});
  const ComponentAttributes exporter(reading.exporter);
  auto add = [](std::vector<MetricPoint>& points, const ComponentAttributes& component,
                std::string_view error, std::uint64_t value, std::int64_t from) {
    AttributeRef refs[kMostAttributes];
    points.push_back(point(std::span(refs, fill(component, error, refs)), value, from));
  };
  // A counter's point, with an error only once it has happened.
  auto counted = [&](std::vector<MetricPoint>& points, const ComponentAttributes& component,
                     std::string_view error, std::uint64_t total, std::uint64_t before) {
    if (!error.empty() && total == 0) return;
    add(points, component, error, total - before, start);
  };
  std::vector<CollectedMetric> collected(std::size(kInstruments));
  for (std::size_t i = 0; i < collected.size(); ++i) collected[i].instrument = &kInstruments[i];
  counted(collected[0].points, processor, "", reading.received, base.received);
  counted(collected[1].points, processor, "", reading.processed, base.processed);
  counted(collected[1].points, processor, "queue_full", reading.dropped_queue_full,
          base.dropped_queue_full);
  counted(collected[1].points, processor, "invalid_trace_id", reading.left_out_invalid,
          base.left_out_invalid);
  add(collected[2].points, processor, "", reading.queue_size, started_micros);
  add(collected[3].points, processor, "", reading.queue_capacity, started_micros);
  counted(collected[4].points, exporter, "", reading.delivered - reading.rejected,
          base.delivered - base.rejected);
  counted(collected[4].points, exporter, "rejected", reading.rejected, base.rejected);
  for (CollectedMetric& metric : exports_.collect(temporality, now_micros)) {
    if (metric.instrument != &kExportInstruments[kLostSpans]) {
      collected.push_back(std::move(metric));
      continue;
    }
    // The lost spans, by cause, among the other outcomes of the exports.
    for (MetricPoint& lost : metric.points) {
      lost.start_micros = start;
      collected[4].points.push_back(std::move(lost));
    }
  }
  previous_ = reading;
  previous_micros_ = now_micros;
  return collected;
}

}  // namespace halyard
