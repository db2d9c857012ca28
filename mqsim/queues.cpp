#include "queues.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace mqsim {

namespace {

namespace fs = std::filesystem;

class MemoryQueue : public Queue {
 public:
  void put(const StoredMessage& message) override {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
    }
    arrived_.notify_all();
  }

  void reinstate(const StoredMessage& message) override {
    {
      std::lock_guard lock(mutex_);
      messages_.push_front(message);
    }
    arrived_.notify_all();
  }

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

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<StoredMessage> messages_;
};

// One file per message, named so that names sort in arrival order. A
// message becomes visible by rename and is taken by rename, both atomic, so
// that processes sharing the directory never take the same message twice.
class DirectoryQueue : public Queue {
 public:
  explicit DirectoryQueue(fs::path directory) : directory_(std::move(directory)) {
    fs::create_directories(directory_);
  }

  void put(const StoredMessage& message) override {
    write(message, std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count());
  }

  // Named as if it had arrived first: ahead of every message now there.
  void reinstate(const StoredMessage& message) override { write(message, 0); }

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

 private:
  void write(const StoredMessage& message, long long arrival) {
    static std::atomic<unsigned long> counter{0};
    char name[96];
    std::snprintf(name, sizeof name, "%020lld-%010d-%010lu", arrival, static_cast<int>(getpid()),
                  counter++);
    const fs::path temporary = directory_ / (std::string(".") + name + ".tmp");
    {
      std::ofstream out(temporary, std::ios::binary);
      const auto bytes = encode_message(message);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    fs::rename(temporary, directory_ / (std::string(name) + ".msg"));
  }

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
    return decode_message(bytes);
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
  {
    std::lock_guard lock(mutex_);
    const auto it = queues_.find(name);
    if (it != queues_.end()) return it->second;
  }
  // Another process may have defined it in the shared directory.
  if (directory_ && fs::exists(*directory_ / "queues" / file_name_of(name))) {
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
