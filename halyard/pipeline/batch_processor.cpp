#include "pipeline/batch_processor.h"

#include <algorithm>
#include <system_error>

#include "log/agent_log.h"
#include "transport/shared_backend.h"

namespace halyard {

BatchProcessor::BatchProcessor(const ExportOptions& options, Resource resource,
                               std::unique_ptr<Transport> transport, Report report,
                               ServiceNaming naming, std::unique_ptr<MetricsExport> metrics)
    : options_(options),
      services_(std::move(resource), std::move(naming), report),
      transport_(std::move(transport)),
      report_(std::move(report)),
      ring_(options.max_queue_size),
      encoder_(
          make_encoder(transport_->encoding(),
                       {options.receive_span_kind, options.tags_as_written, options.dynamic_queues,
                        options.attribute_count_limit, options.attribute_value_length_limit})),
      metrics_(std::move(metrics)),
      accounting_(transport_->describe(), options.max_queue_size) {
  // The exporter is ready before the first span comes: a burst at start
  // would otherwise fill the queue while it gets going.
  encoder_->set_chooser(&services_);
  transport_->report_to(report_);
  wake_every_ = std::max<std::size_t>(1, std::min(kWakeEvery, options.max_export_batch_size));
  start_worker();
  // A new thread is put on the core of the thread that made it, and waits
  // there while that one stays busy: up to several milliseconds, in which
  // an application putting at full speed fills the queue with a thousand
  // spans. Waiting here for it to reach its loop lets it run at once
  // (about 100 µs, once a process); the bound keeps a starved machine
  // from holding up the caller.
  std::unique_lock lock(mutex_);
  progress_.wait_for(lock, kWorkerStartWait, [&] { return worker_ready_ || !worker_running_; });
}

BatchProcessor::~BatchProcessor() {
  shutdown(options_.flush_timeout);
  // An export still under way must end before the members go: the wait is
  // bounded by the export's own timeout.
  std::thread* worker = nullptr;
  {
    std::lock_guard lock(mutex_);
    worker = worker_;
    worker_ = nullptr;
  }
  if (worker != nullptr) {
    worker->join();
    delete worker;
  }
}

template <typename Fill>
bool BatchProcessor::submit_with(Fill&& fill) {
  if (!accepting_.load(std::memory_order_relaxed)) return false;
  const std::optional<std::uint64_t> position = ring_.try_push(fill);
  if (!position) {
    if (std::string line = accounting_.on_dropped(); !line.empty()) report_(kWarn, line);
    return false;
  }
  if (std::string line = accounting_.on_queued(); !line.empty()) report_(kInfo, line);
  if (!worker_started_.load(std::memory_order_acquire)) start_worker();
  // Every step of spans wakes the exporter, which takes them into its
  // batch; fewer wait for the schedule, unless there is none. Each
  // position is one thread's: exactly one wakes it per step.
  if ((*position + 1) % wake_every_ == 0 || options_.schedule_delay.count() == 0) {
    std::lock_guard lock(mutex_);
    wake_.notify_one();
  }
  return true;
}

bool BatchProcessor::submit(const SpanData& span) {
  return submit_with([&](SpanData& slot) { slot = span; });
}

bool BatchProcessor::submit(const SpanRequest& request) {
  return submit_with([&](SpanData& slot) { copy_request(request, slot); });
}

void BatchProcessor::start_worker() {
  std::lock_guard lock(mutex_);
  if (worker_started_.load() || stopping_) return;
  worker_running_ = true;
  worker_ = new std::thread(&BatchProcessor::run, this);
  worker_started_.store(true, std::memory_order_release);
}

void BatchProcessor::request_flush() {
  std::lock_guard lock(mutex_);
  flush_target_ = ring_.enqueued();
  wake_.notify_one();
}

bool BatchProcessor::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = ring_.enqueued();
  flush_target_ = std::max(flush_target_, target);
  auto done = [&] { return finished_ >= target || !worker_running_; };
  if (!done()) {
    wake_.notify_one();
    progress_.wait_for(lock, timeout, done);
  }
  return finished_ >= target;
}

void BatchProcessor::begin_shutdown(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  begin_shutdown_locked(timeout);
}

void BatchProcessor::begin_shutdown_locked(std::chrono::milliseconds timeout) {
  if (!stopping_) {
    stopping_ = true;
    accepting_.store(false);
    stop_timeout_ = timeout;
    stop_deadline_ = std::chrono::steady_clock::now() + timeout;
    // A send under way waits no more back-off and gives up at the deadline.
    transport_->end_by(stop_deadline_);
    if (metrics_) metrics_->end_by(stop_deadline_);
  }
  wake_.notify_one();
}

void BatchProcessor::shutdown(std::chrono::milliseconds timeout, bool threads_gone) {
  std::thread* worker = nullptr;
  ReportLines lines;
  {
    // A thread that Windows stopped at the process's end may hold the lock
    // for ever: then there is nothing to be done, and nothing to be said.
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!threads_gone) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return;
    }
    begin_shutdown_locked(timeout);
    if (!threads_gone) {
      progress_.wait_until(lock, stop_deadline_, [&] { return !worker_running_; });
      // Encoding is short and touches only memory; once it ends, no more.
      progress_.wait(lock, [&] { return !encoding_; });
    }
    abandoned_ = true;
    lines = close_accounts_locked(threads_gone);
    // Still sending: the thread ends with the process, or when its request
    // is given up at the deadline.
    if (!worker_running_) {
      worker = worker_;
      worker_ = nullptr;
    }
  }
  for (const auto& [level, text] : lines) report_(level, text);
  if (worker != nullptr) {
    worker->join();
    delete worker;
  }
}

void BatchProcessor::note_hold_at_end(const std::optional<Hold>& hold) {
  if (stopping_ && !held_at_end_ && hold && hold->until > stop_deadline_) held_at_end_ = hold;
}

std::string BatchProcessor::cut_short_by(const SendResult& result) const {
  if (result.final_answer || result.attempts >= options_.max_attempts) return {};
  if (result.held) {
    return "the backend asked to wait " +
           duration_text(std::chrono::ceil<std::chrono::milliseconds>(
               result.held->until - std::chrono::steady_clock::now())) +
           " more, past the process's end (flush_timeout_ms " +
           std::to_string(stop_timeout_.count()) + ")";
  }
  if (stopping_) {
    return "the process ends (flush_timeout_ms " + std::to_string(stop_timeout_.count()) + ")";
  }
  return "the export's deadline came (export_timeout_ms " +
         std::to_string(options_.export_timeout.count()) + ")";
}

ReportLines BatchProcessor::close_accounts_locked(bool threads_gone) {
  if (accounting_.closed()) return {};
  std::string why;
  if (threads_gone) {
    why = "the process ended with the exporter stopped";
  } else if (held_at_end_) {
    why = "the backend asked to wait until " +
          duration_text(
              std::chrono::ceil<std::chrono::milliseconds>(held_at_end_->until - stop_deadline_)) +
          " after flush_timeout_ms " + std::to_string(stop_timeout_.count()) + " ran out (" +
          held_at_end_->why + "), and nothing is sent to it before then";
  } else if (failed_while_stopping_) {
    why = "the backend failed at the end, so nothing more was tried";
  } else {
    why = "flush_timeout_ms " + std::to_string(stop_timeout_.count()) + " ran out";
  }
  // Every span taken whose outcome is not counted yet was never sent: in
  // the batch under way, or still queued. One reading of the queue's count
  // keeps the two in step.
  const std::uint64_t taken = ring_.enqueued();
  const std::uint64_t unsent = taken - accounted_;
  const std::uint64_t in_flight = std::min<std::uint64_t>(in_flight_, unsent);
  ReportLines lines = accounting_.close(taken, unsent - in_flight, in_flight, why);
  if (metrics_) {
    // The metrics' last export comes after the spans', in what is left of
    // the end's time.
    const std::string metrics_why =
        threads_gone ? why
                     : "flush_timeout_ms " + std::to_string(stop_timeout_.count()) + " ran out";
    for (auto& line : metrics_->close(metrics_why, threads_gone)) lines.push_back(std::move(line));
  }
  return lines;
}

DeliveryCounts BatchProcessor::counts() const {
  std::lock_guard lock(mutex_);
  return accounting_.counts(ring_.enqueued());
}

void BatchProcessor::run() {
  // Room for what a batch needs, made before the first one. Its pages are
  // touched as the encoders write (a page fault every 4 KB): only as much
  // of it as requests use.
  std::size_t room = std::clamp(options_.max_export_batch_size * kBodyBytesPerSpan, kMinBodySize,
                                kMaxInitialBodySize);
  // A request ends soon after its byte limit: room for one more span and
  // the request's end.
  if (options_.max_export_batch_bytes != 0) {
    room = std::min(room, options_.max_export_batch_bytes + kMinBodySize);
  }
  for (std::string& body : bodies_) body.reserve(room);
  std::thread sender;
  try {
    sender = std::thread(&BatchProcessor::send_batches, this);
  } catch (const std::system_error&) {
    // No thread to be had: this one sends each batch itself.
  }
  std::unique_lock lock(mutex_);
  sender_running_ = sender.joinable();
  export_due_ = std::chrono::steady_clock::now() + options_.schedule_delay;
  worker_ready_ = true;
  progress_.notify_all();
  for (;;) {
    wait_for_work(lock);
    // At the end each batch waits for the answer to the one before: a
    // backend that fails then is not tried again.
    if (stopping_) {
      progress_.wait_until(lock, stop_deadline_, [&] { return sender_idle(); });
      note_hold_at_end(transport_->hold());
    }
    const auto now = std::chrono::steady_clock::now();
    if (end_reached(now)) break;
    // Spans claimed but still being written by their thread wait for the
    // next round.
    const std::size_t count = ring_.ready(options_.max_export_batch_size - open_.count);
    if (count > 0) add_to_batch(count, lock);
    if (open_.count > 0 && batch_due(now)) {
      hand_over(close_batch(lock), lock);
      export_due_ = std::chrono::steady_clock::now() + options_.schedule_delay;
    } else if (open_.count == 0) {
      if (stopping_ && count == 0) break;
      if (now >= export_due_) export_due_ = now + options_.schedule_delay;
    }
    if (metrics_ && !stopping_ && std::chrono::steady_clock::now() >= metrics_->due()) {
      export_metrics(lock, std::chrono::steady_clock::time_point::max());
    }
  }
  // A send under way ends within the end's deadline; a batch not yet sent
  // by then stays unsent, for the shutdown to count.
  sender_closing_ = true;
  send_wake_.notify_one();
  if (sender.joinable()) {
    lock.unlock();
    sender.join();
    lock.lock();
  }
  sender_running_ = false;
  apply_export_timings();
  // What the spans measured goes once more, within what is left of the
  // end's time.
  if (metrics_ && !abandoned_ && std::chrono::steady_clock::now() < stop_deadline_) {
    export_metrics(lock, stop_deadline_);
  }
  // What is still queued stays there, for the shutdown to count.
  worker_running_ = false;
  progress_.notify_all();
}

void BatchProcessor::apply_export_timings() {
  if (metrics_) {
    const SpanExporterName exporter{transport_->component_type(), transport_->server()};
    for (const ExportTiming& timing : export_timings_) {
      metrics_->record_export(exporter, timing.took, timing.outcome);
    }
  }
  export_timings_.clear();
}

void BatchProcessor::export_metrics(std::unique_lock<std::mutex>& lock,
                                    std::chrono::steady_clock::time_point latest) {
  apply_export_timings();
  const DeliveryCounts counts = accounting_.counts(ring_.enqueued());
  HealthReading health;
  health.received = counts.handed_over;
  health.delivered = counts.delivered + counts.rejected_by_backend;
  health.rejected = counts.rejected_by_backend;
  health.processed = health.delivered + counts.lost_in_export;
  health.dropped_queue_full = counts.dropped_queue_full;
  health.left_out_invalid = counts.left_out_invalid;
  health.queue_size = ring_.size();
  health.queue_capacity = options_.max_queue_size;
  health.exporter = {transport_->component_type(), transport_->server()};
  lock.unlock();
  if (latest == std::chrono::steady_clock::time_point::max()) {
    metrics_->export_now(latest, services_.process(), health);
  } else {
    metrics_->export_at_end(latest, services_.process(), health);
  }
  lock.lock();
}

bool BatchProcessor::batch_due(std::chrono::steady_clock::time_point now) const {
  return open_.count == options_.max_export_batch_size || open_.full || stopping_ ||
         flush_wants_batch() || options_.schedule_delay.count() == 0 || now >= export_due_;
}

void BatchProcessor::wait_for_work(std::unique_lock<std::mutex>& lock) {
  const auto metrics_due =
      metrics_ ? metrics_->due() : std::chrono::steady_clock::time_point::max();
  if (options_.schedule_delay.count() == 0) {
    // Each span published wakes it, so ready spans are never left waiting.
    auto ready = [&] { return stopping_ || flush_pending() || ring_.ready(1) > 0; };
    if (metrics_) {
      wake_.wait_until(lock, metrics_due, ready);
    } else {
      wake_.wait(lock, ready);
    }
    return;
  }
  // Spans are taken into the batch a step at a time as they come, so that
  // the queue holds few, or as many as fill the batch.
  const std::size_t enough =
      std::min<std::size_t>(wake_every_, options_.max_export_batch_size - open_.count);
  wake_.wait_until(lock, std::min(export_due_, metrics_due), [&] {
    return stopping_ || flush_pending() || flush_wants_batch() || ring_.size() >= enough;
  });
}

void BatchProcessor::add_to_batch(std::size_t count, std::unique_lock<std::mutex>& lock) {
  encoding_ = true;
  std::string* begun = nullptr;  // the body of a batch opened here
  if (open_.count == 0) {
    open_.first = ring_.consumed();
    begun = &bodies_[next_body_];
    next_body_ = 1 - next_body_;
  }
  lock.unlock();
  // Each slot is free again as soon as its span is encoded, a few at a
  // time: the application's threads have the room back while the rest of
  // the batch is written, and sending may take long.
  constexpr std::size_t kReleaseEvery = 32;
  if (begun != nullptr) encoder_->begin(services_.process(), *begun);
  std::size_t done = 0;
  bool full = false;
  while (done < count && !full) {
    const std::size_t chunk = std::min(kReleaseEvery, count - done);
    std::size_t taken = 0;
    while (taken < chunk && !full) {
      const SpanData& span = ring_.front(taken++);
      if (!encoder_->add(span)) {
        ++open_.left_out;
      } else if (metrics_) {
        const SpanDetails& details = encoder_->details();
        metrics_->measure(span, details, services_.resource_for(details.owner()));
      }
      full = request_full();
    }
    ring_.release(taken);
    done += taken;
  }
  lock.lock();
  open_.count += done;
  open_.full = full;
  encoding_ = false;
  progress_.notify_all();
}

BatchProcessor::EncodedBatch BatchProcessor::close_batch(std::unique_lock<std::mutex>& lock) {
  encoding_ = true;
  lock.unlock();
  const EncodedBatch batch{encoder_->finish(), open_.count, open_.count - open_.left_out};
  ReportLines lines;
  lock.lock();
  encoding_ = false;
  if (!accounting_.closed()) accounting_.on_left_out(open_.left_out, lines);
  accounted_ += open_.left_out;
  in_flight_ += batch.sent;
  open_ = {};
  progress_.notify_all();
  lock.unlock();
  for (const auto& [level, text] : lines) report_(level, text);
  lock.lock();
  return batch;
}

void BatchProcessor::hand_over(const EncodedBatch& batch, std::unique_lock<std::mutex>& lock) {
  if (!sender_running_) {
    send_batch(batch, lock);
    return;
  }
  // The sender may hold the other body only: the next batch is encoded
  // into it once this one is taken and the one before answered.
  progress_.wait(lock, [&] { return sender_idle(); });
  apply_export_timings();
  pending_ = batch;
  send_wake_.notify_one();
}

void BatchProcessor::send_batches() {
  std::unique_lock lock(mutex_);
  for (;;) {
    send_wake_.wait(lock, [&] { return pending_.has_value() || sender_closing_; });
    if (!pending_) return;
    const EncodedBatch batch = *pending_;
    pending_.reset();
    // Handed over as the end's time ran out, or after it was given up:
    // not sent, and counted by the shutdown as never sent.
    if (end_reached(std::chrono::steady_clock::now())) {
      in_flight_ -= batch.sent;  // never sent: as if still queued
    } else {
      sending_ = true;
      send_batch(batch, lock);
      sending_ = false;
    }
    progress_.notify_all();
  }
}

void BatchProcessor::send_batch(const EncodedBatch& batch, std::unique_lock<std::mutex>& lock) {
  SendResult result;
  std::chrono::steady_clock::duration took{};
  if (batch.sent > 0) {
    const auto start = std::chrono::steady_clock::now();
    // An export timeout of 0 sets no deadline of its own.
    auto deadline = options_.export_timeout.count() == 0
                        ? std::chrono::steady_clock::time_point::max()
                        : start + options_.export_timeout;
    if (stopping_) deadline = std::min(deadline, stop_deadline_);
    lock.unlock();
    result = transport_->send(batch.body, deadline);
    took = std::chrono::steady_clock::now() - start;
    lock.lock();
    note_hold_at_end(result.held);
    if (result.held && result.attempts == 0 && stopping_) {
      // Not sent, as the backend's time comes after the end: counted by
      // the shutdown with what is still queued.
      in_flight_ -= batch.sent;
      progress_.notify_all();
      return;
    }
  }
  ExportOutcome outcome{result.delivered, 0, 0, result.last};
  if (result.delivered) {
    outcome.rejected = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(result.rejected, 0, static_cast<std::int64_t>(batch.sent)));
  }
  ReportLines lines;
  // Once the shutdown has said what became of every span, a late answer
  // changes no count.
  if (batch.sent > 0 && !accounting_.closed()) {
    if (result.delivered) {
      accounting_.on_delivered(batch.sent, outcome.rejected, result.warning, lines);
    } else {
      outcome.lost = batch.sent;
      accounting_.on_failed(
          batch.sent,
          {result.attempts, options_.max_attempts, result.problem, cut_short_by(result)}, lines);
    }
  }
  // Counted with the accounts, under the same lock: the lost spans the
  // metrics count are the accounts' own.
  if (batch.sent > 0 && metrics_) export_timings_.push_back({took, outcome});
  if (batch.sent > 0 && !result.delivered && stopping_) failed_while_stopping_ = true;
  accounted_ += batch.sent;
  in_flight_ -= batch.sent;
  lock.unlock();
  for (const auto& [level, text] : lines) report_(level, text);
  // A flush returns once its spans are counted and what they caused is said.
  lock.lock();
  finished_ += batch.count;
  progress_.notify_all();
}

void BatchProcessor::before_fork() { mutex_.lock(); }

void BatchProcessor::after_fork_in_parent() { mutex_.unlock(); }

void BatchProcessor::after_fork_in_child(Resource resource) {
  // Only the forking thread exists in the child: the exporter thread and
  // any waiter are gone, so the waiting state starts afresh.
  services_.reset(std::move(resource));
  new (&wake_) std::condition_variable();
  new (&progress_) std::condition_variable();
  ring_.reset();
  worker_ = nullptr;
  worker_started_.store(false);
  worker_running_ = false;
  worker_ready_ = false;
  stopping_ = false;
  accepting_.store(true);
  encoding_ = false;
  abandoned_ = false;
  failed_while_stopping_ = false;
  held_at_end_.reset();
  flush_target_ = 0;
  finished_ = 0;
  in_flight_ = 0;
  accounted_ = 0;
  new (&send_wake_) std::condition_variable();
  pending_.reset();
  sending_ = false;
  sender_closing_ = false;
  sender_running_ = false;
  export_timings_.clear();
  next_body_ = 0;
  open_ = {};
  accounting_.reset();
  if (metrics_) metrics_->forget_after_fork();
  mutex_.unlock();
}

}  // namespace halyard
