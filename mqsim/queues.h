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
#include <string>

#include "message.h"
#include "mq/mq_constants.h"

namespace mqsim {

using MessageFilter = std::function<bool(const StoredMessage&)>;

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
  // PUT(DISABLED): puts fail with MQRC_PUT_INHIBITED.
  bool put_inhibited = false;
  // MAXDEPTH: a put that would take the queue past it fails with
  // MQRC_Q_FULL. Unset: no limit (MQ's own default is 5000).
  std::optional<std::size_t> max_depth = {};
  // STREAMQ: a local queue that gets a copy of every message put here;
  // empty for none. STRMQOS says what a copy that cannot be put does.
  std::string stream_queue = {};
  StreamQuality stream_quality = StreamQuality::kBestEffort;
};

class Queue {
 public:
  virtual ~Queue() = default;
  virtual void put(const StoredMessage& message) = 0;
  // A message a unit of work got and backed out: back where it was, ahead
  // of those that came after it.
  virtual void reinstate(const StoredMessage& message) = 0;
  // The first message the filter accepts, removed when remove is set.
  // Waits up to wait_millis for one to arrive (-1: without limit).
  virtual std::optional<StoredMessage> get(const MessageFilter& filter, long wait_millis,
                                           bool remove) = 0;
  virtual std::size_t depth() = 0;

  // Set when the queue is defined, read by every call after.
  QueueAttributes attributes;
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
