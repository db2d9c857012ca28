// What became of the spans handed to one exporter, and the log lines that
// say so. Every span handed over ends in exactly one count: delivered, or
// one kind of loss. Each kind of loss is said in episodes, one line when
// it starts and one with its count when it ends, or at the first shutdown
// if it is still under way; the shutdown also counts what was never sent
// (still queued, or in a request without an answer) and sums up, so that
// delivered plus the counts of the loss lines is what was handed over.
//
// Threading: on_dropped() and on_queued() from any thread without a lock;
// everything else under the owner's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace halyard {

struct DeliveryCounts {
  std::uint64_t handed_over = 0;
  std::uint64_t delivered = 0;
  std::uint64_t dropped_queue_full = 0;
  std::uint64_t rejected_by_backend = 0;  // delivered, refused (partial success)
  std::uint64_t lost_in_export = 0;
  std::uint64_t left_out_invalid = 0;
  std::uint64_t unsent_at_end = 0;  // still queued or in flight at shutdown

  std::uint64_t lost() const {
    return dropped_queue_full + rejected_by_backend + lost_in_export + left_out_invalid +
           unsent_at_end;
  }
};

// Lines to say, with their levels; said by the owner once its lock is let go.
using ReportLines = std::vector<std::pair<int, std::string>>;

// How a failed export ended.
struct ExportFailure {
  int attempts = 0;
  int max_attempts = 0;
  std::string problem;  // why the last attempt failed
  // Why fewer than max_attempts were made although the failure was worth
  // another try, to follow "no more were tried as" (the export's deadline
  // came, the process ends); empty when the answer was final or every
  // attempt was made.
  std::string cut_short_by;
};

class DeliveryAccounting {
 public:
  DeliveryAccounting(std::string destination, std::size_t queue_size);

  // A span the full queue refused. The line that opens an episode, else
  // empty.
  std::string on_dropped();
  // A span was queued. The line that closes a queue-full episode once an
  // export has delivered since it began, else empty. Called for every
  // span: outside an episode it is one load.
  std::string on_queued() {
    if (!queue_full_episode_.load(std::memory_order_relaxed)) return {};
    return end_of_full_episode();
  }

  void on_left_out(std::uint64_t spans, ReportLines& lines);
  void on_delivered(std::uint64_t sent, std::uint64_t rejected, const std::string& warning,
                    ReportLines& lines);
  void on_failed(std::uint64_t sent, const ExportFailure& failure, ReportLines& lines);

  // The first shutdown: taken is every span the queue took, queued and
  // in_flight those of them never sent; why_unsent says why. Closes what
  // is still open and sums up; later calls give nothing.
  ReportLines close(std::uint64_t taken, std::uint64_t queued, std::uint64_t in_flight,
                    const std::string& why_unsent);
  bool closed() const { return closed_; }

  // Counts so far (handed_over as far as the caller's taken says).
  DeliveryCounts counts(std::uint64_t taken) const;

  // A forked child starts with nothing counted.
  void reset();

  const std::string& destination() const { return destination_; }

 private:
  std::string end_of_full_episode();

  std::string destination_;
  std::size_t queue_size_;
  DeliveryCounts counts_;
  std::atomic<std::uint64_t> dropped_{0};
  // A queue-full episode lasts until an export has succeeded again, so
  // that a stuck backend makes one episode, not one per freed batch.
  std::atomic<bool> queue_full_episode_{false};
  std::atomic<bool> delivered_since_full_{false};
  std::atomic<std::uint64_t> dropped_at_episode_start_{0};
  bool delivered_once_ = false;
  bool export_failing_ = false;
  std::uint64_t lost_at_episode_start_ = 0;
  bool partial_episode_ = false;
  std::uint64_t rejected_at_episode_start_ = 0;
  bool closed_ = false;
};

}  // namespace halyard
