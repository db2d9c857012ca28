// The metrics of the spans a batch processor exports: measured on its
// exporter thread as each span is encoded (never on the application's),
// kept per resource (the process, or a client application a channel agent
// served), and sent every interval over a transport of their own, and once
// more when the process ends.
//
// What becomes of them is said as the spans' fate is: the first export
// that works, a failure once per episode (with cumulative temporality the
// next export carries what a failed one had; with delta, its points are
// lost and counted), the recovery, each metric that reached its
// cardinality limit, and at the shutdown what was not delivered: the end's
// export without an answer, not made, or failed.
//
// While the backend asks to wait (transport/shared_backend.h) no export is
// made: it is put off until the wait is over, what was measured kept.
//
// Threading: the exporter thread only, but close(), from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "encoding/span_data.h"
#include "encoding/tag_attributes.h"
#include "metrics/health_metrics.h"
#include "metrics/metric_store.h"
#include "pipeline/delivery_accounting.h"
#include "settings/options.h"
#include "transport/transport.h"

namespace halyard {

class MetricsExport {
 public:
  using Report = std::function<void(int level, const std::string& text)>;

  MetricsExport(const MetricsOptions& options, std::unique_ptr<Transport> transport, Report report);
  MetricsExport(const MetricsExport&) = delete;
  MetricsExport& operator=(const MetricsExport&) = delete;

  // The span details has just read, exported under resource.
  void measure(const SpanData& span, const SpanDetails& details, const Resource& resource);

  // One export of spans, from the exporter thread.
  void record_export(const SpanExporterName& exporter, std::chrono::steady_clock::duration took,
                     const ExportOutcome& outcome);

  // When the next export is due.
  std::chrono::steady_clock::time_point due() const { return due_; }
  // Sends what was measured, and halyard's own health under the process's
  // resource, within the metric export timeout and by latest at the
  // latest; the next export is due an interval from now.
  void export_now(std::chrono::steady_clock::time_point latest, const Resource& process,
                  const HealthReading& health);
  // The last export, as the process ends, by deadline; not made when the
  // backend asked to wait past it. Its failure is said by close().
  void export_at_end(std::chrono::steady_clock::time_point deadline, const Resource& process,
                     const HealthReading& health);
  // The shutdown: the line that says what became of the metrics when they
  // were not all delivered (the end's export had no answer, was not made,
  // or failed), with why_unsent for the first two unless the export knows
  // its own reason; none when all went. Later calls, and what the
  // exporter thread would say after, say nothing. With threads_gone it
  // says nothing rather than wait for a lock a stopped thread may hold.
  ReportLines close(const std::string& why_unsent, bool threads_gone);

  std::string describe() const { return transport_->describe(); }
  // In a child process: what the parent measured is the parent's. The
  // parent's exporter thread may have been changing it when the process
  // forked, so it is left, not taken apart.
  void forget_after_fork();
  // Stops a send under way at deadline (the process ends).
  void end_by(std::chrono::steady_clock::time_point deadline) { transport_->end_by(deadline); }

 private:
  struct Measured {
    const Resource* resource;
    std::unique_ptr<MetricStore> store;
  };
  MetricStore& store_for(const Resource& resource);
  void export_once(std::chrono::steady_clock::time_point latest, bool at_end,
                   const Resource& process, const HealthReading& health);

  MetricsOptions options_;
  std::unique_ptr<Transport> transport_;
  Report report_;
  std::vector<Measured> measured_;
  std::size_t last_ = 0;  // the one measured last
  HealthMetrics health_;
  std::int64_t started_micros_;
  std::chrono::steady_clock::time_point due_;
  // What became of the exports, for close() to read on another thread.
  struct Fate {
    bool worked = false;
    bool failing = false;
    std::string problem;            // the last failure's
    std::uint64_t lost_points = 0;  // delta points of failed exports, this episode
    std::optional<std::chrono::steady_clock::time_point> last_delivered;
    bool sending = false;  // a request is under way
    std::size_t sending_points = 0;
    bool ended = false;  // the end's export was made, or not made for a reason
    bool end_made = false;
    std::string end_problem;  // why it was not made
    bool closed = false;
  };
  std::mutex fate_mutex_;
  Fate fate_;
};

}  // namespace halyard
