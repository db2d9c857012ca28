// The batch processor: batches made while one is sent, queue and byte
// limits, what shutdown and failures are counted and said.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export_fixtures.h"
#include "otlp_protobuf_json.h"
#include "otlp_receiver.h"
#include "pipeline/batch_processor.h"
#include "transport/http_transport.h"
#include "transport/retry_policy.h"

namespace {

using namespace std::chrono_literals;
using testsupport::fast_options;
using testsupport::OtlpReceiver;
using testsupport::ScriptedAnswer;
using testsupport::span;

// A transport whose sends wait until the test lets them go, and that keeps
// what it was given.
class GatedTransport : public halyard::Transport {
 public:
  halyard::SendResult send(std::string_view body, std::chrono::steady_clock::time_point) override {
    std::unique_lock lock(mutex_);
    bodies_.emplace_back(body);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    halyard::SendResult result;
    result.attempts = 1;
    result.delivered = true;
    result.final_answer = true;
    return result;
  }
  std::string describe() const override { return "gate"; }
  halyard::Encoding encoding() const override { return halyard::Encoding::kOtlpJson; }
  std::string_view component_type() const override { return "gate"; }

  void wait_for_sends(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return bodies_.size() >= n; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<std::string> bodies_;
};

// The names of the spans in OTLP/JSON requests, request after request.
std::vector<std::string> span_names_in(const std::vector<std::string>& bodies) {
  std::vector<std::string> names;
  for (const auto& body : bodies) {
    const auto request = nlohmann::json::parse(body);
    for (const auto& s : request["resourceSpans"][0]["scopeSpans"][0]["spans"]) {
      names.push_back(s["name"]);
    }
  }
  return names;
}

// The names span() gives its first n spans.
std::vector<std::string> span_names(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back("PUT Q" + std::to_string(i));
  return names;
}

// A processor of batches of up to 100 spans that go only when full (in
// spans, or in bytes past byte_limit) or flushed, through an open gate.
struct FullBatchesThroughAnOpenGate {
  explicit FullBatchesThroughAnOpenGate(
      std::size_t byte_limit = halyard::ExportOptions{}.max_export_batch_bytes)
      : processor(options(byte_limit), {}, open_gate(), [](int, const std::string&) {}) {}

  GatedTransport* gate = nullptr;  // the processor's
  halyard::BatchProcessor processor;

 private:
  static halyard::ExportOptions options(std::size_t byte_limit) {
    auto options = fast_options("");
    options.max_queue_size = 100;
    options.max_export_batch_size = 100;
    options.max_export_batch_bytes = byte_limit;
    options.schedule_delay = 1h;
    return options;
  }
  std::unique_ptr<GatedTransport> open_gate() {
    auto transport = std::make_unique<GatedTransport>();
    transport->open();
    gate = transport.get();
    return transport;
  }
};

TEST(BatchProcessor, EncodesTheNextBatchWhileOneIsSent) {
  auto options = fast_options("");
  options.max_queue_size = 20;
  options.max_export_batch_size = 10;
  options.schedule_delay = 1h;  // only full batches go
  auto transport = std::make_unique<GatedTransport>();
  GatedTransport& gate = *transport;
  halyard::BatchProcessor processor(options, {}, std::move(transport),
                                    [](int, const std::string&) {});
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(processor.submit(span(i)));
  gate.wait_for_sends(1);
  // The first batch is held in its send; the second is taken from the
  // queue and encoded meanwhile, and waits for the first's answer.
  for (int i = 10; i < 20; ++i) ASSERT_TRUE(processor.submit(span(i)));
  const auto until = std::chrono::steady_clock::now() + 30s;
  int accepted = 0;
  std::uint64_t refused = 0;  // before the exporter got to the second batch
  while (accepted < 20 && std::chrono::steady_clock::now() < until) {
    if (processor.submit(span(20 + accepted))) {
      ++accepted;
    } else {
      ++refused;
      std::this_thread::sleep_for(1ms);
    }
  }
  // The queue had room for twenty more: the second batch was no longer in
  // it. The first is still unanswered, and nothing more went out.
  EXPECT_EQ(accepted, 20);
  EXPECT_EQ(gate.bodies().size(), 1u);
  EXPECT_EQ(processor.counts().dropped_queue_full, refused);
  gate.open();
  EXPECT_TRUE(processor.flush(30s));
  // Each batch in its own request, in the order the spans came.
  const auto bodies = gate.bodies();
  ASSERT_EQ(bodies.size(), 4u);
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    const auto spans =
        nlohmann::json::parse(bodies[b])["resourceSpans"][0]["scopeSpans"][0]["spans"];
    ASSERT_EQ(spans.size(), 10u);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i]["name"], "PUT Q" + std::to_string(10 * b + i));
    }
  }
  EXPECT_EQ(processor.counts().delivered, 40u);
}

TEST(BatchProcessor, ItsExporterIsReadyWhenItIsMade) {
  // A burst of spans right after the start finds the exporter in its
  // loop, not yet to be scheduled while the queue fills.
  for (int i = 0; i < 5; ++i) {
    halyard::BatchProcessor processor(fast_options(""), {}, std::make_unique<GatedTransport>(),
                                      [](int, const std::string&) {});
    EXPECT_TRUE(processor.exporter_ready());
  }
}

TEST(BatchProcessor, TakesSpansFromTheQueueBeforeTheBatchIsFull) {
  FullBatchesThroughAnOpenGate exporter;
  GatedTransport& gate = *exporter.gate;
  halyard::BatchProcessor& processor = exporter.processor;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(processor.submit(span(i)));
  // The exporter takes them into its batch and frees their room, though
  // the batch is not full and its time has not come: nothing is sent.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (processor.queued() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(processor.queued(), 0u);
  EXPECT_TRUE(gate.bodies().empty());
  for (int i = 64; i < 164; ++i) ASSERT_TRUE(processor.submit(span(i)));
  EXPECT_TRUE(processor.flush(30s));
  // The first batch is the first hundred; the rest follows in order.
  const auto bodies = gate.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(span_names_in(bodies), span_names(164));
  EXPECT_EQ(nlohmann::json::parse(bodies[0])["resourceSpans"][0]["scopeSpans"][0]["spans"].size(),
            100u);
}

// The requests a processor with a byte limit makes of 60 spans flushed at
// once, each request's spans in order.
std::vector<std::string> requests_with_byte_limit(std::size_t limit) {
  FullBatchesThroughAnOpenGate exporter(limit);
  halyard::BatchProcessor& processor = exporter.processor;
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(processor.submit(span(i)));
  EXPECT_TRUE(processor.flush(30s));
  EXPECT_EQ(processor.counts().delivered, 60u);
  const auto bodies = exporter.gate->bodies();
  EXPECT_EQ(span_names_in(bodies), span_names(60));
  return bodies;
}

TEST(BatchProcessor, ARequestEndsOnceItReachesItsByteLimit) {
  // No limit: the span count alone. A limit below one span: each span a
  // request of its own, the largest of which bounds what one span adds.
  EXPECT_EQ(requests_with_byte_limit(0).size(), 1u);
  const auto singles = requests_with_byte_limit(1);
  ASSERT_EQ(singles.size(), 60u);
  std::size_t one_span = 0;
  for (const auto& body : singles) one_span = std::max(one_span, body.size());
  // A limit of a few spans: each request but the last went as it reached
  // the limit, and passes it by less than one span.
  for (const std::size_t limit : {one_span * 3, one_span * 7 + 100}) {
    SCOPED_TRACE(limit);
    const auto bodies = requests_with_byte_limit(limit);
    ASSERT_GT(bodies.size(), 1u);
    for (std::size_t b = 0; b + 1 < bodies.size(); ++b) {
      EXPECT_GE(bodies[b].size(), limit);
      EXPECT_LT(bodies[b].size(), limit + one_span);
    }
    EXPECT_LT(bodies.back().size(), limit + one_span);
  }
}

TEST(BatchProcessor, AHangingBackendNeverHoldsUpSubmitters) {
  OtlpReceiver receiver;
  std::vector<ScriptedAnswer> hang(50, {200, "", true});
  receiver.script(hang);
  auto options = fast_options(receiver.traces_url());
  options.max_queue_size = 100;
  options.max_export_batch_size = 10;
  std::vector<std::pair<int, std::string>> reports;
  std::mutex reports_mutex;
  halyard::BatchProcessor processor(options, {}, std::make_unique<halyard::HttpTransport>(options),
                                    [&](int level, const std::string& text) {
                                      std::lock_guard lock(reports_mutex);
                                      reports.emplace_back(level, text);
                                    });
  // The exporter sends a first span and gets stuck on it.
  processor.submit(span(0));
  processor.request_flush();
  receiver.wait_for(1);
  // The queue fills and every further span is dropped; no submit waits for
  // the backend. While the sender waits, the exporter may have encoded one
  // more batch, and holds it.
  int accepted = 0;
  for (int i = 1; i <= 1000; ++i) accepted += processor.submit(span(i));
  const auto counts = processor.counts();
  EXPECT_GE(accepted, 100);
  EXPECT_LE(accepted, 110);
  EXPECT_EQ(counts.handed_over, 1001u);
  EXPECT_EQ(counts.dropped_queue_full, static_cast<std::uint64_t>(1000 - accepted));
  {
    std::lock_guard lock(reports_mutex);
    const auto full = std::count_if(reports.begin(), reports.end(), [](const auto& r) {
      return r.second.find("span queue is full") != std::string::npos;
    });
    EXPECT_EQ(full, 1);  // once per episode
  }
  receiver.release_hanging();
  EXPECT_TRUE(processor.flush(30s));
  processor.submit(span(2000));
  EXPECT_TRUE(processor.flush(30s));
  std::lock_guard lock(reports_mutex);
  EXPECT_THAT(reports.back().second, testing::HasSubstr("takes spans again"));
}

TEST(BatchProcessor, LostExportsAreReportedOncePerEpisodeAndRecoveryToo) {
  OtlpReceiver receiver;
  receiver.script({{400, "", false}, {400, "", false}, {200, "", false}});
  auto options = fast_options(receiver.traces_url());
  std::vector<std::string> reports;
  std::mutex reports_mutex;
  halyard::BatchProcessor processor(options, {}, std::make_unique<halyard::HttpTransport>(options),
                                    [&](int, const std::string& text) {
                                      std::lock_guard lock(reports_mutex);
                                      reports.push_back(text);
                                    });
  for (int i = 0; i < 3; ++i) {
    processor.submit(span(i));
    processor.flush(30s);
  }
  const auto counts = processor.counts();
  EXPECT_EQ(counts.lost_in_export, 2u);
  EXPECT_EQ(counts.delivered, 1u);
  std::lock_guard lock(reports_mutex);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_THAT(reports[0], testing::HasSubstr("failed after 1 attempt (HTTP status 400)"));
  EXPECT_THAT(reports[1], testing::HasSubstr("works again; 2 spans were lost"));
}

// Collects what a processor reports.
struct Reports {
  std::mutex mutex;
  std::vector<std::string> lines;
  halyard::BatchProcessor::Report sink() {
    return [this](int, const std::string& text) {
      std::lock_guard lock(mutex);
      lines.push_back(text);
    };
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

TEST(BatchProcessor, AFullQueueAtShutdownStillGetsItsCount) {
  OtlpReceiver receiver;
  receiver.script(std::vector<ScriptedAnswer>(5, {200, "", true}));
  auto options = fast_options(receiver.traces_url());
  options.max_queue_size = 5;
  Reports reports;
  halyard::BatchProcessor processor(options, {}, std::make_unique<halyard::HttpTransport>(options),
                                    reports.sink());
  processor.submit(span(0));
  processor.request_flush();
  receiver.wait_for(1);  // the exporter is stuck on the first span
  for (int i = 1; i <= 20; ++i) processor.submit(span(i));
  processor.shutdown(1ms);
  receiver.release_hanging();
  EXPECT_THAT(reports.taken(),
              testing::ElementsAre(
                  testing::HasSubstr("span queue is full (5 spans)"),
                  testing::HasSubstr("still full at shutdown; 15 spans were dropped"),
                  // The span of the request without an answer is counted too.
                  testing::StartsWith("6 spans could not be exported before shutdown and were "
                                      "lost (5 still queued, 1 in a request to " +
                                      receiver.traces_url() +
                                      " without an answer; "
                                      "flush_timeout_ms 1 ran out)"),
                  testing::EndsWith("of 21 spans handed over, 0 were delivered and 21 lost, "
                                    "each counted in a line before")));
}

// A schedule delay of 0 exports each span as soon as it is queued, and
// the exporter sleeps, not spins, while nothing is queued.
TEST(BatchProcessor, AScheduleDelayOfZeroExportsAtOnceAndWaitsIdle) {
  OtlpReceiver receiver;
  auto options = fast_options(receiver.traces_url());
  options.schedule_delay = 0ms;
  Reports reports;
  halyard::BatchProcessor processor(options, {}, std::make_unique<halyard::HttpTransport>(options),
                                    reports.sink());
  processor.submit(span(0));
  receiver.wait_for(1);
  const auto cpu_seconds = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long micros = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                        usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    return static_cast<double>(micros) / 1e6;
  };
  const double before = cpu_seconds();
  std::this_thread::sleep_for(300ms);
  // A thread that spun would have used about the whole 0.3 s.
  EXPECT_LT(cpu_seconds() - before, 0.1);
  processor.submit(span(1));
  receiver.wait_for(2);
  EXPECT_EQ(receiver.requests().size(), 2u);
}

// At the end of a Windows process the exporter thread no longer runs and
// may have been stopped holding a lock: the exit handler waits for
// nothing, says what it can, and never blocks.
TEST(BatchProcessor, WithItsThreadsGoneShutdownWaitsForNothing) {
  OtlpReceiver receiver;
  auto options = fast_options(receiver.traces_url());
  options.schedule_delay = 1h;  // the spans stay queued
  options.flush_timeout = 10min;
  {
    Reports reports;
    halyard::BatchProcessor processor(
        options, {}, std::make_unique<halyard::HttpTransport>(options), reports.sink());
    for (int i = 0; i < 3; ++i) processor.submit(span(i));
    // Here the exporter thread still runs, and holds the lock for a moment
    // when it starts. A shutdown that finds the lock taken changes nothing
    // and says nothing, so it is asked again until it gets the lock.
    std::vector<std::string> said;
    for (int attempt = 0; attempt < 400 && said.empty(); ++attempt) {
      processor.shutdown(options.flush_timeout, /*threads_gone=*/true);
      said = reports.taken();
      if (said.empty()) std::this_thread::sleep_for(5ms);
    }
    EXPECT_THAT(said, testing::ElementsAre(
                          "3 spans could not be exported before shutdown and were lost (3 still "
                          "queued; the process ended with the exporter stopped)",
                          testing::EndsWith("of 3 spans handed over, 0 were delivered and 3 lost, "
                                            "each counted in a line before")));
  }
  {
    Reports reports;
    halyard::BatchProcessor processor(
        options, {}, std::make_unique<halyard::HttpTransport>(options), reports.sink());
    processor.submit(span(0));
    processor.before_fork();  // the lock held, as by a stopped thread
    processor.shutdown(options.flush_timeout, /*threads_gone=*/true);
    processor.after_fork_in_parent();
    EXPECT_THAT(reports.taken(), testing::IsEmpty());
  }
}

TEST(BatchProcessor, AFailingExportAtShutdownStillGetsItsCount) {
  OtlpReceiver receiver;
  receiver.script(std::vector<ScriptedAnswer>(5, {400, "", false}));
  auto options = fast_options(receiver.traces_url());
  Reports reports;
  halyard::BatchProcessor processor(options, {}, std::make_unique<halyard::HttpTransport>(options),
                                    reports.sink());
  for (int i = 0; i < 2; ++i) {
    processor.submit(span(i));
    ASSERT_TRUE(processor.flush(30s));
  }
  processor.shutdown(30s);
  processor.shutdown(30s);  // said once
  EXPECT_THAT(reports.taken(),
              testing::ElementsAre(
                  testing::HasSubstr("failed after 1 attempt (HTTP status 400)"),
                  testing::HasSubstr("still failed at shutdown; 2 spans were lost"),
                  testing::EndsWith("of 2 spans handed over, 0 were delivered and 2 lost, each "
                                    "counted in a line before")));
}

TEST(BatchProcessor, AFailureSaysWhyItMadeFewerAttemptsThanItMight) {
  using namespace std::chrono;
  const struct {
    const char* name;
    int status;
    milliseconds initial_backoff, export_timeout;
    bool process_ends;  // during the back-off after the first attempt
    std::string line;
  } cases[] = {
      {"every attempt made", 503, 1ms, 30s, false,
       "failed after 5 attempts (HTTP status 503); spans are lost"},
      {"a final answer", 400, 1ms, 30s, false,
       "failed after 1 attempt (HTTP status 400); spans are lost"},
      {"the export's deadline", 503, 60s, 200ms, false,
       "failed after 1 of 5 attempts (HTTP status 503); no more were tried as the export's "
       "deadline came (export_timeout_ms 200); spans are lost"},
      {"no deadline of the export's own (0)", 503, 1ms, 0ms, false,
       "failed after 5 attempts (HTTP status 503); spans are lost"},
      {"the process's end: one more attempt, no back-off", 503, 60s, 10min, true,
       "failed after 2 of 5 attempts (HTTP status 503); no more were tried as the process ends "
       "(flush_timeout_ms 5000); spans are lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OtlpReceiver receiver;
    receiver.script(std::vector<ScriptedAnswer>(5, {c.status, "", false}));
    auto options = fast_options(receiver.traces_url());
    options.initial_backoff = c.initial_backoff;
    options.max_backoff = c.initial_backoff;
    options.export_timeout = c.export_timeout;
    Reports reports;
    halyard::BatchProcessor processor(
        options, {}, std::make_unique<halyard::HttpTransport>(options), reports.sink());
    processor.submit(span(0));
    if (c.process_ends) {
      processor.request_flush();
      receiver.wait_for(1);
      // The second attempt is made at once: the back-off of a minute is
      // not waited.
      processor.shutdown(5s);
    } else {
      ASSERT_TRUE(processor.flush(30s));
    }
    const auto lines = reports.taken();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines[0], testing::HasSubstr(c.line));
  }
}

TEST(BatchProcessor, AtTheEndNothingGoesToABackendBeforeTheTimeItAskedToWait) {
  // A backend asks to wait while a first span is sent; the process ends
  // with two more queued.
  const struct {
    const char* name;
    std::string retry_after;
    std::chrono::milliseconds flush_timeout;
    std::size_t requests;
    std::vector<testing::Matcher<std::string>> lines;
  } cases[] = {
      {"its time comes after the end's deadline: nothing more is sent",
       "30",
       300ms,
       1,
       {testing::EndsWith("the backend asks to wait 30 s (HTTP status 429, Retry-After: 30); "
                          "nothing is sent to it before then: spans wait in the queue (what a "
                          "full queue drops is counted) and metrics wait too"),
        testing::MatchesRegex(".* failed after 1 of 5 attempts \\(HTTP status 429\\); no more "
                              "were tried as the backend asked to wait [0-9.]+ s more, past the "
                              "process's end \\(flush_timeout_ms 300\\); spans are lost until it "
                              "works again"),
        testing::HasSubstr("still failed at shutdown; 1 spans were lost while it failed"),
        testing::MatchesRegex("2 spans could not be exported before shutdown and were lost \\(2 "
                              "still queued; the backend asked to wait until [0-9.]+ s after "
                              "flush_timeout_ms 300 ran out \\(HTTP status 429, Retry-After: "
                              "30\\), and nothing is sent to it before then\\)"),
        testing::EndsWith("of 3 spans handed over, 0 were delivered and 3 lost, each counted in "
                          "a line before")}},
      {"its time comes before the end's deadline: waited, then sent",
       "1",
       10s,
       4,
       {testing::EndsWith("the backend asks to wait 1 s (HTTP status 429, Retry-After: 1); "
                          "nothing is sent to it before then: spans wait in the queue (what a "
                          "full queue drops is counted) and metrics wait too"),
        testing::MatchesRegex(".*: the backend no longer asks to wait; it asked once in [0-9.]+ "
                              "m?s"),
        testing::HasSubstr("works: the first 1 spans were delivered"),
        testing::EndsWith("of 3 spans handed over, all were delivered")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OtlpReceiver receiver;
    receiver.script({{429, c.retry_after}});
    auto options = fast_options(receiver.traces_url());
    options.flush_timeout = c.flush_timeout;
    options.max_export_batch_size = 1;
    Reports reports;
    halyard::BatchProcessor processor(
        options, {}, std::make_unique<halyard::HttpTransport>(options), reports.sink());
    processor.submit(span(0));
    processor.request_flush();
    receiver.wait_for(1);
    processor.submit(span(1));
    processor.submit(span(2));
    processor.shutdown(c.flush_timeout);
    const auto requests = receiver.requests();
    EXPECT_EQ(requests.size(), c.requests);
    if (requests.size() > 1) {
      EXPECT_GE(requests[1].at - requests[0].at, std::chrono::seconds(std::stoi(c.retry_after)));
    }
    EXPECT_THAT(reports.taken(), testing::ElementsAreArray(c.lines));
  }
}

TEST(BatchProcessor, PartialSuccessIsCountedAndSaidOncePerEpisode) {
  // The backend takes the request but refuses some spans, in either
  // encoding's answer; the rejected spans are not counted as exported.
  const struct {
    halyard::Protocol protocol;
    std::string content_type;
    std::string first, second;
  } cases[] = {
      {halyard::Protocol::kHttpProtobuf, "application/x-protobuf",
       testsupport::otlp_partial_success(1, "span 0: invalid\nattribute"),
       testsupport::otlp_partial_success(2, "")},
      {halyard::Protocol::kHttpJson, "application/json",
       R"({"partialSuccess":{"rejectedSpans":"1","errorMessage":"span 0: invalid\nattribute"}})",
       R"({"partialSuccess":{"rejectedSpans":2}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    OtlpReceiver receiver;
    receiver.script({{200, "", false, c.first, c.content_type},
                     {200, "", false, c.second, c.content_type},
                     {200, "", false, "", ""}});
    auto options = fast_options(receiver.traces_url());
    options.protocol = c.protocol;
    Reports reports;
    halyard::BatchProcessor processor(
        options, {}, std::make_unique<halyard::HttpTransport>(options), reports.sink());
    for (int round = 0; round < 3; ++round) {
      processor.submit(span(2 * round));
      processor.submit(span(2 * round + 1));
      ASSERT_TRUE(processor.flush(30s));
    }
    const auto counts = processor.counts();
    EXPECT_EQ(counts.rejected_by_backend, 3u);
    EXPECT_EQ(counts.delivered, 3u);
    EXPECT_THAT(
        reports.taken(),
        testing::ElementsAre(testing::HasSubstr("works: the first 1 spans were delivered"),
                             testing::EndsWith("the backend rejected 1 of 2 spans (span 0: invalid "
                                               "attribute); said again when it takes every span"),
                             testing::EndsWith("the backend takes every span again; 3 spans were "
                                               "rejected meanwhile")));
  }
}

}  // namespace
