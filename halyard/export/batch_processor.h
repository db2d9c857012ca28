// Hands finished spans from the application's threads to one exporter
// thread, in batches.
//
// submit() may be called from many threads at once; it takes a short lock,
// never does I/O and never waits: when the queue is full the span is
// dropped and counted. The exporter thread starts with the first span.
// Losses are reported once per episode (when they start and when they end).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/options.h"
#include "export/span_data.h"
#include "export/transport.h"

namespace halyard {

struct ProcessorStats {
  std::uint64_t submitted = 0;
  std::uint64_t exported = 0;
  std::uint64_t dropped_queue_full = 0;
  std::uint64_t lost_in_export = 0;
  std::uint64_t left_out_invalid = 0;
};

class BatchProcessor {
 public:
  using Report = std::function<void(int level, const std::string& text)>;

  BatchProcessor(const ExportOptions& options, Resource resource,
                 std::unique_ptr<Transport> transport, Report report);
  ~BatchProcessor();
  BatchProcessor(const BatchProcessor&) = delete;
  BatchProcessor& operator=(const BatchProcessor&) = delete;

  // False when the span was dropped because the queue is full.
  bool submit(SpanData span);

  // Asks the exporter to export every span submitted before the call now,
  // without waiting for a full batch or the schedule delay, and returns at
  // once: what a disconnecting application calls, so that it never waits on
  // the network.
  void request_flush();

  // Does the same and waits up to timeout until those spans are exported or
  // lost. True when none is left.
  bool flush(std::chrono::milliseconds timeout);

  // Exports what is queued within timeout and stops the thread; what is
  // still queued then is lost. Safe to call twice.
  void shutdown(std::chrono::milliseconds timeout);

  ProcessorStats stats() const;

  // fork() support: the child gets an empty processor without a thread;
  // what the parent had queued stays the parent's.
  void before_fork();
  void after_fork_in_parent();
  void after_fork_in_child();

 private:
  void run();
  // Whether a queued span waits for a requested flush. Under mutex_.
  bool flush_pending() const {
    return !queue_.empty() && stats_.submitted - queue_.size() < flush_target_;
  }
  // The closing lines of loss episodes still open at shutdown. Under mutex_.
  std::vector<std::pair<int, std::string>> close_loss_episodes_locked();
  void export_batch(std::vector<SpanData>& batch, std::chrono::steady_clock::time_point deadline);

  ExportOptions options_;
  Resource resource_;
  std::unique_ptr<Transport> transport_;
  Report report_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable progress_;
  std::deque<SpanData> queue_;
  std::thread* worker_ = nullptr;  // never destroyed while it may run
  bool worker_running_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stop_deadline_{};
  // Spans are numbered by submission; those numbered below flush_target_
  // are exported without waiting for the schedule delay.
  std::uint64_t flush_target_ = 0;
  std::uint64_t finished_ = 0;  // spans exported, lost or left out
  ProcessorStats stats_;
  // A queue-full episode lasts until an export has succeeded again, so that
  // a stuck backend makes one episode, not one per freed batch.
  bool queue_full_episode_ = false;
  bool delivered_since_full_ = false;
  std::uint64_t dropped_at_episode_start_ = 0;
  bool export_failing_ = false;
  std::uint64_t lost_at_episode_start_ = 0;
  std::uint64_t lost_at_shutdown_ = 0;  // left queued when the thread ended
  bool losses_closed_ = false;
};

}  // namespace halyard
