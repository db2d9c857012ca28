// Hands finished spans from the application's threads to one exporter
// thread, in batches.
//
// submit() may be called from many threads at once: it copies the span into
// a slot of a lock-free ring (pipeline/span_ring.h), never does I/O, never
// waits and, once the ring has been round, never allocates; when the ring
// is full the span is dropped and counted. The exporter thread starts with
// the first span and encodes spans straight from the slots into the batch
// it is making, a few dozen at a time as they come, freeing each slot as
// it goes: the queue holds what the exporter has not got to, not a whole
// batch's worth before it starts. What becomes of every span is counted and said by its
// DeliveryAccounting: losses once per episode, and at the first shutdown
// what is still open, what was never sent, and the sum.
//
// Sending is the exporter thread's second stage, on a thread of its own:
// while one batch is sent (a file's write or a request, much of it in the
// kernel), the next is encoded into a second body, so that the queue is
// emptied at the pace of the slower stage and not of the two together.
// One batch is sent at a time, in order; once the process starts to end,
// each batch waits for the one before it to be answered.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/agent_interface.h"
#include "encoding/span_data.h"
#include "encoding/span_encoder.h"
#include "pipeline/delivery_accounting.h"
#include "pipeline/metrics_export.h"
#include "pipeline/service_resources.h"
#include "pipeline/span_ring.h"
#include "settings/options.h"
#include "transport/transport.h"

namespace halyard {

class BatchProcessor {
 public:
  using Report = std::function<void(int level, const std::string& text)>;

  // Spans go under resource, the process's, or the resource of the
  // service naming gives them (pipeline/service_resources.h).
  // With metrics, the spans' metrics are measured as they are encoded and
  // exported on the same thread.
  BatchProcessor(const ExportOptions& options, Resource resource,
                 std::unique_ptr<Transport> transport, Report report, ServiceNaming naming = {},
                 std::unique_ptr<MetricsExport> metrics = {});
  ~BatchProcessor();
  BatchProcessor(const BatchProcessor&) = delete;
  BatchProcessor& operator=(const BatchProcessor&) = delete;

  // False when the span was dropped because the queue is full.
  bool submit(const SpanData& span);
  // The same, straight from the exit's request.
  bool submit(const SpanRequest& request);

  // Asks the exporter to export every span submitted before the call now,
  // without waiting for a full batch or the schedule delay, and returns at
  // once: what a disconnecting application calls, so that it never waits on
  // the network.
  void request_flush();

  // Does the same and waits up to timeout until those spans are exported or
  // lost. True when none is left.
  bool flush(std::chrono::milliseconds timeout);

  // Exports what is queued within timeout and stops the thread; what is
  // still queued then, or in a request without an answer, is lost and
  // counted. A backend already failing is tried once more, without
  // back-off. Safe to call twice; the first call says what became of
  // every span. With threads_gone the exporter thread no longer runs (the
  // process ends on Windows): nothing is waited for, and what is queued
  // or was being sent is counted as lost.
  void shutdown(std::chrono::milliseconds timeout, bool threads_gone = false);
  // Starts that and returns at once: the timeout counts from here.
  void begin_shutdown(std::chrono::milliseconds timeout);

  DeliveryCounts counts() const;
  // Spans in the queue, not yet taken by the exporter.
  std::uint64_t queued() const { return ring_.size(); }
  // Whether the exporter thread has reached its loop, ready for spans.
  bool exporter_ready() const {
    std::lock_guard lock(mutex_);
    return worker_ready_;
  }

  // fork() support: the child gets an empty processor without a thread,
  // with the resource of its own process; what the parent had queued stays
  // the parent's.
  void before_fork();
  void after_fork_in_parent();
  void after_fork_in_child(Resource resource);

 private:
  template <typename Fill>
  bool submit_with(Fill&& fill);
  void start_worker();
  void begin_shutdown_locked(std::chrono::milliseconds timeout);
  void run();
  // Waits, with lock held, until a batch is due, or a flush, the end, or
  // the metrics' export.
  void wait_for_work(std::unique_lock<std::mutex>& lock);
  // Exports the metrics (the end's export when latest is not max); called
  // and returns with lock held, lets it go while it sends.
  void export_metrics(std::unique_lock<std::mutex>& lock,
                      std::chrono::steady_clock::time_point latest);
  // A batch encoded and not yet answered: its body, its spans, and how
  // many of them the request carries.
  struct EncodedBatch {
    std::string_view body;
    std::size_t count = 0;
    std::size_t sent = 0;
  };
  // Encodes the n spans at the front of the ring into the open batch,
  // opening one in the body the sender does not hold, or fewer once its
  // request is full: those after it stay queued for the next batch.
  // Called and returns with lock held; lets it go while it works.
  void add_to_batch(std::size_t n, std::unique_lock<std::mutex>& lock);
  // Ends the open batch's request. The same way with lock.
  EncodedBatch close_batch(std::unique_lock<std::mutex>& lock);
  // Whether the open batch's request has reached its byte limit. Outside
  // mutex_, while encoding.
  bool request_full() const {
    return options_.max_export_batch_bytes != 0 &&
           encoder_->written() >= options_.max_export_batch_bytes;
  }
  // Whether the open batch goes now: it is full (in spans or in bytes), a
  // flush or the end wants it, or the schedule says so. Under mutex_.
  bool batch_due(std::chrono::steady_clock::time_point now) const;
  // Whether a requested flush wants a span of the open batch. Under mutex_.
  bool flush_wants_batch() const { return open_.count > 0 && flush_target_ > open_.first; }
  // Whether the end has come for what is not yet sent: its time ran out,
  // it was given up, or the backend failed at the end or asked to wait
  // past it. Under mutex_.
  bool end_reached(std::chrono::steady_clock::time_point now) const {
    return stopping_ && (now >= stop_deadline_ || abandoned_ || failed_while_stopping_ ||
                         held_at_end_.has_value());
  }
  // At the end: notes the backend's request to wait when it lasts past the
  // end's deadline, so that nothing more is sent. Under mutex_.
  void note_hold_at_end(const std::optional<Hold>& hold);
  // Gives batch to the sender once it has answered the one before. With
  // lock held.
  void hand_over(const EncodedBatch& batch, std::unique_lock<std::mutex>& lock);
  // The sending thread: sends each batch handed over and counts its fate,
  // until closed.
  void send_batches();
  // Sends batch and counts what became of it. Called and returns with lock
  // held; lets it go while it sends.
  void send_batch(const EncodedBatch& batch, std::unique_lock<std::mutex>& lock);
  // Whether the sender is free to take another batch. Under mutex_.
  bool sender_idle() const { return !pending_ && !sending_; }
  // Gives the metrics the exports' durations that the sender measured.
  // Under mutex_, on the exporter thread.
  void apply_export_timings();
  // Whether a queued span waits for a requested flush. Under mutex_.
  bool flush_pending() const { return ring_.consumed() < flush_target_ && ring_.size() > 0; }
  // Why a send that failed made fewer attempts than it could. Under mutex_.
  std::string cut_short_by(const SendResult& result) const;
  // The first shutdown's lines: what became of every span. Under mutex_.
  ReportLines close_accounts_locked(bool threads_gone);

  ExportOptions options_;
  ServiceResources services_;
  std::unique_ptr<Transport> transport_;
  Report report_;
  SpanRing ring_;

  // The exporter thread's own.
  // The request body's room is made before the first batch: for a whole
  // batch of large spans, as moving it to a larger buffer in the middle of
  // the first batch stalls the exporter (a copy and page faults) while the
  // application fills the queue.
  static constexpr std::size_t kBodyBytesPerSpan = 8 * 1024;
  static constexpr std::size_t kMinBodySize = 64 * 1024;
  static constexpr std::size_t kMaxInitialBodySize = 8 * 1024 * 1024;
  std::unique_ptr<SpanEncoder> encoder_;
  // Two bodies: one encoded while the other is sent.
  std::string bodies_[2];
  std::size_t next_body_ = 0;
  // The batch being encoded: the position of its first span, how many it
  // holds and how many of those were left out.
  struct OpenBatch {
    std::uint64_t first = 0;
    std::size_t count = 0;
    std::size_t left_out = 0;
    bool full = false;  // its request reached the byte limit
  };
  OpenBatch open_;
  // When the open batch goes, full or not.
  std::chrono::steady_clock::time_point export_due_{};
  // How many spans published wake the exporter to take them.
  static constexpr std::size_t kWakeEvery = 64;
  std::size_t wake_every_ = kWakeEvery;
  std::unique_ptr<MetricsExport> metrics_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable progress_;
  std::atomic<bool> worker_started_{false};
  std::atomic<bool> accepting_{true};  // until shutdown
  std::thread* worker_ = nullptr;      // never destroyed while it may run
  bool worker_running_ = false;
  // The exporter thread has reached its loop; how long its maker waits
  // for that.
  bool worker_ready_ = false;
  static constexpr std::chrono::milliseconds kWorkerStartWait{50};
  bool stopping_ = false;
  // Set while the exporter encodes (CPU work only): shutdown waits for it
  // to end and then forbids more, so that nothing the encoder uses is
  // touched once the process has started to end.
  bool encoding_ = false;
  bool abandoned_ = false;
  std::chrono::steady_clock::time_point stop_deadline_{};
  std::chrono::milliseconds stop_timeout_{0};
  // A send made while stopping failed: the backend is down at the end, so
  // what is still queued is not tried.
  bool failed_while_stopping_ = false;
  // At the end the backend asked to wait past the end's deadline: what is
  // still queued is not sent, as no request goes to it before its time.
  std::optional<Hold> held_at_end_;
  // Spans are numbered by submission; those numbered below flush_target_
  // are exported without waiting for the schedule delay.
  std::uint64_t flush_target_ = 0;
  std::uint64_t finished_ = 0;  // spans exported, lost or left out
  // Spans whose outcome is counted, and those of the batch under way: the
  // rest of what the queue took is still queued.
  std::uint64_t accounted_ = 0;
  std::uint64_t in_flight_ = 0;
  DeliveryAccounting accounting_;

  // Between the exporter thread and its sender, under mutex_.
  std::condition_variable send_wake_;
  std::optional<EncodedBatch> pending_;  // handed over, not yet taken
  bool sending_ = false;
  bool sender_closing_ = false;
  bool sender_running_ = false;  // otherwise the exporter thread sends
  // How long each send took: the metrics are the exporter thread's alone.
  struct ExportTiming {
    std::chrono::steady_clock::duration took;
    ExportOutcome outcome;
  };
  std::vector<ExportTiming> export_timings_;
};

}  // namespace halyard
