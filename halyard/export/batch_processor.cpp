#include "export/batch_processor.h"

#include <algorithm>

#include "log/agent_log.h"

namespace halyard {

BatchProcessor::BatchProcessor(const ExportOptions& options, Resource resource,
                               std::unique_ptr<Transport> transport, Report report)
    : options_(options),
      resource_(std::move(resource)),
      transport_(std::move(transport)),
      report_(std::move(report)),
      ring_(options.max_queue_size),
      encoder_(make_encoder(transport_->encoding(), options.receive_span_kind)) {
  // The exporter is ready before the first span comes: a burst at start
  // would otherwise fill the queue while it gets going.
  start_worker();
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
    const std::uint64_t dropped = dropped_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!queue_full_episode_.exchange(true)) {
      delivered_since_full_.store(false);
      dropped_at_episode_start_.store(dropped - 1);
      report_(kWarn, "span queue is full (" + std::to_string(options_.max_queue_size) +
                         " spans); new spans are dropped until the exporter catches up");
    }
    return false;
  }
  if (queue_full_episode_.load(std::memory_order_relaxed) &&
      delivered_since_full_.load(std::memory_order_relaxed) && queue_full_episode_.exchange(false)) {
    report_(kInfo, "span queue takes spans again; " +
                       std::to_string(dropped_.load() - dropped_at_episode_start_.load()) +
                       " spans were dropped while it was full");
  }
  if (!worker_started_.load(std::memory_order_acquire)) start_worker();
  // A full batch wakes the exporter; smaller ones wait for the schedule.
  // Each position is one thread's: exactly one wakes it per batch.
  if ((*position + 1) % options_.max_export_batch_size == 0) {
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
    stop_deadline_ = std::chrono::steady_clock::now() + timeout;
  }
  wake_.notify_one();
}

void BatchProcessor::shutdown(std::chrono::milliseconds timeout, bool threads_gone) {
  std::thread* worker = nullptr;
  std::vector<std::pair<int, std::string>> losses;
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
    losses = close_loss_episodes_locked();
    // Still sending: the thread ends with the process.
    if (!worker_running_) {
      worker = worker_;
      worker_ = nullptr;
    }
  }
  for (const auto& [level, text] : losses) report_(level, text);
  if (worker != nullptr) {
    worker->join();
    delete worker;
  }
}

void BatchProcessor::note_partial_success_locked(std::uint64_t rejected, std::size_t sent,
                                                 const std::string& warning,
                                                 std::vector<std::pair<int, std::string>>& lines) {
  // The backend took the request but not all of it, or warned: said when
  // it starts, with the backend's words, and when a request is taken whole
  // again, with the count of the episode.
  if (rejected > 0 || !warning.empty()) {
    if (!partial_episode_) {
      partial_episode_ = true;
      rejected_at_episode_start_ = rejected_ - rejected;
      std::string line = rejected > 0 ? "export to " + transport_->describe() +
                                            ": the backend rejected " + std::to_string(rejected) +
                                            " of " + std::to_string(sent) + " spans"
                                      : "export to " + transport_->describe() +
                                            ": the backend took every span but warned";
      if (!warning.empty()) line += " (" + warning + ")";
      lines.emplace_back(kWarn, line + "; said again when it takes every span");
    }
    return;
  }
  if (partial_episode_) {
    partial_episode_ = false;
    lines.emplace_back(kInfo, "export to " + transport_->describe() +
                                  ": the backend takes every span again; " +
                                  std::to_string(rejected_ - rejected_at_episode_start_) +
                                  " spans were rejected meanwhile");
  }
}

std::vector<std::pair<int, std::string>> BatchProcessor::close_loss_episodes_locked() {
  // Every episode of loss gets its count, also one still open at the end;
  // the first shutdown says it.
  std::vector<std::pair<int, std::string>> lines;
  if (losses_closed_) return lines;
  losses_closed_ = true;
  // What the exporter could not send before the deadline: counted by the
  // thread when it ended, still queued when it did not.
  const std::uint64_t unsent = worker_running_ ? ring_.size() : lost_at_shutdown_;
  if (queue_full_episode_.exchange(false)) {
    lines.emplace_back(kWarn, "span queue was still full at shutdown; " +
                                  std::to_string(dropped_.load() -
                                                 dropped_at_episode_start_.load()) +
                                  " spans were dropped while it was full");
  }
  if (export_failing_) {
    export_failing_ = false;
    lines.emplace_back(kError, "export to " + transport_->describe() +
                                   " still failed at shutdown; " +
                                   std::to_string(lost_in_export_ - lost_at_episode_start_ -
                                                  (worker_running_ ? 0 : lost_at_shutdown_)) +
                                   " spans were lost while it failed");
  }
  if (partial_episode_) {
    partial_episode_ = false;
    lines.emplace_back(kWarn, "export to " + transport_->describe() +
                                  ": the backend still rejected spans at shutdown; " +
                                  std::to_string(rejected_ - rejected_at_episode_start_) +
                                  " spans were rejected meanwhile");
  }
  if (unsent > 0) {
    lines.emplace_back(kError, std::to_string(unsent) +
                                   " spans could not be exported before shutdown and were lost");
  }
  return lines;
}

ProcessorStats BatchProcessor::stats() const {
  std::lock_guard lock(mutex_);
  ProcessorStats stats;
  stats.submitted = ring_.enqueued();
  stats.exported = exported_;
  stats.dropped_queue_full = dropped_.load();
  stats.lost_in_export = lost_in_export_;
  stats.rejected_by_backend = rejected_;
  stats.left_out_invalid = left_out_invalid_;
  return stats;
}

void BatchProcessor::run() {
  // Room for what a batch needs, made before the first one. Its pages are
  // touched as the encoders write (a fault every 4 KB, 10 us each on a
  // virtual machine): only as much of it as requests use.
  body_.reserve(std::clamp(options_.max_export_batch_size * kBodyBytesPerSpan, kMinBodySize,
                           kMaxInitialBodySize));
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, options_.schedule_delay, [&] {
      return stopping_ || flush_pending() || ring_.size() >= options_.max_export_batch_size;
    });
    const auto now = std::chrono::steady_clock::now();
    if (stopping_ && (now >= stop_deadline_ || abandoned_)) break;
    // Spans claimed but still being written by their thread wait for the
    // next round.
    const std::size_t count = ring_.ready(options_.max_export_batch_size);
    if (count == 0) {
      if (stopping_) break;
      continue;
    }
    auto deadline = now + options_.export_timeout;
    if (stopping_) deadline = std::min(deadline, stop_deadline_);
    export_batch(count, lock, deadline);
  }
  // Whatever could not be exported in time is lost.
  const std::uint64_t left = ring_.size();
  lost_in_export_ += left;
  lost_at_shutdown_ += left;
  finished_ += left;
  worker_running_ = false;
  progress_.notify_all();
}

void BatchProcessor::export_batch(std::size_t count, std::unique_lock<std::mutex>& lock,
                                  std::chrono::steady_clock::time_point deadline) {
  encoding_ = true;
  lock.unlock();
  // Each slot is free again as soon as its span is encoded, a few at a
  // time: the application's threads have the room back while the rest of
  // the batch is written, and sending may take long.
  constexpr std::size_t kReleaseEvery = 32;
  std::size_t left_out = 0;
  encoder_->begin(resource_, body_);
  for (std::size_t done = 0; done < count;) {
    const std::size_t chunk = std::min(kReleaseEvery, count - done);
    for (std::size_t i = 0; i < chunk; ++i) {
      if (!encoder_->add(ring_.front(i))) ++left_out;
    }
    ring_.release(chunk);
    done += chunk;
  }
  const std::string_view body = encoder_->finish();
  lock.lock();
  encoding_ = false;
  progress_.notify_all();
  lock.unlock();

  const std::size_t sent = count - left_out;
  SendResult result;
  result.delivered = true;
  if (sent > 0) result = transport_->send(body, deadline);
  std::vector<std::pair<int, std::string>> lines;
  lock.lock();
  left_out_invalid_ += left_out;
  if (result.delivered) {
    const auto rejected = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(result.rejected, 0, static_cast<std::int64_t>(sent)));
    exported_ += sent - rejected;
    rejected_ += rejected;
    delivered_since_full_.store(true, std::memory_order_relaxed);
    if (export_failing_) {
      export_failing_ = false;
      lines.emplace_back(kInfo, "export to " + transport_->describe() + " works again; " +
                                    std::to_string(lost_in_export_ - lost_at_episode_start_) +
                                    " spans were lost while it failed");
    } else if (!delivered_once_) {
      lines.emplace_back(kInfo, "export to " + transport_->describe() + " works: the first " +
                                    std::to_string(sent - rejected) + " spans were delivered");
    }
    delivered_once_ = true;
    note_partial_success_locked(rejected, sent, result.warning, lines);
  } else {
    if (!export_failing_) {
      export_failing_ = true;
      lost_at_episode_start_ = lost_in_export_;
      lines.emplace_back(kError, "export to " + transport_->describe() + " failed after " +
                                     std::to_string(result.attempts) + " attempts (" +
                                     result.problem + "); spans are lost until it works again");
    }
    lost_in_export_ += sent;
  }
  lock.unlock();
  if (left_out > 0) {
    report_(kWarn, std::to_string(left_out) + " spans without a valid trace id were left out");
  }
  for (const auto& [level, text] : lines) report_(level, text);
  // A flush returns once its spans are counted and what they caused is said.
  lock.lock();
  finished_ += count;
  progress_.notify_all();
}

void BatchProcessor::before_fork() { mutex_.lock(); }

void BatchProcessor::after_fork_in_parent() { mutex_.unlock(); }

void BatchProcessor::after_fork_in_child(Resource resource) {
  // Only the forking thread exists in the child: the exporter thread and
  // any waiter are gone, so the waiting state starts afresh.
  resource_ = std::move(resource);
  new (&wake_) std::condition_variable();
  new (&progress_) std::condition_variable();
  ring_.reset();
  worker_ = nullptr;
  worker_started_.store(false);
  worker_running_ = false;
  stopping_ = false;
  accepting_.store(true);
  encoding_ = false;
  abandoned_ = false;
  flush_target_ = 0;
  finished_ = 0;
  exported_ = 0;
  lost_in_export_ = 0;
  rejected_ = 0;
  partial_episode_ = false;
  delivered_once_ = false;
  left_out_invalid_ = 0;
  dropped_.store(0);
  queue_full_episode_.store(false);
  export_failing_ = false;
  lost_at_shutdown_ = 0;
  losses_closed_ = false;
  mutex_.unlock();
}

}  // namespace halyard
