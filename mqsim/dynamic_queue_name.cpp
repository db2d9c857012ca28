#include "dynamic_queue_name.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace mqsim {

namespace {

constexpr std::size_t kLastAsteriskPosition = 33;  // 1-based, of the 48 a name has

// Sixteen hex digits from the time, the process and a counter: the width
// that an asterisk at position 33 leaves.
std::string unique_part() {
  static std::atomic<unsigned> counter{0};
  const auto now =
      static_cast<unsigned long long>(std::chrono::system_clock::now().time_since_epoch().count());
  const unsigned long long value =
      (now << 16) ^ (static_cast<unsigned long long>(getpid()) << 40) ^ counter++;
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", value);
  return text;
}

}  // namespace

std::optional<std::string> dynamic_queue_name(
    std::string_view requested, const std::function<bool(const std::string&)>& in_use) {
  if (requested.empty()) return std::nullopt;
  const auto asterisk = requested.find('*');
  if (asterisk == std::string_view::npos) return std::string(requested);
  if (asterisk != requested.size() - 1 || asterisk + 1 > kLastAsteriskPosition) {
    return std::nullopt;
  }
  const std::string prefix(requested.substr(0, asterisk));
  for (;;) {
    std::string name = prefix + unique_part();
    if (!in_use(name)) return name;
  }
}

}  // namespace mqsim
