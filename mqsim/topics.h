// Topics and subscriptions of the stand-in queue manager. With a data
// directory, subscriptions are files in it, so that a publisher in one
// process reaches subscribers in another.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mqsim {

struct Subscription {
  std::string id;
  std::string topic;  // topic string; a trailing "#" matches every subtopic
  std::string queue;  // where publications go
};

class TopicSpace {
 public:
  explicit TopicSpace(std::optional<std::filesystem::path> data_directory);

  // An administered topic object and its topic string.
  void define_topic_object(const std::string& name, const std::string& topic);
  std::optional<std::string> topic_of_object(const std::string& name) const;

  Subscription subscribe(const std::string& topic, const std::string& queue);
  void unsubscribe(const std::string& id);
  // The subscriptions a publication on topic reaches.
  std::vector<Subscription> matching(const std::string& topic) const;

 private:
  std::vector<Subscription> all() const;

  std::optional<std::filesystem::path> directory_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> objects_;
  std::map<std::string, Subscription> subscriptions_;
};

}  // namespace mqsim
