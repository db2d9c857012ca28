// halyard's configuration file: any text gives options and problem lines,
// never a crash; it costs what the reader's bounds allow (nested aliases,
// patterns that make regcomp copy itself: see the corpus); no pattern the
// exit gets is beyond what a pattern may cost; a file that cannot be used
// traces nothing; and every line stays a line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_loader.h"
#include "patterns/pattern_bounds.h"

namespace {

// A line repeats at most 200 bytes of any text from outside; keys, fixed
// words and a few numbers come with it.
constexpr std::size_t kLongestLine = 2048;

void check_pattern(const std::optional<std::string>& pattern) {
  if (pattern && common::pattern_bounds_problem(*pattern) != nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/halyard-fuzz-config-" + std::to_string(getpid()) + ".yaml";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  const auto loaded = halyard::load_options(
      [](const char* name) -> const char* {
        return std::strcmp(name, "HALYARD_CONFIG") == 0 ? path.c_str() : nullptr;
      },
      "");
  const auto& o = loaded.options;
  if (o.exporting.max_export_batch_size > o.exporting.max_queue_size) __builtin_trap();
  for (const auto* pattern :
       {&o.exit.destinations_off, &o.exit.destinations_quiet, &o.exit.destinations_normal,
        &o.exit.destinations_debug, &o.exit.streaming_queues}) {
    check_pattern(*pattern);
  }
  if (!loaded.errors.empty()) {
    // Fails closed: every destination off.
    if (o.exit.default_trace_level != halyard::kTraceLevelOff || o.exit.destinations_off != ".*" ||
        o.exit.destinations_quiet || o.exit.destinations_normal || o.exit.destinations_debug) {
      __builtin_trap();
    }
  }
  for (const auto* lines : {&loaded.errors, &loaded.problems}) {
    for (const std::string& line : *lines) {
      if (line.size() > kLongestLine) __builtin_trap();
    }
  }
  return 0;
}
