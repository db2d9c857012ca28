#include "exit/trace_directory.h"

#include "util/platform.h"

namespace corvane {

const char* trace_directory_path() {
  const char* configured = platform::environment("MERIDOX_IBMMQ_TRACE_DIR");
  return configured != nullptr ? configured : "/tmp/ibmmqtrace";
}

void prepare_trace_directory() {
#if !defined(_WIN32)  // the Windows exit keeps no trace directory
  platform::create_shared_directory(trace_directory_path());
#endif
}

}  // namespace corvane
