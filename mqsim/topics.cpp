#include "topics.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

namespace mqsim {

namespace fs = std::filesystem;

namespace {

bool topic_matches(const std::string& subscribed, const std::string& published) {
  if (!subscribed.empty() && subscribed.back() == '#') {
    const std::string prefix = subscribed.substr(0, subscribed.size() - 1);
    return published.compare(0, prefix.size(), prefix) == 0;
  }
  return subscribed == published;
}

}  // namespace

TopicSpace::TopicSpace(std::optional<fs::path> data_directory)
    : directory_(std::move(data_directory)) {
  if (directory_) fs::create_directories(*directory_ / "subscriptions");
}

void TopicSpace::define_topic_object(const std::string& name, const std::string& topic) {
  std::lock_guard lock(mutex_);
  objects_[name] = topic;
}

std::optional<std::string> TopicSpace::topic_of_object(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = objects_.find(name);
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

Subscription TopicSpace::subscribe(const std::string& topic, const std::string& queue) {
  static std::atomic<unsigned> counter{0};
  Subscription subscription{std::to_string(getpid()) + "-" + std::to_string(counter++), topic,
                            queue};
  if (directory_) {
    const fs::path file = *directory_ / "subscriptions" / subscription.id;
    const fs::path temporary = file.string() + ".tmp";
    {
      std::ofstream out(temporary);
      out << topic << '\n' << queue << '\n';
    }
    fs::rename(temporary, file);
  } else {
    std::lock_guard lock(mutex_);
    subscriptions_[subscription.id] = subscription;
  }
  return subscription;
}

void TopicSpace::unsubscribe(const std::string& id) {
  if (directory_) {
    std::error_code ignored;
    fs::remove(*directory_ / "subscriptions" / id, ignored);
  } else {
    std::lock_guard lock(mutex_);
    subscriptions_.erase(id);
  }
}

std::vector<Subscription> TopicSpace::all() const {
  if (!directory_) {
    std::lock_guard lock(mutex_);
    std::vector<Subscription> found;
    for (const auto& [id, subscription] : subscriptions_) found.push_back(subscription);
    return found;
  }
  std::vector<Subscription> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(*directory_ / "subscriptions", error)) {
    if (entry.path().extension() == ".tmp") continue;
    std::ifstream in(entry.path());
    Subscription subscription{entry.path().filename().string(), {}, {}};
    if (std::getline(in, subscription.topic) && std::getline(in, subscription.queue)) {
      found.push_back(subscription);
    }
  }
  return found;
}

std::vector<Subscription> TopicSpace::matching(const std::string& topic) const {
  std::vector<Subscription> found;
  for (const auto& subscription : all()) {
    if (topic_matches(subscription.topic, topic)) found.push_back(subscription);
  }
  return found;
}

}  // namespace mqsim
