#include "pipeline/metrics_export.h"

#include <deque>
#include <new>
#include <utility>

#include "log/agent_log.h"
#include "metrics/mq_metrics.h"
#include "metrics/otlp_metrics.h"
#include "transport/shared_backend.h"

namespace halyard {

namespace {

std::int64_t now_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

MetricsExport::MetricsExport(const MetricsOptions& options, std::unique_ptr<Transport> transport,
                             Report report)
    : options_(options),
      transport_(std::move(transport)),
      report_(std::move(report)),
      started_micros_(now_micros()),
      due_(std::chrono::steady_clock::now() + options.interval) {
  // The exporter thread that sends the metrics takes the spans too: it
  // never waits for a backend that asks to wait, but puts the export off.
  transport_->return_when_held();
  transport_->report_to(report_);
}

MetricStore& MetricsExport::store_for(const Resource& resource) {
  // Spans come in runs of one service: the last one's first.
  if (!measured_.empty() && measured_[last_].resource == &resource) return *measured_[last_].store;
  for (std::size_t i = 0; i < measured_.size(); ++i) {
    if (measured_[i].resource == &resource) {
      last_ = i;
      return *measured_[i].store;
    }
  }
  last_ = measured_.size();
  measured_.push_back(
      {&resource, std::make_unique<MetricStore>(mq_instruments(), options_.cardinality_limit)});
  return *measured_.back().store;
}

void MetricsExport::measure(const SpanData& span, const SpanDetails& details,
                            const Resource& resource) {
  MetricStore& store = store_for(resource);
  measure_span(span, details, store, span.end_micros);
  for (const std::string_view name : store.newly_overflowed()) {
    report_(kWarn, "metric " + std::string(name) + " reached its cardinality limit (" +
                       std::to_string(options_.cardinality_limit) +
                       " attribute sets, HALYARD_METRICS_CARDINALITY_LIMIT): further sets are "
                       "counted under otel.metric.overflow=true");
  }
}

void MetricsExport::record_export(const SpanExporterName& exporter,
                                  std::chrono::steady_clock::duration took,
                                  const ExportOutcome& outcome) {
  health_.record_export(exporter, std::chrono::duration<double>(took).count(), outcome,
                        now_micros());
}

void MetricsExport::forget_after_fork() {
  // Moved aside, not taken apart (a move only takes the containers'
  // pointers), and kept reachable, so that leak checkers see no leak.
  static std::deque<std::pair<std::vector<Measured>, HealthMetrics>> forgotten;
  forgotten.emplace_back(std::move(measured_), std::move(health_));
  measured_.clear();
  last_ = 0;
  health_ = HealthMetrics();
  due_ = std::chrono::steady_clock::now() + options_.interval;
  // The parent's exporter thread may have held the lock as the process
  // forked: the child's is a new one.
  new (&fate_mutex_) std::mutex();
  fate_ = {};
}

void MetricsExport::export_now(std::chrono::steady_clock::time_point latest,
                               const Resource& process, const HealthReading& health) {
  export_once(latest, false, process, health);
}

void MetricsExport::export_at_end(std::chrono::steady_clock::time_point deadline,
                                  const Resource& process, const HealthReading& health) {
  export_once(deadline, true, process, health);
}

void MetricsExport::export_once(std::chrono::steady_clock::time_point latest, bool at_end,
                                const Resource& process, const HealthReading& health) {
  const auto start = std::chrono::steady_clock::now();
  // While the backend asks to wait, the export waits, and what was
  // measured stays in the stores; at the end, one whose time comes after
  // the end's deadline is not made.
  if (const std::optional<Hold> hold = transport_->hold()) {
    if (!at_end) {
      due_ = hold->until;
      return;
    }
    if (hold->until > latest) {
      std::lock_guard lock(fate_mutex_);
      fate_.ended = true;
      fate_.end_problem =
          "the backend asked to wait " +
          duration_text(std::chrono::ceil<std::chrono::milliseconds>(hold->until - start)) +
          " more (" + hold->why + ")";
      fate_.end_made = false;
      return;
    }
  }
  due_ = start + options_.interval;
  const std::int64_t now = now_micros();
  // The process's own resource first, with halyard's health.
  std::vector<ResourceMetrics> resources{
      {&process, health_.collect(health, options_.temporality, started_micros_, now)}};
  for (Measured& measured : measured_) {
    std::vector<CollectedMetric> collected = measured.store->collect(options_.temporality, now);
    if (measured.resource == &process) {
      for (auto& metric : collected) resources[0].metrics.push_back(std::move(metric));
    } else if (!collected.empty()) {
      resources.push_back({measured.resource, std::move(collected)});
    }
  }
  std::size_t points = 0;
  for (const ResourceMetrics& resource : resources) {
    for (const CollectedMetric& metric : resource.metrics) points += metric.points.size();
  }
  // Readable text is for spans: a console gets the OTLP/JSON.
  const Encoding encoding = transport_->encoding() == Encoding::kOtlpProtobuf
                                ? Encoding::kOtlpProtobuf
                                : Encoding::kOtlpJson;
  std::string body = encode_metrics(encoding, resources, options_.temporality, now);
  // One request a line on a console, as in the metrics file.
  if (transport_->encoding() == Encoding::kReadableText) body += '\n';
  auto deadline = options_.timeout.count() == 0 ? std::chrono::steady_clock::time_point::max()
                                                : start + options_.timeout;
  deadline = std::min(deadline, latest);
  {
    std::lock_guard lock(fate_mutex_);
    fate_.sending_points = points;
    fate_.sending = true;
  }
  const SendResult result = transport_->send(body, deadline);
  const std::string where = "metrics export to " + transport_->describe();
  std::string line;
  int level = kInfo;
  {
    std::lock_guard lock(fate_mutex_);
    fate_.sending = false;
    const bool delta = options_.temporality == Temporality::kDelta;
    if (result.delivered) {
      if (fate_.failing) {
        line = where + " works again" +
               (fate_.lost_points > 0
                    ? "; " + std::to_string(fate_.lost_points) + " points were lost meanwhile"
                    : std::string());
      } else if (!fate_.worked) {
        line = where + " works: the first " + std::to_string(points) + " points were delivered";
      }
      fate_.worked = true;
      fate_.failing = false;
      fate_.lost_points = 0;
      fate_.last_delivered = start;
    } else {
      if (delta) fate_.lost_points += points;
      // The end's failure is the shutdown's to say: no export follows it.
      if (!fate_.failing && !at_end) {
        level = kWarn;
        line = where + " failed (" + result.problem + "); " +
               (delta ? std::to_string(points) +
                            " delta points were lost, and those of further failed exports will be"
                      : "the next export carries the cumulative totals again");
      }
      fate_.failing = true;
      fate_.problem = result.problem;
    }
    if (at_end) {
      fate_.ended = true;
      fate_.end_made = true;
    }
    // Once the shutdown has said what became of the metrics, a late
    // answer says nothing.
    if (fate_.closed) line.clear();
  }
  if (!line.empty()) report_(level, line);
}

ReportLines MetricsExport::close(const std::string& why_unsent, bool threads_gone) {
  std::unique_lock lock(fate_mutex_, std::defer_lock);
  if (!threads_gone) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return {};
  }
  if (fate_.closed) return {};
  fate_.closed = true;
  std::string what;
  std::uint64_t lost_points = fate_.lost_points;
  if (fate_.sending) {
    what = "its last request (" + std::to_string(fate_.sending_points) +
           " points) had no answer (" + why_unsent + ")";
    lost_points += fate_.sending_points;
  } else if (!fate_.ended) {
    what = "the last export was not made (" + why_unsent + ")";
  } else if (!fate_.end_made) {
    what = "the last export was not made (" + fate_.end_problem + ")";
  } else if (fate_.failing) {
    what = "the last export failed (" + fate_.problem + ")";
  } else {
    return {};
  }
  std::string lost;
  if (fate_.last_delivered) {
    lost = "what was measured since the last delivered export, " +
           duration_text(std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - *fate_.last_delivered)) +
           " before, was lost";
  } else {
    lost = "no metrics were delivered";
  }
  if (options_.temporality == Temporality::kDelta && lost_points > 0) {
    lost += ", " + std::to_string(lost_points) + " delta points among them";
  }
  return {{kWarn,
           "metrics export to " + transport_->describe() + " at shutdown: " + what + "; " + lost}};
}

}  // namespace halyard
