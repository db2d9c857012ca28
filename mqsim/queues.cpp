#include "queues.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "process_lock.h"

namespace mqsim {

namespace fs = std::filesystem;

void Queue::put(StoredMessage message) {
  // MQPRI_PRIORITY_AS_Q_DEF takes the queue's DEFPRTY; a FIFO queue orders
  // every message as if it had DEFPRTY, the descriptor keeping its own.
  if (message.md.Priority == MQPRI_PRIORITY_AS_Q_DEF) {
    message.md.Priority = attributes.default_priority;
  }
  message.position.priority = attributes.delivery_sequence == DeliverySequence::kPriority
                                  ? message.md.Priority
                                  : attributes.default_priority;
  message.position.arrival = next_arrival();
  insert(message);
}

void Queue::reinstate(StoredMessage message, Reinstatement reinstatement) {
  if (reinstatement == Reinstatement::kAheadOfPriority) {
    message.position.arrival = earliest_arrival();
  }
  insert(message);
}

void Queue::lock(const QueuePosition& position) {
  std::lock_guard guard(lock_mutex_);
  locks_.emplace(position.priority, position.arrival);
}

void Queue::unlock(const QueuePosition& position) {
  std::lock_guard guard(lock_mutex_);
  locks_.erase({position.priority, position.arrival});
}

bool Queue::locked(const QueuePosition& position) {
  std::lock_guard guard(lock_mutex_);
  return locks_.count({position.priority, position.arrival}) != 0;
}

namespace {

class MemoryQueue : public Queue {
 public:
  std::optional<StoredMessage> get(const MessageFilter& filter, long wait_millis,
                                   bool remove) override {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(wait_millis < 0 ? 0 : wait_millis);
    for (;;) {
      for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if (!filter(*it)) continue;
        StoredMessage found = *it;
        if (remove) messages_.erase(it);
        return found;
      }
      if (wait_millis == 0) return std::nullopt;
      if (wait_millis < 0) {
        arrived_.wait(lock);
      } else if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout) {
        return std::nullopt;
      }
    }
  }

  std::size_t depth() override {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

  std::unique_ptr<InputClaim> claim_input(InputSharing sharing) override {
    std::lock_guard lock(holders_->mutex);
    if (holders_->exclusive || (sharing == InputSharing::kExclusive && holders_->shared > 0)) {
      return nullptr;
    }
    if (sharing == InputSharing::kExclusive) {
      holders_->exclusive = true;
    } else {
      ++holders_->shared;
    }
    return std::make_unique<Claim>(holders_, sharing);
  }

 protected:
  void insert(const StoredMessage& message) override {
    {
      std::lock_guard lock(mutex_);
      const auto at = std::upper_bound(messages_.begin(), messages_.end(), message,
                                       [](const StoredMessage& a, const StoredMessage& b) {
                                         return comes_before(a.position, b.position);
                                       });
      messages_.insert(at, message);
    }
    arrived_.notify_all();
  }
  long long next_arrival() override { return ++last_arrival_; }
  long long earliest_arrival() override { return --first_arrival_; }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<StoredMessage> messages_;  // in queue order
  std::atomic<long long> last_arrival_{0};
  std::atomic<long long> first_arrival_{0};

  // The handles that hold the queue for input; shared with their claims,
  // which may outlive the queue when it is deleted.
  struct InputHolders {
    std::mutex mutex;
    std::size_t shared = 0;
    bool exclusive = false;
  };
  class Claim : public InputClaim {
   public:
    Claim(std::shared_ptr<InputHolders> holders, InputSharing sharing)
        : holders_(std::move(holders)), sharing_(sharing) {}
    ~Claim() override {
      std::lock_guard lock(holders_->mutex);
      if (sharing_ == InputSharing::kExclusive) {
        holders_->exclusive = false;
      } else {
        --holders_->shared;
      }
    }

   private:
    std::shared_ptr<InputHolders> holders_;
    InputSharing sharing_;
  };
  std::shared_ptr<InputHolders> holders_ = std::make_shared<InputHolders>();
};

// One file per message, named so that names sort in queue order: the
// priority (inverted), then the arrival. A message becomes visible by
// rename and is taken by rename, both atomic, so that processes sharing
// the directory never take the same message twice.
class DirectoryQueue : public Queue {
 public:
  explicit DirectoryQueue(fs::path directory) : directory_(std::move(directory)) {
    fs::create_directories(directory_);
  }

  std::optional<StoredMessage> get(const MessageFilter& filter, long wait_millis,
                                   bool remove) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_millis);
    for (;;) {
      if (auto found = take_one(filter, remove)) return found;
      if (wait_millis == 0 || (wait_millis > 0 && std::chrono::steady_clock::now() >= deadline)) {
        return std::nullopt;
      }
      // Other processes put here: look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::size_t depth() override { return message_files().size(); }

  // Each hold is a file under .input, named by its process and kind; one
  // process at a time looks at them and adds its own, under a lock on the
  // directory's lock file. A hold of a process that has ended counts no
  // more.
  std::unique_ptr<InputClaim> claim_input(InputSharing sharing) override {
    const fs::path holds = directory_ / ".input";
    std::error_code error;
    fs::create_directories(holds, error);
    const FileLock lock(holds / ".lock");
    bool conflict = false;
    for (const auto& entry : fs::directory_iterator(holds, error)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      if (!process_alive(std::atol(name.c_str()))) {
        fs::remove(entry.path(), error);
        continue;
      }
      if (sharing == InputSharing::kExclusive || entry.path().extension() == ".exclusive") {
        conflict = true;
      }
    }
    if (conflict) return nullptr;
    static std::atomic<unsigned long> counter{0};
    const fs::path hold =
        holds / (std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(counter++) +
                 (sharing == InputSharing::kExclusive ? ".exclusive" : ".shared"));
    std::ofstream{hold};
    return std::make_unique<FileClaim>(hold);
  }

 protected:
  void insert(const StoredMessage& message) override {
    static std::atomic<unsigned long> counter{0};
    char name[112];
    std::snprintf(name, sizeof name, "%02d-%020lld-%010d-%010lu",
                  static_cast<int>(kTopPriority - message.position.priority),
                  message.position.arrival, static_cast<int>(getpid()), counter++);
    const fs::path temporary = directory_ / (std::string(".") + name + ".tmp");
    {
      std::ofstream out(temporary, std::ios::binary);
      const auto bytes = encode_message(message);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    // A queue another process deleted meanwhile takes nothing.
    std::error_code error;
    fs::rename(temporary, directory_ / (std::string(name) + ".msg"), error);
    if (error) fs::remove(temporary, error);
  }

  // Arrivals are wall-clock nanoseconds past an offset, so that processes
  // agree on the order; those before every arrival count down below it.
  long long next_arrival() override {
    static std::atomic<long long> last{0};
    const long long now = kArrivalOffset + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count();
    long long previous = last.load();
    long long arrival = 0;
    do {
      arrival = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, arrival));
    return arrival;
  }
  long long earliest_arrival() override {
    static std::atomic<long long> ahead{kArrivalOffset};
    return --ahead;
  }

 private:
  static constexpr MQLONG kTopPriority = 99;
  static constexpr long long kArrivalOffset = 1LL << 61;

  std::vector<fs::path> message_files() const {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory_, error)) {
      if (entry.path().extension() == ".msg") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  static std::optional<StoredMessage> read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    auto message = decode_message(bytes);
    if (!message) return std::nullopt;
    // The position is the file's name.
    int inverted = 0;
    long long arrival = 0;
    if (std::sscanf(file.filename().string().c_str(), "%2d-%20lld", &inverted, &arrival) != 2) {
      return std::nullopt;
    }
    message->position = QueuePosition{kTopPriority - inverted, arrival};
    return message;
  }

  std::optional<StoredMessage> take_one(const MessageFilter& filter, bool remove) {
    for (const auto& file : message_files()) {
      auto message = read(file);
      if (!message || !filter(*message)) continue;
      if (!remove) return message;
      const fs::path claimed =
          file.string() + ".claimed." + std::to_string(static_cast<long>(getpid()));
      std::error_code error;
      fs::rename(file, claimed, error);
      if (error) continue;  // another getter was first
      fs::remove(claimed, error);
      return message;
    }
    return std::nullopt;
  }

  class FileClaim : public InputClaim {
   public:
    explicit FileClaim(fs::path file) : file_(std::move(file)) {}
    ~FileClaim() override {
      std::error_code ignored;
      fs::remove(file_, ignored);
    }

   private:
    fs::path file_;
  };

  fs::path directory_;
};

// Queue names may hold '/' and '%', which file names cannot carry as such.
std::string file_name_of(const std::string& queue) {
  std::string name;
  for (char c : queue) {
    if (c == '/') {
      name += "%2F";
    } else if (c == '%') {
      name += "%25";
    } else {
      name += c;
    }
  }
  return name;
}

}  // namespace

QueueStore::QueueStore(std::optional<fs::path> data_directory)
    : directory_(std::move(data_directory)) {}

void QueueStore::define(const std::string& name, const QueueAttributes& attributes) {
  std::lock_guard lock(mutex_);
  auto& queue = queues_[name];
  if (queue == nullptr) {
    if (directory_) {
      queue = std::make_shared<DirectoryQueue>(*directory_ / "queues" / file_name_of(name));
    } else {
      queue = std::make_shared<MemoryQueue>();
    }
  }
  queue->attributes = attributes;
}

std::shared_ptr<Queue> QueueStore::find(const std::string& name) {
  // In a shared directory another process may have defined the queue, or
  // deleted it (a temporary dynamic queue whose creator ended).
  const bool in_directory = directory_ && fs::exists(*directory_ / "queues" / file_name_of(name));
  {
    std::lock_guard lock(mutex_);
    const auto it = queues_.find(name);
    if (it != queues_.end()) {
      if (!directory_ || in_directory) return it->second;
      queues_.erase(it);
      return nullptr;
    }
  }
  if (in_directory) {
    define(name);
    return find(name);
  }
  return nullptr;
}

void QueueStore::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  queues_.erase(name);
  if (directory_) {
    std::error_code error;
    fs::remove_all(*directory_ / "queues" / file_name_of(name), error);
  }
}

std::string QueueStore::define_managed() {
  static std::atomic<unsigned> counter{0};
  char name[49];
  std::snprintf(name, sizeof name, "SYSTEM.MANAGED.NDURABLE.%08X%08X",
                static_cast<unsigned>(getpid()), counter++);
  define(name);
  return name;
}

}  // namespace mqsim
