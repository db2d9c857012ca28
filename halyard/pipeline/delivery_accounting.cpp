#include "pipeline/delivery_accounting.h"

#include "log/agent_log.h"

namespace halyard {

namespace {

std::string spans(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " span" : " spans"); }

}  // namespace

DeliveryAccounting::DeliveryAccounting(std::string destination, std::size_t queue_size)
    : destination_(std::move(destination)), queue_size_(queue_size) {}

std::string DeliveryAccounting::on_dropped() {
  dropped_.fetch_add(1, std::memory_order_relaxed);
  if (queue_full_episode_.exchange(true)) return {};
  delivered_since_full_.store(false);
  return "span queue is full (" + std::to_string(queue_size_) +
         " spans); new spans are dropped until the exporter catches up";
}

std::string DeliveryAccounting::end_of_full_episode() {
  if (!delivered_since_full_.load(std::memory_order_relaxed) ||
      !queue_full_episode_.exchange(false)) {
    return {};
  }
  // Each drop is in exactly one count: the one whose snapshot first
  // includes it, whichever thread's episode it opened.
  const std::uint64_t now = dropped_.load();
  const std::uint64_t before = dropped_at_episode_start_.exchange(now);
  return "span queue takes spans again; " + std::to_string(now - before) +
         " spans were dropped while it was full";
}

void DeliveryAccounting::on_left_out(std::uint64_t n, ReportLines& lines) {
  if (n == 0) return;
  counts_.left_out_invalid += n;
  lines.emplace_back(kWarn, std::to_string(n) + " spans without a valid trace id were left out");
}

void DeliveryAccounting::on_delivered(std::uint64_t sent, std::uint64_t rejected,
                                      const std::string& warning, ReportLines& lines) {
  counts_.delivered += sent - rejected;
  counts_.rejected_by_backend += rejected;
  delivered_since_full_.store(true, std::memory_order_relaxed);
  if (export_failing_) {
    export_failing_ = false;
    lines.emplace_back(kInfo, "export to " + destination_ + " works again; " +
                                  std::to_string(counts_.lost_in_export - lost_at_episode_start_) +
                                  " spans were lost while it failed");
  } else if (!delivered_once_) {
    lines.emplace_back(kInfo, "export to " + destination_ + " works: the first " +
                                  std::to_string(sent - rejected) + " spans were delivered");
  }
  delivered_once_ = true;
  // The backend took the request but not all of it, or warned: said when
  // it starts, with the backend's words, and when a request is taken whole
  // again, with the count of the episode.
  if (rejected > 0 || !warning.empty()) {
    if (!partial_episode_) {
      partial_episode_ = true;
      rejected_at_episode_start_ = counts_.rejected_by_backend - rejected;
      std::string line =
          rejected > 0 ? "export to " + destination_ + ": the backend rejected " +
                             std::to_string(rejected) + " of " + std::to_string(sent) + " spans"
                       : "export to " + destination_ + ": the backend took every span but warned";
      if (!warning.empty()) line += " (" + warning + ")";
      lines.emplace_back(kWarn, line + "; said again when it takes every span");
    }
    return;
  }
  if (partial_episode_) {
    partial_episode_ = false;
    lines.emplace_back(
        kInfo, "export to " + destination_ + ": the backend takes every span again; " +
                   std::to_string(counts_.rejected_by_backend - rejected_at_episode_start_) +
                   " spans were rejected meanwhile");
  }
}

void DeliveryAccounting::on_failed(std::uint64_t sent, const ExportFailure& failure,
                                   ReportLines& lines) {
  if (!export_failing_) {
    export_failing_ = true;
    lost_at_episode_start_ = counts_.lost_in_export;
    // A shortened retry says why, so that the count of attempts does not
    // read as a wrong setting.
    std::string line =
        "export to " + destination_ + " failed after " + std::to_string(failure.attempts);
    if (failure.cut_short_by.empty()) {
      line += failure.attempts == 1 ? " attempt" : " attempts";
      line += " (" + failure.problem + ")";
    } else {
      line += " of " + std::to_string(failure.max_attempts) + " attempts (" + failure.problem +
              "); no more were tried as " + failure.cut_short_by;
    }
    lines.emplace_back(kError, line + "; spans are lost until it works again");
  }
  counts_.lost_in_export += sent;
}

ReportLines DeliveryAccounting::close(std::uint64_t taken, std::uint64_t queued,
                                      std::uint64_t in_flight, const std::string& why_unsent) {
  ReportLines lines;
  if (closed_) return lines;
  closed_ = true;
  if (queue_full_episode_.exchange(false)) {
    const std::uint64_t now = dropped_.load();
    const std::uint64_t before = dropped_at_episode_start_.exchange(now);
    if (now > before) {
      lines.emplace_back(kWarn, "span queue was still full at shutdown; " +
                                    std::to_string(now - before) +
                                    " spans were dropped while it was full");
    }
  }
  if (export_failing_) {
    export_failing_ = false;
    lines.emplace_back(kError, "export to " + destination_ + " still failed at shutdown; " +
                                   std::to_string(counts_.lost_in_export - lost_at_episode_start_) +
                                   " spans were lost while it failed");
  }
  if (partial_episode_) {
    partial_episode_ = false;
    lines.emplace_back(
        kWarn, "export to " + destination_ + ": the backend still rejected spans at shutdown; " +
                   std::to_string(counts_.rejected_by_backend - rejected_at_episode_start_) +
                   " spans were rejected meanwhile");
  }
  counts_.unsent_at_end = queued + in_flight;
  if (counts_.unsent_at_end > 0) {
    std::string parts;
    if (queued > 0) parts = std::to_string(queued) + " still queued";
    if (in_flight > 0) {
      parts += (parts.empty() ? "" : ", ") + std::to_string(in_flight) + " in a request to " +
               destination_ + " without an answer";
    }
    lines.emplace_back(kError, std::to_string(counts_.unsent_at_end) +
                                   " spans could not be exported before shutdown and were lost (" +
                                   parts + "; " + why_unsent + ")");
  }
  const DeliveryCounts all = counts(taken);
  std::string summary = "at shutdown, export to " + destination_ + ": ";
  if (all.handed_over == 0) {
    summary += "no spans were handed over";
  } else if (all.lost() == 0) {
    summary += "of " + spans(all.handed_over) + " handed over, all were delivered";
  } else {
    summary += "of " + spans(all.handed_over) + " handed over, " + std::to_string(all.delivered) +
               " were delivered and " + std::to_string(all.lost()) +
               " lost, each counted in a line before";
  }
  lines.emplace_back(all.lost() == 0 ? kInfo : kWarn, summary);
  return lines;
}

DeliveryCounts DeliveryAccounting::counts(std::uint64_t taken) const {
  DeliveryCounts all = counts_;
  all.dropped_queue_full = dropped_.load();
  all.handed_over = taken + all.dropped_queue_full;
  return all;
}

void DeliveryAccounting::reset() {
  counts_ = {};
  dropped_.store(0);
  queue_full_episode_.store(false);
  delivered_since_full_.store(false);
  dropped_at_episode_start_.store(0);
  delivered_once_ = false;
  export_failing_ = false;
  lost_at_episode_start_ = 0;
  partial_episode_ = false;
  rejected_at_episode_start_ = 0;
  closed_ = false;
}

}  // namespace halyard
