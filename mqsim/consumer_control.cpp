// MQCTL: starting and stopping a connection's consumers, and the thread
// they run on.
#include "consumer_context.h"
#include "mqi_common.h"

namespace mqsim {

using namespace mqi;

bool Connection::run_consumers(bool until_none_left) {
  consumer_thread_ = std::this_thread::get_id();
  // MQCBCT_START_CALL: on MQOP_START or MQOP_START_WAIT, on the consumers'
  // thread, before any message.
  std::vector<Consumer> starting;
  for (const auto& [hobj, consumer] : consumers_) starting.push_back(consumer);
  for (const auto& consumer : starting) {
    if ((consumer.descriptor.Options & MQCBDO_START_CALL) != 0 && !stop_requested_.load()) {
      deliver(consumer, MQCBCT_START_CALL, nullptr);
    }
  }
  bool consumers_left = true;
  while (!stop_requested_.load()) {
    if (consumers_.empty()) {
      // MQOP_START_WAIT stops once no consumer is left; MQOP_START's
      // thread waits for MQOP_STOP.
      if (until_none_left) {
        consumers_left = false;
        break;
      }
      std::unique_lock lock(consumer_state_mutex_);
      consumers_stopped_.wait_for(lock, std::chrono::milliseconds(kDispatchWaitMillis),
                                  [&] { return stop_requested_.load(); });
      continue;
    }
    deliver_round(kDispatchWaitMillis);
  }
  // MQCBCT_STOP_CALL to the consumers still registered, once the messages
  // already read have been delivered.
  if (connected_) {
    std::vector<Consumer> stopping;
    for (const auto& [hobj, consumer] : consumers_) stopping.push_back(consumer);
    for (const auto& consumer : stopping) {
      if ((consumer.descriptor.Options & MQCBDO_STOP_CALL) != 0) {
        deliver(consumer, MQCBCT_STOP_CALL, nullptr);
      }
    }
  }
  {
    std::lock_guard lock(consumer_state_mutex_);
    consumer_thread_ = std::thread::id{};
    consumers_started_ = false;
    stop_requested_ = false;
  }
  consumers_stopped_.notify_all();
  return consumers_left;
}

void Connection::stop_consumers() {
  if (consumers_started_.load()) {
    {
      std::lock_guard lock(consumer_state_mutex_);
      stop_requested_ = true;
    }
    consumers_stopped_.notify_all();
    // From a consumer: the stop takes effect when it returns.
    if (consumer_thread_.load() == std::this_thread::get_id()) return;
    // From another thread: back once the stop calls are made.
    std::unique_lock lock(consumer_state_mutex_);
    consumers_stopped_.wait(lock, [&] { return !consumers_started_.load(); });
  }
  if (dispatcher_.joinable() && dispatcher_.get_id() != std::this_thread::get_id()) {
    dispatcher_.join();
  }
}

void Connection::MQCTL(MQLONG Operation, MQCTLO*, PMQLONG pCompCode, PMQLONG pReason) {
  const bool from_consumer =
      consumers_started_.load() && consumer_thread_.load() == std::this_thread::get_id();
  switch (Operation) {
    case MQOP_STOP: stop_consumers(); break;
    case MQOP_START:
      if (consumers_started_.load()) {
        if (!from_consumer) {
          return set_result(pCompCode, pReason, MQCC_FAILED, MQRC_HCONN_ASYNC_ACTIVE);
        }
        // From a consumer of this connection: only takes back a stop.
        stop_requested_ = false;
        break;
      }
      if (dispatcher_.joinable()) dispatcher_.join();  // ended by a consumer's stop
      consumers_started_ = true;
      stop_requested_ = false;
      // From now on the consumers run on a thread of MQ's, as messages
      // come, until MQOP_STOP; the application's thread goes on.
      dispatcher_ = std::thread([this] { run_consumers(false); });
      break;
    case MQOP_START_WAIT:
      if (in_consumer_function()) {
        return set_result(pCompCode, pReason, MQCC_FAILED, MQRC_ENVIRONMENT_ERROR);
      }
      if (consumers_started_.load()) {
        return set_result(pCompCode, pReason, MQCC_FAILED, MQRC_HCONN_ASYNC_ACTIVE);
      }
      if (consumers_.empty()) {
        return set_result(pCompCode, pReason, MQCC_FAILED, MQRC_NO_CALLBACKS_ACTIVE);
      }
      if (dispatcher_.joinable()) dispatcher_.join();
      consumers_started_ = true;
      stop_requested_ = false;
      // Back when a consumer (or another thread) stops the consumers, or
      // when none is left: IBM's implicit stop, a failure.
      if (!run_consumers(true)) {
        return set_result(pCompCode, pReason, MQCC_FAILED, MQRC_NO_CALLBACKS_ACTIVE);
      }
      break;
    default: return set_result(pCompCode, pReason, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  }
  set_result(pCompCode, pReason, MQCC_OK, MQRC_NONE);
}

}  // namespace mqsim
