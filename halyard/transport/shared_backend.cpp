#include "transport/shared_backend.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "transport/server_address.h"

namespace halyard {

namespace {

// scheme://host:port of url, in lower case, the port the scheme's own when
// none is given; the user's name and password left out.
std::string backend_key(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  std::string scheme(scheme_end == std::string_view::npos ? "http" : url.substr(0, scheme_end));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const ServerAddress server = server_address_of(url);
  return scheme + "://" + server.address + ":" + std::to_string(server.port);
}

std::string times(int n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

}  // namespace

std::string duration_text(std::chrono::milliseconds duration) {
  const long long ms = std::max<long long>(duration.count(), 0);
  if (ms < 1000) return std::to_string(ms) + " ms";
  std::string text = std::to_string(ms / 1000);
  if (const long long fraction = ms % 1000; fraction != 0) {
    std::string digits = std::to_string(1000 + fraction).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text + " s";
}

std::shared_ptr<SharedBackend> SharedBackend::of(std::string_view url) {
  // Kept for the process's life (transports may be used by its exit
  // handlers); each entry lives as long as a transport holds it.
  static auto* registry =
      new std::pair<std::mutex, std::map<std::string, std::weak_ptr<SharedBackend>>>;
  std::lock_guard lock(registry->first);
  auto& backends = registry->second;
  std::erase_if(backends, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<SharedBackend>& entry = backends[backend_key(url)];
  std::shared_ptr<SharedBackend> backend = entry.lock();
  if (!backend) {
    backend = std::make_shared<SharedBackend>();
    entry = backend;
  }
  return backend;
}

std::string SharedBackend::asked_to_wait(const std::string& destination,
                                         std::chrono::milliseconds asked, const std::string& why) {
  const auto now = Clock::now();
  const auto granted = std::min(asked, kLongestWait);
  std::lock_guard lock(mutex_);
  if (const auto ticks = (now + granted).time_since_epoch().count(); ticks > until_.load()) {
    until_.store(ticks);
    why_ = why;
  }
  ++asks_;
  const std::string wait = duration_text(asked) + " (" + why + ")";
  const std::string cap = asked > kLongestWait
                              ? ", longer than halyard waits at a time: it waits " +
                                    duration_text(kLongestWait) + ", then asks again"
                              : "";
  if (!waiting_) {
    waiting_ = true;
    episode_began_ = now;
    last_said_ = now;
    asks_ = 1;
    return "export to " + destination + ": the backend asks to wait " + wait + cap +
           "; nothing is sent to it before then: spans wait in the queue (what a full queue "
           "drops is counted) and metrics wait too";
  }
  if (now - last_said_ < kSayAgainEvery) return {};
  last_said_ = now;
  return "export to " + destination + ": the backend still asks to wait, " + times(asks_) +
         " in the last " +
         duration_text(
             std::chrono::duration_cast<std::chrono::milliseconds>(now - episode_began_)) +
         "; this time " + wait + cap;
}

std::string SharedBackend::answered(const std::string& destination) {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  if (!waiting_) return {};
  waiting_ = false;
  return "export to " + destination + ": the backend no longer asks to wait; it asked " +
         times(asks_) + " in " +
         duration_text(std::chrono::duration_cast<std::chrono::milliseconds>(now - episode_began_));
}

std::optional<Hold> SharedBackend::hold() const {
  if (until_.load() <= Clock::now().time_since_epoch().count()) return std::nullopt;
  std::lock_guard lock(mutex_);
  const Clock::time_point until{Clock::duration(until_.load())};
  if (until <= Clock::now()) return std::nullopt;
  return Hold{until, why_};
}

bool SharedBackend::first_time(unsigned hint) {
  std::lock_guard lock(mutex_);
  const unsigned bit = 1u << hint;
  if ((hints_said_ & bit) != 0) return false;
  hints_said_ |= bit;
  return true;
}

}  // namespace halyard
