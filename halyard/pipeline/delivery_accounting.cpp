#include "pipeline/delivery_accounting.h"

#include "log/agent_log.h"

namespace halyard {

namespace {

std::string spans(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " span" : " spans"); }

std::string times(std::uint64_t n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

}  // namespace

DeliveryAccounting::DeliveryAccounting(std::string destination, std::size_t queue_size, Clock clock)
    : destination_(std::move(destination)),
      queue_size_(queue_size),
      clock_(clock != nullptr ? clock : &steady_now) {}

std::uint64_t DeliveryAccounting::take_dropped(std::uint64_t upto) {
  // The mark only moves forward, so that the ranges taken never overlap,
  // whichever threads take them in whichever order.
  std::uint64_t said = dropped_said_.load();
  while (said < upto && !dropped_said_.compare_exchange_weak(said, upto)) {
  }
  return said < upto ? upto - said : 0;
}

bool DeliveryAccounting::claim_queue_line() {
  const auto now = clock_().time_since_epoch().count();
  auto quiet = quiet_until_.load();
  const auto every =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(kQueueLinesEvery);
  return now >= quiet && quiet_until_.compare_exchange_strong(quiet, now + every.count());
}

std::string DeliveryAccounting::on_dropped() {
  const std::uint64_t before = dropped_.fetch_add(1, std::memory_order_relaxed);
  if (queue_full_episode_.exchange(true)) return {};
  delivered_since_full_.store(false);
  // A queue that fills again soon after a line is counted, not said.
  if (!claim_queue_line()) {
    episode_said_.store(false);
    unsaid_episodes_.fetch_add(1);
    return {};
  }
  episode_said_.store(true);
  std::string line = "span queue is full (" + std::to_string(queue_size_) +
                     " spans); new spans are dropped until the exporter catches up";
  if (const std::uint64_t episodes = unsaid_episodes_.exchange(0); episodes > 0) {
    line += "; since the last line about it, it filled " + times(episodes) + " more and " +
            std::to_string(take_dropped(before)) + " spans were dropped while it was full";
  }
  return line;
}

std::string DeliveryAccounting::end_of_full_episode() {
  if (!delivered_since_full_.load(std::memory_order_relaxed) ||
      !queue_full_episode_.exchange(false)) {
    return {};
  }
  if (!episode_said_.load()) return queue_summary_if_due();
  return "span queue takes spans again; " + std::to_string(take_dropped(dropped_.load())) +
         " spans were dropped while it was full";
}

std::string DeliveryAccounting::queue_summary_if_due() {
  if (unsaid_episodes_.load() == 0 || !claim_queue_line()) return {};
  const std::uint64_t episodes = unsaid_episodes_.exchange(0);
  if (episodes == 0) return {};
  return "span queue filled " + times(episodes) +
         " more since the last line about it, each time until the exporter caught up; " +
         std::to_string(take_dropped(dropped_.load())) +
         " spans were dropped while it was full (said at most every " +
         std::to_string(kQueueLinesEvery.count()) + " s)";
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
  if (!queue_full_episode_.load()) {
    if (std::string summary = queue_summary_if_due(); !summary.empty()) {
      lines.emplace_back(kWarn, std::move(summary));
    }
  }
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
  {
    const bool full = queue_full_episode_.exchange(false);
    const std::uint64_t unsaid = unsaid_episodes_.exchange(0);
    // Of those, the one under way, when it was not said.
    const std::uint64_t before_this =
        full && !episode_said_.load() && unsaid > 0 ? unsaid - 1 : unsaid;
    const std::uint64_t dropped = take_dropped(dropped_.load());
    if (dropped > 0 && full) {
      lines.emplace_back(
          kWarn, "span queue was still full at shutdown; " + std::to_string(dropped) +
                     " spans were dropped while it was full" +
                     (before_this > 0 ? " (in this episode and " + std::to_string(before_this) +
                                            " more since the last line about it)"
                                      : ""));
    } else if (dropped > 0) {
      lines.emplace_back(kWarn, "span queue filled " + times(unsaid) +
                                    " more since the last line about it, before shutdown; " +
                                    std::to_string(dropped) +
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
  dropped_said_.store(0);
  episode_said_.store(false);
  unsaid_episodes_.store(0);
  quiet_until_.store(0);
  delivered_once_ = false;
  export_failing_ = false;
  lost_at_episode_start_ = 0;
  partial_episode_ = false;
  rejected_at_episode_start_ = 0;
  closed_ = false;
}

}  // namespace halyard
