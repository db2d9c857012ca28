#include "export/batch_processor.h"

#include <algorithm>

#include "export/otlp_json.h"
#include "log/agent_log.h"

namespace halyard {

BatchProcessor::BatchProcessor(const ExportOptions& options, Resource resource,
                               std::unique_ptr<Transport> transport, Report report)
    : options_(options),
      resource_(std::move(resource)),
      transport_(std::move(transport)),
      report_(std::move(report)) {}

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

bool BatchProcessor::submit(SpanData span) {
  std::string message;
  bool accepted = true;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (queue_.size() >= options_.max_queue_size) {
      ++stats_.dropped_queue_full;
      accepted = false;
      if (!queue_full_episode_) {
        queue_full_episode_ = true;
        delivered_since_full_ = false;
        dropped_at_episode_start_ = stats_.dropped_queue_full - 1;
        message = "span queue is full (" + std::to_string(options_.max_queue_size) +
                  " spans); new spans are dropped until the exporter catches up";
      }
    } else {
      if (queue_full_episode_ && delivered_since_full_) {
        queue_full_episode_ = false;
        message = "span queue takes spans again; " +
                  std::to_string(stats_.dropped_queue_full - dropped_at_episode_start_) +
                  " spans were dropped while it was full";
      }
      queue_.push_back(std::move(span));
      ++stats_.submitted;
      if (worker_ == nullptr) {
        worker_running_ = true;
        worker_ = new std::thread(&BatchProcessor::run, this);
      }
      if (queue_.size() >= options_.max_export_batch_size) wake_.notify_one();
    }
  }
  if (!message.empty()) report_(accepted ? kInfo : kWarn, message);
  return accepted;
}

void BatchProcessor::request_flush() {
  std::lock_guard lock(mutex_);
  flush_target_ = stats_.submitted;
  if (!queue_.empty()) wake_.notify_one();
}

bool BatchProcessor::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = stats_.submitted;
  flush_target_ = target;
  auto done = [&] { return finished_ >= target || !worker_running_; };
  if (!done()) {
    wake_.notify_one();
    progress_.wait_for(lock, timeout, done);
  }
  return finished_ >= target;
}

void BatchProcessor::shutdown(std::chrono::milliseconds timeout) {
  std::thread* worker = nullptr;
  std::vector<std::pair<int, std::string>> losses;
  {
    std::unique_lock lock(mutex_);
    if (!stopping_) {
      stopping_ = true;
      stop_deadline_ = std::chrono::steady_clock::now() + timeout;
    }
    wake_.notify_one();
    progress_.wait_until(lock, stop_deadline_, [&] { return !worker_running_; });
    losses = close_loss_episodes_locked();
    // Still exporting: the thread ends with the process.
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

std::vector<std::pair<int, std::string>> BatchProcessor::close_loss_episodes_locked() {
  // Every episode of loss gets its count, also one still open at the end;
  // the first shutdown says it.
  std::vector<std::pair<int, std::string>> lines;
  if (losses_closed_) return lines;
  losses_closed_ = true;
  // What the exporter could not send before the deadline: counted by the
  // thread when it ended, still queued when it did not.
  const std::uint64_t unsent = worker_running_ ? queue_.size() : lost_at_shutdown_;
  if (queue_full_episode_) {
    queue_full_episode_ = false;
    lines.emplace_back(kWarn, "span queue was still full at shutdown; " +
                                  std::to_string(stats_.dropped_queue_full -
                                                 dropped_at_episode_start_) +
                                  " spans were dropped while it was full");
  }
  if (export_failing_) {
    export_failing_ = false;
    lines.emplace_back(kError, "export to " + transport_->describe() +
                                   " still failed at shutdown; " +
                                   std::to_string(stats_.lost_in_export - lost_at_episode_start_ -
                                                  (worker_running_ ? 0 : lost_at_shutdown_)) +
                                   " spans were lost while it failed");
  }
  if (unsent > 0) {
    lines.emplace_back(kError, std::to_string(unsent) +
                                   " spans could not be exported before shutdown and were lost");
  }
  return lines;
}

ProcessorStats BatchProcessor::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void BatchProcessor::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, options_.schedule_delay, [&] {
      return stopping_ || flush_pending() || queue_.size() >= options_.max_export_batch_size;
    });
    const auto now = std::chrono::steady_clock::now();
    if (queue_.empty() || (stopping_ && now >= stop_deadline_)) {
      if (stopping_) break;
      continue;
    }
    const std::size_t count = std::min(queue_.size(), options_.max_export_batch_size);
    std::vector<SpanData> batch(std::make_move_iterator(queue_.begin()),
                                std::make_move_iterator(queue_.begin() + static_cast<long>(count)));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(count));
    auto deadline = now + options_.export_timeout;
    if (stopping_) deadline = std::min(deadline, stop_deadline_);
    lock.unlock();
    export_batch(batch, deadline);
    lock.lock();
    finished_ += count;
    progress_.notify_all();
  }
  // Whatever could not be exported in time is lost.
  stats_.lost_in_export += queue_.size();
  lost_at_shutdown_ += queue_.size();
  finished_ += queue_.size();
  queue_.clear();
  worker_running_ = false;
  progress_.notify_all();
}

void BatchProcessor::export_batch(std::vector<SpanData>& batch,
                                  std::chrono::steady_clock::time_point deadline) {
  std::size_t left_out = 0;
  const std::string body = encode_traces(resource_, batch, &left_out);
  const std::size_t sent = batch.size() - left_out;
  const SendResult result = sent > 0 ? transport_->send(body, deadline) : SendResult{true, 0, {}};
  std::string message;
  int level = kInfo;
  {
    std::lock_guard lock(mutex_);
    stats_.left_out_invalid += left_out;
    if (result.delivered) {
      stats_.exported += sent;
      delivered_since_full_ = true;
      if (export_failing_) {
        export_failing_ = false;
        message = "export to " + transport_->describe() + " works again; " +
                  std::to_string(stats_.lost_in_export - lost_at_episode_start_) +
                  " spans were lost while it failed";
      }
    } else {
      if (!export_failing_) {
        export_failing_ = true;
        lost_at_episode_start_ = stats_.lost_in_export;
        level = kError;
        message = "export to " + transport_->describe() + " failed after " +
                  std::to_string(result.attempts) + " attempts (" + result.problem +
                  "); spans are lost until it works again";
      }
      stats_.lost_in_export += sent;
    }
  }
  if (left_out > 0) {
    report_(kWarn, std::to_string(left_out) + " spans without a valid trace id were left out");
  }
  if (!message.empty()) report_(level, message);
}

void BatchProcessor::before_fork() { mutex_.lock(); }

void BatchProcessor::after_fork_in_parent() { mutex_.unlock(); }

void BatchProcessor::after_fork_in_child() {
  // Only the forking thread exists in the child: the exporter thread and
  // any waiter are gone, so the waiting state starts afresh.
  new (&wake_) std::condition_variable();
  new (&progress_) std::condition_variable();
  queue_.clear();
  worker_ = nullptr;
  worker_running_ = false;
  stopping_ = false;
  flush_target_ = 0;
  stats_ = ProcessorStats{};
  finished_ = 0;
  lost_at_shutdown_ = 0;
  losses_closed_ = false;
  queue_full_episode_ = false;
  export_failing_ = false;
  mutex_.unlock();
}

}  // namespace halyard
