// One application thread putting and getting traced messages as fast as it
// can, through the built exit and the real agent: how many of the spans it
// produces reach the backend (a file, or a loopback OTLP receiver), and how
// many the agent had to drop, and the process's peak memory.
//
//   throughput [messages] [file|otlp|untraced] [messages per second, 0: no limit]
//
// "untraced" runs the same loop without the exit: the baseline of the
// memory that tracing adds. THROUGHPUT_SMAPS=<file> writes the process's
// mappings at the end (/proc/self/smaps): where that memory is.
#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "counting_receiver.h"
#include "installed_exit.h"
#include "message_handles.h"
#include "mq_app.h"
#include "queue_manager.h"
#include "test_paths.h"

namespace {

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Where the memory is, mapping by mapping, when THROUGHPUT_SMAPS names a
// file.
void write_mappings() {
  if (const char* smaps = std::getenv("THROUGHPUT_SMAPS")) {
    std::ofstream(smaps) << std::ifstream("/proc/self/smaps").rdbuf();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::string backend = argc > 2 ? argv[2] : "file";
  const double rate = argc > 3 ? std::atof(argv[3]) : 0.0;

  const auto dir = testsupport::make_temp_directory("corvane-throughput-");
  setenv("MERIDOX_IBMMQ_TRACE_DIR", dir.c_str(), 1);
  // One span file however many spans, so that every span written can be
  // counted (a renamed file is replaced by the next one to fill up).
  // THROUGHPUT_ROTATE keeps halyard's own limit, to see what rotating costs.
  const auto config = dir / "halyard.yaml";
  if (std::getenv("THROUGHPUT_ROTATE") == nullptr) {
    std::ofstream(config) << "export:\n  file_max_bytes: 1099511627776\n";
    setenv("HALYARD_CONFIG", config.c_str(), 1);
  }
  std::unique_ptr<bench::CountingReceiver> receiver;
  if (backend == "otlp") {
    receiver = std::make_unique<bench::CountingReceiver>();
    setenv("OTEL_EXPORTER_OTLP_ENDPOINT", receiver->endpoint().c_str(), 1);
  } else {
    unsetenv("OTEL_EXPORTER_OTLP_ENDPOINT");
  }
  mqsim::MessageHandles::instance().record_calls(false);
  testsupport::InstalledExit installed(testsupport::kHalyardPath);
  mqsim::QueueManager qmgr("QM1");
  const bool traced = backend != "untraced";
  if (traced) qmgr.add_api_exit({"corvane", installed.module_path(), "EntryPoint", ""});
  qmgr.define_queue("APP.Q");

  auto connection = qmgr.connect();
  testsupport::MqApp app(*connection);
  const MQHOBJ q = app.open_queue("APP.Q");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < messages; ++i) {
    if (rate > 0) {
      std::this_thread::sleep_until(start + std::chrono::duration<double>(i / rate));
    }
    app.put(q, "order 42: 3 x widget");
    app.get(q);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  connection->disconnect();
  if (!traced) {
    std::printf("untraced: %d messages in %.2f s (%.0f messages/s), peak RSS %ld KB\n", messages,
                seconds, messages / seconds, peak_rss_kb());
    write_mappings();
    std::filesystem::remove_all(dir);
    return 0;
  }

  void* agent = dlopen(installed.agent_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto* flush_wait = reinterpret_cast<int (*)(int)>(dlsym(agent, "halyard_flush_wait"));
  flush_wait(60000);
  // Before the span file is read back here: the test's own reading is not
  // tracing's memory.
  const long peak_rss = peak_rss_kb();

  std::size_t exported = 0;
  if (receiver) {
    exported = receiver->spans();
  } else {
    // The span file, and the one it was renamed to when it grew full.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.path().filename().string().starts_with("halyard-spans-")) continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) exported += bench::spans_in_json(line);
    }
  }
  const std::size_t produced = 2 * static_cast<std::size_t>(messages);
  std::printf(
      "backend %s: %d messages in %.2f s (%.0f messages/s), %zu spans produced, %zu "
      "exported, %zu dropped (%.1f %% kept), peak RSS %ld KB\n",
      backend.c_str(), messages, seconds, messages / seconds, produced, exported,
      produced - exported, 100.0 * static_cast<double>(exported) / static_cast<double>(produced),
      peak_rss);
  if (std::getenv("THROUGHPUT_SHOW_LOG") != nullptr) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ".log") {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) std::printf("%s\n", line.c_str());
      }
    }
  }
  write_mappings();
  if (std::getenv("THROUGHPUT_KEEP_FILES") == nullptr) {
    std::filesystem::remove_all(dir);
  } else {
    std::printf("files kept in %s\n", dir.c_str());
  }
  return exported == produced ? 0 : 1;
}
