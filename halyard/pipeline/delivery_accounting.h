// What became of the spans handed to one exporter, and the log lines that
// say so. Every span handed over ends in exactly one count: delivered, or
// one kind of loss. Each kind of loss is said in episodes, one line when
// it starts and one with its count when it ends, or at the first shutdown
// if it is still under way; the shutdown also counts what was never sent
// (still queued, or in a request without an answer) and sums up, so that
// delivered plus the counts of the loss lines is what was handed over. A
// queue that fills and drains again and again is said once, and then
// summed up at most every kQueueLinesEvery: the episodes and the spans
// dropped.
//
// Threading: on_dropped() and on_queued() from any thread without a lock;
// everything else under the owner's lock.
#pragma once

#include <atomic>
#include <chrono>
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
  // What the queue's lines read the time from; the steady clock by
  // default.
  using Clock = std::chrono::steady_clock::time_point (*)();
  // The shortest time between two lines about the queue, but for the end
  // of an episode said as it began.
  static constexpr std::chrono::seconds kQueueLinesEvery{5};

  DeliveryAccounting(std::string destination, std::size_t queue_size, Clock clock = nullptr);

  // A span the full queue refused. The line that opens an episode, unless
  // one was said less than kQueueLinesEvery ago; else empty.
  std::string on_dropped();
  // A span was queued. The line that closes a queue-full episode once an
  // export has delivered since it began (when its start was said; else
  // the summary of the episodes not said, when one is due), else empty.
  // Called for every span: outside an episode it is one load.
  std::string on_queued() {
    if (!queue_full_episode_.load(std::memory_order_relaxed)) return {};
    return end_of_full_episode();
  }

  void on_left_out(std::uint64_t spans, ReportLines& lines);
  // A request was delivered; also sums up the queue's episodes not said,
  // when that is due.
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
  // Claims the right to say a line about the queue now: true once per
  // kQueueLinesEvery, to one caller.
  bool claim_queue_line();
  // The line that sums up the episodes not said, when one is due and
  // there are such; else empty.
  std::string queue_summary_if_due();
  // The spans dropped up to the upto-th drop that no line has counted yet,
  // now counted. Each drop is in the count of exactly one caller.
  std::uint64_t take_dropped(std::uint64_t upto);

  std::string destination_;
  std::size_t queue_size_;
  Clock clock_;
  DeliveryCounts counts_;
  std::atomic<std::uint64_t> dropped_{0};
  // A queue-full episode lasts until an export has succeeded again, so
  // that a stuck backend makes one episode, not one per freed batch.
  std::atomic<bool> queue_full_episode_{false};
  std::atomic<bool> delivered_since_full_{false};
  // Drops counted in a line so far.
  std::atomic<std::uint64_t> dropped_said_{0};
  // The episode under way was said as it began, so its end is said too.
  std::atomic<bool> episode_said_{false};
  // Episodes not said since the last line about the queue.
  std::atomic<std::uint64_t> unsaid_episodes_{0};
  // The clock's ticks before which no line about the queue is said but an
  // episode's end.
  std::atomic<std::chrono::steady_clock::rep> quiet_until_{0};
  bool delivered_once_ = false;
  bool export_failing_ = false;
  std::uint64_t lost_at_episode_start_ = 0;
  bool partial_episode_ = false;
  std::uint64_t rejected_at_episode_start_ = 0;
  bool closed_ = false;
};

}  // namespace halyard
