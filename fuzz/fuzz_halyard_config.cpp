// halyard's configuration file: any text gives options and problem lines,
// never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_loader.h"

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
  if (loaded.options.exporting.max_export_batch_size > loaded.options.exporting.max_queue_size) {
    __builtin_trap();
  }
  return 0;
}
