// What the application pays while the tracing backend misbehaves: the time
// of i_alloc_span (the agent's hand-off) and of a traced MQPUT while the
// OTLP backend hangs, next to an untraced put. Each benchmark also reports
// the worst single call it saw (max_us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "export/batch_processor.h"
#include "export/http_transport.h"
#include "closing_backend.h"
#include "installed_exit.h"
#include "message_handles.h"
#include "mq_app.h"
#include "otlp_receiver.h"
#include "queue_manager.h"
#include "test_paths.h"
#include "trace/ids.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times each iteration itself, to report the worst one.
class WorstCall {
 public:
  explicit WorstCall(benchmark::State& state) : state_(state) {}
  ~WorstCall() {
    state_.counters["max_us"] = benchmark::Counter(
        static_cast<double>(worst_.count()) / 1000.0, benchmark::Counter::kAvgThreads);
  }
  template <typename Call>
  void measure(Call&& call) {
    const auto start = Clock::now();
    call();
    worst_ = std::max(worst_, Clock::now() - start);
  }

 private:
  benchmark::State& state_;
  Clock::duration worst_{};
};

halyard::SpanData a_span() {
  halyard::SpanData span;
  span.name = "PUT APP.Q";
  span.kind = 3;
  span.trace_id = halyard::new_trace_id();
  span.span_id = halyard::new_span_id();
  span.tags = R"({"messaging.system":"ibmmq","messaging.destination.name":"APP.Q"})";
  return span;
}

// One processor for every benchmark thread, its backend stuck for good.
halyard::BatchProcessor& stuck_processor() {
  static testsupport::OtlpReceiver* backend = [] {
    auto* receiver = new testsupport::OtlpReceiver;
    receiver->script(std::vector<testsupport::ScriptedAnswer>(1000, {200, "", true}));
    return receiver;
  }();
  static halyard::BatchProcessor* processor = [] {
    halyard::ExportOptions options;
    options.traces_endpoint = backend->traces_url();
    options.schedule_delay = std::chrono::milliseconds(1);
    return new halyard::BatchProcessor(options, {},
                                       std::make_unique<halyard::HttpTransport>(options),
                                       [](int, const std::string&) {});
  }();
  return *processor;
}

void BM_SpanHandOffWhileBackendHangs(benchmark::State& state) {
  halyard::BatchProcessor& processor = stuck_processor();
  WorstCall worst(state);
  for (auto _ : state) {
    halyard::SpanData span = a_span();
    worst.measure([&] { benchmark::DoNotOptimize(processor.submit(std::move(span))); });
  }
}
BENCHMARK(BM_SpanHandOffWhileBackendHangs)->Threads(1)->Threads(4)->UseRealTime();

enum class Backend { kHealthy, kHanging, kRefusing, kRateLimiting, kClosing, kNone };

// An application putting through the built exit and agent, with a backend
// that behaves as asked.
struct PutFixture {
  std::filesystem::path trace_dir = testsupport::make_temp_directory("corvane-bench-");
  std::unique_ptr<testsupport::OtlpReceiver> receiver;
  std::unique_ptr<testsupport::ClosingBackend> closing;
  std::unique_ptr<testsupport::InstalledExit> installed;
  std::unique_ptr<mqsim::QueueManager> qmgr;

  explicit PutFixture(Backend backend) {
    setenv("MERIDOX_IBMMQ_TRACE_DIR", trace_dir.c_str(), 1);
    setenv("OTEL_BSP_SCHEDULE_DELAY", "10", 1);
    std::string endpoint;
    if (backend == Backend::kClosing) {
      closing = std::make_unique<testsupport::ClosingBackend>();
      endpoint = closing->endpoint();
    } else {
      receiver = std::make_unique<testsupport::OtlpReceiver>();
      const testsupport::ScriptedAnswer answer =
          backend == Backend::kHanging        ? testsupport::ScriptedAnswer{200, "", true}
          : backend == Backend::kRefusing     ? testsupport::ScriptedAnswer{400, "", false}
          : backend == Backend::kRateLimiting ? testsupport::ScriptedAnswer{429, "1", false}
                                              : testsupport::ScriptedAnswer{200, "", false};
      receiver->script(std::vector<testsupport::ScriptedAnswer>(100000, answer));
      endpoint = receiver->endpoint();
    }
    setenv("OTEL_EXPORTER_OTLP_ENDPOINT", endpoint.c_str(), 1);
    qmgr = std::make_unique<mqsim::QueueManager>("QM1");
    if (backend != Backend::kNone) {
      installed = std::make_unique<testsupport::InstalledExit>(testsupport::kHalyardPath);
      qmgr->add_api_exit({"corvane", installed->module_path(), "EntryPoint", ""});
    }
    qmgr->define_queue("APP.Q");
  }
  ~PutFixture() {
    if (receiver) receiver->release_hanging();
    std::filesystem::remove_all(trace_dir);
  }
};

void put_loop(benchmark::State& state, Backend backend) {
  // The stand-in's log of MQ calls is for tests; it is not MQ's cost.
  mqsim::MessageHandles::instance().record_calls(false);
  PutFixture fixture(backend);
  auto connection = fixture.qmgr->connect();
  testsupport::MqApp app(*connection);
  const MQHOBJ q = app.open_queue("APP.Q", MQOO_OUTPUT | MQOO_INPUT_AS_Q_DEF);
  WorstCall worst(state);
  int n = 0;
  for (auto _ : state) {
    worst.measure([&] { app.put(q, "payload"); });
    if (++n % 1000 == 0) {
      state.PauseTiming();
      while (app.get(q).outcome.comp_code == MQCC_OK) {
      }
      state.ResumeTiming();
    }
  }
}

void BM_UntracedPut(benchmark::State& state) { put_loop(state, Backend::kNone); }
void BM_TracedPut(benchmark::State& state) { put_loop(state, Backend::kHealthy); }
void BM_TracedPutWhileBackendHangs(benchmark::State& state) {
  put_loop(state, Backend::kHanging);
}
void BM_TracedPutWhileBackendRefuses(benchmark::State& state) {
  put_loop(state, Backend::kRefusing);
}
void BM_TracedPutWhileBackendRateLimits(benchmark::State& state) {
  put_loop(state, Backend::kRateLimiting);
}
void BM_TracedPutWhileBackendClosesConnections(benchmark::State& state) {
  put_loop(state, Backend::kClosing);
}
BENCHMARK(BM_UntracedPut)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_TracedPut)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_TracedPutWhileBackendHangs)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_TracedPutWhileBackendRefuses)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_TracedPutWhileBackendRateLimits)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_TracedPutWhileBackendClosesConnections)->Iterations(20000)->UseRealTime();

// An application that connects for each message, as batch jobs, scripts and
// the channel agents serving client connections do: connect, put, get,
// disconnect. disc_us is the mean time of MQDISC alone, max_us the worst.
void connection_loop(benchmark::State& state, Backend backend) {
  mqsim::MessageHandles::instance().record_calls(false);
  PutFixture fixture(backend);
  Clock::duration disconnecting{};
  WorstCall worst(state);
  for (auto _ : state) {
    auto connection = fixture.qmgr->connect();
    testsupport::MqApp app(*connection);
    const MQHOBJ q = app.open_queue("APP.Q", MQOO_OUTPUT | MQOO_INPUT_AS_Q_DEF);
    app.put(q, "payload");
    app.get(q);
    const auto start = Clock::now();
    worst.measure([&] { connection->disconnect(); });
    disconnecting += Clock::now() - start;
  }
  state.counters["disc_us"] = benchmark::Counter(
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(disconnecting)
                              .count()) /
      1000.0 / static_cast<double>(state.iterations()));
}

void BM_ConnectPutGetDisconnectUntraced(benchmark::State& state) {
  connection_loop(state, Backend::kNone);
}
void BM_ConnectPutGetDisconnect(benchmark::State& state) {
  connection_loop(state, Backend::kHealthy);
}
void BM_ConnectPutGetDisconnectWhileBackendHangs(benchmark::State& state) {
  connection_loop(state, Backend::kHanging);
}
void BM_ConnectPutGetDisconnectWhileBackendRefuses(benchmark::State& state) {
  connection_loop(state, Backend::kRefusing);
}
BENCHMARK(BM_ConnectPutGetDisconnectUntraced)->Iterations(200)->UseRealTime();
BENCHMARK(BM_ConnectPutGetDisconnect)->Iterations(200)->UseRealTime();
BENCHMARK(BM_ConnectPutGetDisconnectWhileBackendHangs)->Iterations(200)->UseRealTime();
BENCHMARK(BM_ConnectPutGetDisconnectWhileBackendRefuses)->Iterations(200)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
