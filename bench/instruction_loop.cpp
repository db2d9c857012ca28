// A fixed loop of one operation, for counting its instructions under
// callgrind (scripts/instruction_counts.sh): the built exit with the real
// agent through the stand-in queue manager, or halyard's exporter alone.
//
//   instruction_loop <operation> <count>
//     put           traced MQPUTs (PutBefore, PutAfter)
//     get           traced MQGETs of traced messages (GetBefore, GetAfter)
//     callback      traced deliveries to a consumer function
//     excluded-put  MQPUTs to a destination the configuration excludes
//     untraced-put  MQPUTs of a format that is not traced (MQPCF)
//     open-close    MQOPEN and MQCLOSE of a queue, as applications that open
//                   a queue for every message do (OpenBefore to CloseAfter)
//     open-close-late  the same after 200,000 such cycles of the connection
//     export        OTLP encoding of finished spans, in batches of 512
#include <dlfcn.h>
#include <unistd.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/span_encoder.h"
#include "encoding/tag_attributes.h"
#include "installed_exit.h"
#include "message_handles.h"
#include "metrics/mq_metrics.h"
#include "mq_app.h"
#include "queue_manager.h"
#include "sample_batch.h"
#include "test_paths.h"
#include "trace/ids.h"

namespace {

// The exit with the real agent, exporting to its file in a throw-away
// trace directory; destinations starting with EXCLUDED are not traced.
struct TracedQueueManager {
  std::filesystem::path dir = testsupport::make_temp_directory("corvane-instructions-");
  testsupport::InstalledExit installed{testsupport::kHalyardPath};
  mqsim::QueueManager qmgr{"QM1"};

  TracedQueueManager() {
    setenv("MERIDOX_IBMMQ_TRACE_DIR", dir.c_str(), 1);
    const auto config = dir / "halyard.yaml";
    std::ofstream(config) << "exit:\n  destinations:\n    off: \"^EXCLUDED\"\n";
    setenv("HALYARD_CONFIG", config.c_str(), 1);
    unsetenv("OTEL_EXPORTER_OTLP_ENDPOINT");
    mqsim::MessageHandles::instance().record_calls(false);
    qmgr.add_api_exit({"corvane", installed.module_path(), "EntryPoint", ""});
    qmgr.define_queue("APP.Q");
    qmgr.define_queue("EXCLUDED.Q");
  }
  // Waits until the agent has exported every span it holds: counting then
  // starts with an empty queue, and the operations counted (no more than
  // the queue holds) each hand their span over instead of finding the
  // queue full, whatever the exporter thread managed in the meantime.
  void drain() const {
    void* agent = dlopen(installed.agent_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto* flush_wait = agent != nullptr
                           ? reinterpret_cast<int (*)(int)>(dlsym(agent, "halyard_flush_wait"))
                           : nullptr;
    if (flush_wait != nullptr) flush_wait(600000);
  }
  ~TracedQueueManager() {
    std::error_code still_exporting;  // the agent may still be writing there
    std::filesystem::remove_all(dir, still_exporting);
  }
};

// The consumer of the callback loop: CallbackArea says how many messages
// are left; after the last it stops the consumers, so that MQOP_START_WAIT
// returns.
struct Consuming {
  mqsim::Connection* connection;
  int left;
};

void consume(MQHCONN, PMQVOID, PMQVOID, PMQVOID, PMQCBC context) {
  auto* consuming = static_cast<Consuming*>(context->CallbackArea);
  if (context->CallType != MQCBCT_MSG_REMOVED || --consuming->left > 0) return;
  MQCTLO ctlo = mqsim::control_options();
  MQLONG cc = 0, rc = 0;
  consuming->connection->MQCTL(MQOP_STOP, &ctlo, &cc, &rc);
}

// Runs of the loop before counting starts: the first calls bind symbols,
// fill caches and allocate what later calls reuse; the agent's span queue
// (2048 slots) goes round once, as it has in any process that has run a
// while.
constexpr int kWarmUp = 2100;

// A request (a ReplyToQ named) put on the queue; its MsgId into msg_id.
void put_request(mqsim::Connection& connection, MQHOBJ q, MQBYTE* msg_id = nullptr) {
  MQMD md = mqsim::message_descriptor();
  md.MsgType = MQMT_REQUEST;
  mqsim::fill_blank_padded(md.ReplyToQ, "APP.REPLY");
  MQPMO pmo = testsupport::put_options();
  std::string data = "quote 42?";
  testsupport::Outcome o;
  connection.MQPUT(q, &md, &pmo, static_cast<MQLONG>(data.size()), data.data(), &o.comp_code,
                   &o.reason);
  if (msg_id != nullptr) std::memcpy(msg_id, md.MsgId, sizeof md.MsgId);
}

// Gets of requests (which a connection remembers for their replies), and
// replies by their descriptors alone, each to the request just got.
void run_request_reply(const std::string& operation, int count) {
  TracedQueueManager traced;
  traced.qmgr.define_queue("APP.REPLY");
  auto connection = traced.qmgr.connect();
  testsupport::MqApp app(*connection);
  const MQHOBJ q = app.open_queue("APP.Q");
  const MQHOBJ replies = app.open_queue("APP.REPLY");
  auto reply_to = [&](const MQMD& request) {
    MQMD md = mqsim::message_descriptor();
    md.MsgType = MQMT_REPLY;
    std::memcpy(md.CorrelId, request.MsgId, sizeof md.CorrelId);
    MQPMO pmo = testsupport::put_options();
    std::string data = "42";
    testsupport::Outcome o;
    connection->MQPUT(replies, &md, &pmo, static_cast<MQLONG>(data.size()), data.data(),
                      &o.comp_code, &o.reason);
  };
  for (int i = 0; i < kWarmUp; ++i) {
    put_request(*connection, q);
    reply_to(app.get(q).md);
    app.get(replies);
  }
  traced.drain();
  const bool gets = operation == "request-get";
  for (int i = 0; i < count; ++i) put_request(*connection, q);
  traced.drain();
  if (gets) CALLGRIND_START_INSTRUMENTATION;
  for (int i = 0; i < count; ++i) {
    const auto request = app.get(q);
    if (gets) continue;
    // Two spans a reply: room in the agent's queue for the ones counted.
    if (i % 512 == 511) traced.drain();
    CALLGRIND_START_INSTRUMENTATION;
    reply_to(request.md);
    CALLGRIND_STOP_INSTRUMENTATION;
  }
  if (gets) CALLGRIND_STOP_INSTRUMENTATION;
}

void run_exit(const std::string& operation, int count) {
  TracedQueueManager traced;
  auto connection = traced.qmgr.connect();
  testsupport::MqApp app(*connection);
  const std::string queue = operation == "excluded-put" ? "EXCLUDED.Q" : "APP.Q";
  const MQHOBJ q = app.open_queue(queue);
  const char* format = operation == "untraced-put" ? "MQPCF   " : "MQSTR   ";
  const bool putting = operation.find("put") != std::string::npos;
  for (int i = 0; i < kWarmUp; ++i) {
    app.put(q, "order 42: 3 x widget", nullptr, MQHM_NONE, format);
    app.get(q);
  }
  // Only the operation itself runs while counting: the MQ calls the exit
  // makes are left out by toggling at their entry, which must not happen
  // on another operation's behalf.
  traced.drain();
  if (putting) CALLGRIND_START_INSTRUMENTATION;
  for (int i = 0; i < count; ++i) {
    app.put(q, "order 42: 3 x widget", nullptr, MQHM_NONE, format);
  }
  if (putting) CALLGRIND_STOP_INSTRUMENTATION;
  traced.drain();
  if (operation == "get") {
    CALLGRIND_START_INSTRUMENTATION;
    for (int i = 0; i < count; ++i) app.get(q);
    CALLGRIND_STOP_INSTRUMENTATION;
  } else if (operation == "callback") {
    Consuming consuming{connection.get(), count};
    MQCBD cbd = mqsim::callback_descriptor(&consume);
    cbd.CallbackArea = &consuming;
    MQGMO gmo = testsupport::get_options();
    testsupport::Outcome o;
    connection->MQCB(MQOP_REGISTER, &cbd, q, nullptr, &gmo, &o.comp_code, &o.reason);
    MQCTLO ctlo = mqsim::control_options();
    CALLGRIND_START_INSTRUMENTATION;
    connection->MQCTL(MQOP_START_WAIT, &ctlo, &o.comp_code, &o.reason);
    CALLGRIND_STOP_INSTRUMENTATION;
  }
  while (app.get(q).outcome.comp_code == MQCC_OK) {
  }
}

// MQOPEN and MQCLOSE of one queue, after `before` such cycles: what a
// handle's recording costs must not grow with the handles a connection
// has seen.
void run_open_close(int before, int count) {
  TracedQueueManager traced;
  auto connection = traced.qmgr.connect();
  testsupport::MqApp app(*connection);
  for (int i = 0; i < before + kWarmUp; ++i) {
    MQHOBJ q = app.open_queue("APP.Q", MQOO_OUTPUT);
    app.close(q);
  }
  CALLGRIND_START_INSTRUMENTATION;
  for (int i = 0; i < count; ++i) {
    MQHOBJ q = app.open_queue("APP.Q", MQOO_OUTPUT);
    app.close(q);
  }
  CALLGRIND_STOP_INSTRUMENTATION;
}

// The metrics the exporter measures from each span it encodes: the
// encoder reads the span, the metrics take what it read.
void run_measure(int count) {
  const std::vector<halyard::SpanData> spans = bench::sample_batch();
  const halyard::Resource resource{{{"service.name", "orders"}}};
  const auto encoder = halyard::make_encoder(halyard::Encoding::kOtlpProtobuf);
  halyard::MetricStore store(halyard::mq_instruments(), 1000);
  std::string body;
  for (int done = 0; done < count + 512; ++done) {
    if (done == 512) CALLGRIND_START_INSTRUMENTATION;  // after a warm-up round
    if (done % 512 == 0) encoder->begin(resource, body);
    const halyard::SpanData& span = spans[static_cast<std::size_t>(done) % spans.size()];
    if (encoder->add(span)) {
      halyard::measure_span(span, encoder->details(), store, span.end_micros);
    }
    if (done % 512 == 511) encoder->finish();
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  std::printf("%zu metrics\n", store.collect(halyard::Temporality::kCumulative, 0).size());
}

void run_export(halyard::Encoding encoding, int count) {
  const std::vector<halyard::SpanData> batch = bench::sample_batch();
  const halyard::Resource resource{{{"service.name", "orders"}, {"host.name", "mqhost01"}}};
  std::vector<const halyard::SpanData*> spans;
  for (const auto& span : batch) spans.push_back(&span);
  // As the exporter thread does: one encoder, one output reused.
  const auto encoder = halyard::make_encoder(encoding);
  std::string body;
  encoder->encode(resource, spans, body);  // warm-up
  std::size_t bytes = 0;
  CALLGRIND_START_INSTRUMENTATION;
  for (int done = 0; done < count;) {
    const int size = std::min(count - done, static_cast<int>(spans.size()));
    bytes +=
        encoder->encode(resource, std::span(spans.data(), static_cast<std::size_t>(size)), body)
            .size();
    done += size;
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  std::printf("%zu bytes encoded\n", bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <operation> <count>\n", argv[0]);
    return 2;
  }
  const std::string operation = argv[1];
  const int count = std::atoi(argv[2]);
  if (operation == "export") {
    run_export(halyard::Encoding::kOtlpProtobuf, count);
  } else if (operation == "export-json") {
    run_export(halyard::Encoding::kOtlpJson, count);
  } else if (operation == "measure") {
    run_measure(count);
  } else if (operation == "open-close") {
    run_open_close(0, count);
  } else if (operation == "open-close-late") {
    run_open_close(200000, count);
  } else if (operation == "request-get" || operation == "reply-put") {
    run_request_reply(operation, count);
  } else {
    constexpr int kQueueSize = 2048;  // the agent's default
    if (count > kQueueSize) {
      std::fprintf(stderr, "at most %d operations: each must find room in the span queue\n",
                   kQueueSize);
      return 2;
    }
    run_exit(operation, count);
  }
  return 0;
}
