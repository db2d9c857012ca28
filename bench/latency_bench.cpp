// What the application pays while the tracing backend misbehaves: the time
// of i_alloc_span (the agent's hand-off) and of a traced MQPUT while the
// OTLP backend hangs, next to an untraced put. Each benchmark also reports
// the worst single call it saw (max_us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "closing_backend.h"
#include "encoding/span_encoder.h"
#include "installed_exit.h"
#include "message_handles.h"
#include "mq_app.h"
#include "mqi_defaults.h"
#include "otlp_receiver.h"
#include "pipeline/batch_processor.h"
#include "pipeline/span_ring.h"
#include "queue_manager.h"
#include "sample_batch.h"
#include "sample_tag_documents.h"
#include "settings/switched.h"
#include "test_paths.h"
#include "trace/ids.h"
#include "trace/sampler.h"
#include "trace/span_contexts.h"
#include "tracing/span_tags.h"
#include "tracing/tag_document.h"
#include "tracing/trace_context.h"
#include "transport/http_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times each iteration itself, to report the worst one.
class WorstCall {
 public:
  explicit WorstCall(benchmark::State& state) : state_(state) {}
  ~WorstCall() {
    state_.counters["max_us"] = benchmark::Counter(static_cast<double>(worst_.count()) / 1000.0,
                                                   benchmark::Counter::kAvgThreads);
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

// A put span's request as the exit hands it over, with the texts it
// points to.
struct PutSpanRequest {
  const std::string tags = bench::kNativePut;
  const std::string trace_id = halyard::new_trace_id(), span_id = halyard::new_span_id();
  SpanRequest request{};
  PutSpanRequest() {
    request.name = "PUT APP.Q";
    request.kind = 3;
    request.traceId = trace_id.c_str();
    request.spanId = span_id.c_str();
    request.parentSpanId = "0000000000000000";
    request.sampled = "1";
    request.tags = tags.c_str();
    request.endpointId = "APP.Q-QM1-mqhost01";
  }
  PutSpanRequest(const PutSpanRequest&) = delete;
  PutSpanRequest& operator=(const PutSpanRequest&) = delete;
};

// The hand-off alone, as i_alloc_span makes it: a put span's request copied
// into a slot of the agent's ring by 1, 2 or 4 threads at once. The ring is
// emptied outside the timing whenever a thread has handed over a batch, so
// that what is measured is the hand-off, not a full ring's drop; its slots
// have gone round once, as in a process that has run a while.
halyard::SpanRing& hand_off_ring() {
  static auto* ring = [] {
    auto* r = new halyard::SpanRing(8192);
    const std::string warm(4096, 'w');
    for (int lap = 0; lap < 2; ++lap) {
      while (r->try_push([&](halyard::SpanData& slot) {
        slot.name = slot.trace_id = slot.span_id = slot.parent_span_id = warm.substr(0, 64);
        slot.tags = warm;
        slot.endpoint_id = warm.substr(0, 64);
      })) {
      }
      r->release(r->ready(8192));
    }
    return r;
  }();
  return *ring;
}

void BM_SpanHandOff(benchmark::State& state) {
  static std::mutex drain;
  halyard::SpanRing& ring = hand_off_ring();
  const PutSpanRequest put;
  std::uint64_t dropped = 0;
  int handed = 0;
  for (auto _ : state) {
    const bool taken =
        ring.try_push([&](halyard::SpanData& slot) { halyard::copy_request(put.request, slot); })
            .has_value();
    dropped += taken ? 0 : 1;
    if (++handed % 256 == 0) {
      state.PauseTiming();
      {
        std::lock_guard lock(drain);
        ring.release(ring.ready(8192));
      }
      state.ResumeTiming();
    }
  }
  state.counters["dropped"] = benchmark::Counter(static_cast<double>(dropped));
}
BENCHMARK(BM_SpanHandOff)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// What reading the settings through a Switched hold costs each span
// hand-over and span context when several application threads hand over
// at once (they count themselves in and out on one shared count), beside
// the plain read of a pointer it replaced.
const halyard::Switched<int>& shared_switched() {
  static const halyard::Switched<int> value(std::make_unique<int>(1));
  return value;
}
void BM_SwitchedHold(benchmark::State& state) {
  const auto& value = shared_switched();
  for (auto _ : state) {
    const auto held = value.hold();
    benchmark::DoNotOptimize(*held);
  }
}
BENCHMARK(BM_SwitchedHold)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
void BM_PlainPointerRead(benchmark::State& state) {
  static const auto value = std::make_unique<int>(1);
  for (auto _ : state) {
    const int* read = value.get();
    benchmark::DoNotOptimize(read);
    benchmark::DoNotOptimize(*read);
  }
}
BENCHMARK(BM_PlainPointerRead)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// The hand-off with another thread taking the spans as the exporter does,
// reading each one, so that the span's bytes move between two cores: the
// application's work between two spans (a spin of range(0) steps) beside
// the same spin alone.
void BM_SpanHandOffToAnotherThread(benchmark::State& state) {
  halyard::SpanRing ring(2048);
  std::atomic<bool> done{false};
  std::thread consumer([&] {
    std::uint64_t sum = 0;
    while (!done.load(std::memory_order_relaxed)) {
      // As the exporter, woken for every 64 spans.
      const std::size_t n = ring.ready(64);
      if (n < 64) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        continue;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const halyard::SpanData& span = ring.front(i);
        for (const char c : span.tags) sum += static_cast<unsigned char>(c);
      }
      ring.release(n);
    }
    benchmark::DoNotOptimize(sum);
  });
  const PutSpanRequest put;
  std::uint64_t dropped = 0;
  for (auto _ : state) {
    const bool taken =
        ring.try_push([&](halyard::SpanData& slot) { halyard::copy_request(put.request, slot); })
            .has_value();
    dropped += taken ? 0 : 1;
    for (int i = 0; i < state.range(0); ++i) benchmark::DoNotOptimize(i);
  }
  done = true;
  consumer.join();
  state.counters["dropped"] = benchmark::Counter(static_cast<double>(dropped));
}
BENCHMARK(BM_SpanHandOffToAnotherThread)->Arg(2000)->Arg(4000)->UseRealTime();

void BM_ApplicationWorkAlone(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < state.range(0); ++i) benchmark::DoNotOptimize(i);
  }
}
BENCHMARK(BM_ApplicationWorkAlone)->Arg(2000)->Arg(4000)->UseRealTime();

// The pieces of a traced put alone.
void BM_ContextTexts(benchmark::State& state) {
  char context[kExitSpanContextSize], traceparent[kOutgoingTraceparentSize],
      tracestate[kTracestateSize];
  for (auto _ : state) {
    prepareExitSpanCtx("4bf92f3577b34da6a3ce929d0e0e4736", "00f067aa0ba902b7", "0000000000000000",
                       "b7ad6b7169203331", "1", 1765700000123456, context);
    generateW3CTraceCtx("4bf92f3577b34da6a3ce929d0e0e4736", "b7ad6b7169203331", traceparent, 0,
                        nullptr, tracestate);
    benchmark::DoNotOptimize(context);
    benchmark::DoNotOptimize(tracestate);
  }
}
BENCHMARK(BM_ContextTexts);

void BM_TagDocument(benchmark::State& state) {
  const int32_t format = static_cast<int32_t>(state.range(0));
  MQMD md = mqsim::message_descriptor();
  std::memcpy(md.MsgId, "AMQ QM1         0123456789ABCDEF", 24);
  MQPMO pmo = testsupport::put_options();
  mqsim::fill_blank_padded(pmo.ResolvedQName, "APP.ORDERS");
  mqsim::fill_blank_padded(pmo.ResolvedQMgrName, "QM1");
  MQAXC context{};
  mqsim::fill_blank_padded(context.UserId, "mqsimuser");
  mqsim::fill_blank_padded(context.ApplName, "order-service");
  context.Version = 2;
  char document[corvane::kTagDocumentSize];
  for (auto _ : state) {
    std::memcpy(document, "{\"sdk.custom.tags\": {", 22);
    CatMQMDJson(&md, document, format);
    CatMQPMOJson(&pmo, document, format);
    CatExitContextJson(&context, "order-service", document, format);
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_TagDocument)->Arg(1)->Arg(2);

// What the agent does for each i_alloc_spanctx: new ids and their text.
void BM_SpanContextAnswer(benchmark::State& state) {
  const halyard::Sampler sampler({});
  SpanRequest request{};
  request.name = "PUT";
  char text[halyard::kSpanContextTextSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(halyard::write_span_context(request, sampler, text));
  }
}
BENCHMARK(BM_SpanContextAnswer);

// The exporter's conversion and encoding, per span, in batches of 512.
void BM_OtlpEncoding(benchmark::State& state) {
  const std::vector<halyard::SpanData> spans = bench::sample_batch();
  std::vector<const halyard::SpanData*> batch;
  for (const halyard::SpanData& span : spans) batch.push_back(&span);
  const auto encoder = halyard::make_encoder(static_cast<halyard::Encoding>(state.range(0)));
  std::string buffer;
  for (auto _ : state) benchmark::DoNotOptimize(encoder->encode({}, batch, buffer).size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
}
BENCHMARK(BM_OtlpEncoding)
    ->Arg(static_cast<int>(halyard::Encoding::kOtlpProtobuf))
    ->Arg(static_cast<int>(halyard::Encoding::kOtlpJson))
    ->ArgName("encoding(0=protobuf,1=json)");

enum class Backend {
  kHealthy,
  kHanging,
  kRefusing,
  kRateLimiting,
  kClosing,
  kNone,       // no exit at all
  kFile,       // halyard exporting to its file
  kNullAgent,  // the exit with an agent that does nothing
  kExcluded,   // halyard, the destination excluded by the configuration
};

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
    const auto config = trace_dir / "halyard.yaml";
    std::ofstream(config) << "exit:\n  destinations:\n    off: \""
                          << (backend == Backend::kExcluded ? "^APP\\\\." : "^NOTHING$") << "\"\n";
    setenv("HALYARD_CONFIG", config.c_str(), 1);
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
    if (backend == Backend::kFile) unsetenv("OTEL_EXPORTER_OTLP_ENDPOINT");
    qmgr = std::make_unique<mqsim::QueueManager>("QM1");
    if (backend != Backend::kNone) {
      installed = std::make_unique<testsupport::InstalledExit>(
          backend == Backend::kNullAgent ? CORVANE_NULL_AGENT : testsupport::kHalyardPath);
      qmgr->add_api_exit({"corvane", installed->module_path(), "EntryPoint", ""});
    }
    qmgr->define_queue("APP.Q");
  }
  ~PutFixture() {
    if (receiver) receiver->release_hanging();
    std::error_code still_exporting;  // the agent may still write there
    std::filesystem::remove_all(trace_dir, still_exporting);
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
void BM_PutToAnExcludedDestination(benchmark::State& state) { put_loop(state, Backend::kExcluded); }
void BM_TracedPutDoNothingAgent(benchmark::State& state) { put_loop(state, Backend::kNullAgent); }
void BM_TracedPutToFile(benchmark::State& state) { put_loop(state, Backend::kFile); }
void BM_TracedPut(benchmark::State& state) { put_loop(state, Backend::kHealthy); }
void BM_TracedPutWhileBackendHangs(benchmark::State& state) { put_loop(state, Backend::kHanging); }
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
BENCHMARK(BM_PutToAnExcludedDestination)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_TracedPutDoNothingAgent)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_TracedPutToFile)->Iterations(20000)->UseRealTime();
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
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(disconnecting).count()) /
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

// A batch program's whole life, as its own process: connect, put and get
// 3 messages, disconnect, end. What a backend costs a process at its end is
// the time over the healthy backend's in the same run.
enum class EndBackend { kUntraced, kHealthy, kRefusing, kHanging, kBadRequest, kUnavailable };

void process_end(benchmark::State& state, EndBackend backend) {
  const auto trace_dir = testsupport::make_temp_directory("corvane-bench-end-");
  testsupport::InstalledExit installed(testsupport::kHalyardPath);
  std::unique_ptr<testsupport::OtlpReceiver> receiver;
  std::string endpoint = "http://127.0.0.1:1";  // nothing listens on port 1
  if (backend != EndBackend::kRefusing && backend != EndBackend::kUntraced) {
    receiver = std::make_unique<testsupport::OtlpReceiver>();
    const testsupport::ScriptedAnswer answer =
        backend == EndBackend::kHanging       ? testsupport::ScriptedAnswer{200, "", true}
        : backend == EndBackend::kBadRequest  ? testsupport::ScriptedAnswer{400, "", false}
        : backend == EndBackend::kUnavailable ? testsupport::ScriptedAnswer{503, "1", false}
                                              : testsupport::ScriptedAnswer{200, "", false};
    receiver->script(std::vector<testsupport::ScriptedAnswer>(100000, answer));
    endpoint = receiver->endpoint();
  }
  const std::string module = backend == EndBackend::kUntraced ? "-" : installed.module_path();
  for (auto _ : state) {
    const int status = testsupport::run_child({testsupport::kShortLivedAppPath, module, "3"},
                                              {{"MERIDOX_IBMMQ_TRACE_DIR", trace_dir.string()},
                                               {"OTEL_EXPORTER_OTLP_ENDPOINT", endpoint}});
    if (status != 0) state.SkipWithError("the program failed");
  }
  if (receiver) receiver->release_hanging();
  std::error_code ignored;
  std::filesystem::remove_all(trace_dir, ignored);
}

void BM_ProcessEndUntraced(benchmark::State& state) { process_end(state, EndBackend::kUntraced); }
void BM_ProcessEnd(benchmark::State& state) { process_end(state, EndBackend::kHealthy); }
void BM_ProcessEndWhileBackendRefusesConnections(benchmark::State& state) {
  process_end(state, EndBackend::kRefusing);
}
void BM_ProcessEndWhileBackendHangs(benchmark::State& state) {
  process_end(state, EndBackend::kHanging);
}
void BM_ProcessEndWhileBackendAnswers400(benchmark::State& state) {
  process_end(state, EndBackend::kBadRequest);
}
void BM_ProcessEndWhileBackendAnswers503(benchmark::State& state) {
  process_end(state, EndBackend::kUnavailable);
}
BENCHMARK(BM_ProcessEndUntraced)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessEnd)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessEndWhileBackendRefusesConnections)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessEndWhileBackendHangs)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessEndWhileBackendAnswers400)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessEndWhileBackendAnswers503)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
