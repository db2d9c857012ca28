// The queues of the stand-in queue manager. A queue lives in memory, or in
// a data directory so that several processes share it (a producer process
// and a consumer process see the same messages).
//
// Threading: every member may be called from any thread; a message is
// taken by exactly one getter, across processes too.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "message.h"
#include "mq/mq_constants.h"

namespace mqsim {

using MessageFilter = std::function<bool(const StoredMessage&)>;

// MSGDLVSQ: the order MQGET returns messages in.
enum class DeliverySequence {
  kPriority,  // higher MQMD.Priority first, first in first out within one
  kFifo,      // first in first out, every message as if of DEFPRTY
};

// STRMQOS: whether a message's put depends on its streamed copy's.
enum class StreamQuality {
  kBestEffort,     // BESTEF: a copy that cannot be put is dropped
  kMustDuplicate,  // MUSTDUP: then the original is not put either
};

// What MQ's DEFINE QLOCAL sets that the stand-in honours.
struct QueueAttributes {
  MQLONG property_control = MQPROP_COMPATIBILITY;  // PROPCTL
  // DEFTYPE: of a model queue, what its dynamic queues are; of a local
  // queue, how it came to be.
  MQLONG definition_type = MQQDT_PREDEFINED;
  DeliverySequence delivery_sequence = DeliverySequence::kPriority;  // MSGDLVSQ
  MQLONG default_priority = 0;  // DEFPRTY: for MQPRI_PRIORITY_AS_Q_DEF
  // PUT(DISABLED): puts fail with MQRC_PUT_INHIBITED.
  bool put_inhibited = false;
  // MAXDEPTH: a put that would take the queue past it fails with
  // MQRC_Q_FULL. Unset: no limit (MQ's own default is 5000).
  std::optional<std::size_t> max_depth = {};
  // STREAMQ: a local queue that gets a copy of every message put here;
  // empty for none. STRMQOS says what a copy that cannot be put does.
  std::string stream_queue = {};
  StreamQuality stream_quality = StreamQuality::kBestEffort;
  // DEFSOPT(EXCL): MQOO_INPUT_AS_Q_DEF opens for exclusive input; for
  // shared input otherwise, MQ's default outside z/OS.
  bool default_input_exclusive = false;
};

// How a handle holds a queue open for input: MQOO_INPUT_SHARED, or
// MQOO_INPUT_EXCLUSIVE, with which no other handle holds it for input.
enum class InputSharing { kShared, kExclusive };

// One handle's hold on a queue for input: given up when this is destroyed.
class InputClaim {
 public:
  virtual ~InputClaim() = default;
};

// Where a message that a backed-out unit of work got goes back. IBM says
// only that it is reinstated on the queue.
enum class Reinstatement {
  kInPlace,          // its own position: its priority, its first arrival
  kAheadOfPriority,  // ahead of every message of its priority
};

class Queue {
 public:
  virtual ~Queue() = default;
  // Stores the message in queue order, its position fixed now: its
  // priority (DEFPRTY for MQPRI_PRIORITY_AS_Q_DEF, and for every message
  // of a FIFO queue) and its arrival.
  void put(StoredMessage message);
  // A message a unit of work got and backed out, back as reinstatement says.
  void reinstate(StoredMessage message, Reinstatement reinstatement);
  // The first message in queue order that the filter accepts, removed when
  // remove is set. Waits up to wait_millis for one to arrive (-1: without
  // limit).
  virtual std::optional<StoredMessage> get(const MessageFilter& filter, long wait_millis,
                                           bool remove) = 0;
  virtual std::size_t depth() = 0;
  // A hold on the queue for input, or null when a hold of another handle
  // (in any process that shares the queue) conflicts: an exclusive hold
  // with any other, a shared one with an exclusive one.
  virtual std::unique_ptr<InputClaim> claim_input(InputSharing sharing) = 0;

  // Browse locks (MQGMO_LOCK) of this process: a locked message is for the
  // handle that holds the lock only. Any thread.
  void lock(const QueuePosition& position);
  void unlock(const QueuePosition& position);
  bool locked(const QueuePosition& position);

  // Set when the queue is defined, read by every call after.
  QueueAttributes attributes;

 protected:
  // Stores the message at the position it carries.
  virtual void insert(const StoredMessage& message) = 0;
  // An arrival after every arrival so far, and one before all of them.
  virtual long long next_arrival() = 0;
  virtual long long earliest_arrival() = 0;

 private:
  std::mutex lock_mutex_;
  std::set<std::pair<MQLONG, long long>> locks_;
};

// One handle's browse lock: held while this lives.
class MessageLock {
 public:
  MessageLock(std::shared_ptr<Queue> queue, QueuePosition position)
      : queue_(std::move(queue)), position_(position) {
    queue_->lock(position_);
  }
  ~MessageLock() { queue_->unlock(position_); }
  MessageLock(const MessageLock&) = delete;
  MessageLock& operator=(const MessageLock&) = delete;
  const QueuePosition& position() const { return position_; }

 private:
  std::shared_ptr<Queue> queue_;
  QueuePosition position_;
};

class QueueStore {
 public:
  // In memory without a directory; otherwise under data_directory/queues.
  explicit QueueStore(std::optional<std::filesystem::path> data_directory);

  // Defines the queue; redefining one keeps its messages and takes the new
  // attributes.
  void define(const std::string& name, const QueueAttributes& attributes = {});
  // The queue, or null when no queue of that name is defined.
  std::shared_ptr<Queue> find(const std::string& name);
  // A new queue for a managed subscription, named as MQ names them.
  std::string define_managed();
  // Deletes the queue and its messages; handles still open on it find it
  // gone.
  void remove(const std::string& name);

 private:
  std::optional<std::filesystem::path> directory_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Queue>> queues_;
};

}  // namespace mqsim
