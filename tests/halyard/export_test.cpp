// The exporter against a loopback OTLP receiver: retries, compression,
// headers, a backend that hangs, and the file exporter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installed_exit.h"
#include "log/agent_log.h"
#include "otlp_protobuf_json.h"
#include "otlp_receiver.h"
#include "pipeline/batch_processor.h"
#include "pipeline/delivery_accounting.h"
#include "pipeline/service_resources.h"
#include "trace/ids.h"
#include "transport/console_transport.h"
#include "transport/file_transport.h"
#include "transport/http_transport.h"
#include "transport/retry_policy.h"

namespace {

using namespace std::chrono_literals;
using testsupport::OtlpReceiver;
using testsupport::ScriptedAnswer;

halyard::ExportOptions fast_options(const std::string& url) {
  halyard::ExportOptions options;
  options.traces_endpoint = url;
  options.initial_backoff = 1ms;
  options.max_backoff = 2ms;
  options.timeout = 2000ms;
  options.schedule_delay = 10ms;
  return options;
}

halyard::SpanData span(int n) {
  halyard::SpanData s;
  s.name = "PUT Q" + std::to_string(n);
  s.kind = 3;
  s.start_micros = 1000;
  s.end_micros = 2000;
  s.trace_id = halyard::new_trace_id();
  s.span_id = halyard::new_span_id();
  return s;
}

TEST(HttpExport, RetriesAsTheOtlpExporterRulesSay) {
  struct Case {
    std::vector<int> statuses;
    int attempts;
    bool delivered;
  } const cases[] = {
      {{200}, 1, true},       {{503, 200}, 2, true}, {{429, 502, 504, 200}, 4, true},
      {{400}, 1, false},      {{500}, 1, false},     {{503, 503, 503, 503, 503}, 5, false},
      {{429, 401}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.statuses));
    OtlpReceiver receiver;
    std::vector<ScriptedAnswer> script;
    for (int status : c.statuses) script.push_back({status, "", false});
    receiver.script(script);
    halyard::HttpTransport transport(fast_options(receiver.traces_url()));
    const auto result = transport.send("{}", std::chrono::steady_clock::now() + 10s);
    EXPECT_EQ(result.delivered, c.delivered);
    EXPECT_EQ(result.attempts, c.attempts);
    EXPECT_EQ(receiver.requests().size(), static_cast<std::size_t>(c.attempts));
  }
}

TEST(HttpExport, ConnectionFailuresAreRetriedToo) {
  // Nothing listens on port 1 of the loopback interface.
  auto options = fast_options("http://127.0.0.1:1/v1/traces");
  options.max_attempts = 3;
  halyard::HttpTransport transport(options);
  const auto result = transport.send("{}", std::chrono::steady_clock::now() + 10s);
  EXPECT_FALSE(result.delivered);
  EXPECT_EQ(result.attempts, 3);
  EXPECT_FALSE(result.problem.empty());
}

TEST(HttpExport, SendsEitherEncodingGzippedWithTheConfiguredHeadersAndAUserAgent) {
  const struct {
    halyard::Protocol protocol;
    std::string content_type;
  } cases[] = {{halyard::Protocol::kHttpProtobuf, "application/x-protobuf"},
               {halyard::Protocol::kHttpJson, "application/json"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    OtlpReceiver receiver;
    auto options = fast_options(receiver.traces_url());
    options.protocol = c.protocol;
    options.compression = halyard::Compression::kGzip;
    options.headers = {{"api-key", "s3cret"}};
    halyard::HttpTransport transport(options);
    const std::string body = "\x0a\x00 body";
    ASSERT_TRUE(transport.send(body, std::chrono::steady_clock::now() + 10s).delivered);
    const auto requests = receiver.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/traces");
    EXPECT_EQ(requests[0].content_type, c.content_type);
    EXPECT_EQ(requests[0].content_encoding, "gzip");
    EXPECT_EQ(requests[0].headers.at("api-key"), "s3cret");
    EXPECT_EQ(requests[0].headers.at("User-Agent"),
              "OTel-OTLP-Exporter-Cpp/" HALYARD_VERSION " halyard/" HALYARD_VERSION);
    EXPECT_EQ(requests[0].body, body);
  }
}

TEST(RetryPolicy, HonoursRetryAfterAndBacksOffWithJitter) {
  const halyard::RetryPolicy policy(5, 100ms, 400ms);
  EXPECT_EQ(policy.delay(2, 3000ms), 3000ms);
  for (int attempt = 2; attempt <= 5; ++attempt) {
    const long long base = std::min(100LL << (attempt - 2), 400LL);
    const auto delay = policy.delay(attempt, std::nullopt).count();
    EXPECT_GE(delay, base - base / 5);
    EXPECT_LE(delay, base + base / 5);
  }
  EXPECT_EQ(halyard::parse_retry_after("7"), 7000ms);
  EXPECT_EQ(halyard::parse_retry_after("Wed, 21 Oct 2015 07:28:00 GMT"), 0ms);  // past
  EXPECT_EQ(halyard::parse_retry_after("soon"), std::nullopt);
  // Too many digits for the clock is as long as the longest: a wait that
  // is then cut, not a Retry-After ignored.
  EXPECT_EQ(halyard::parse_retry_after("99999999999"), 999999999000ms);
  for (long status : {429L, 502L, 503L, 504L}) EXPECT_TRUE(halyard::retryable_status(status));
  for (long status : {200L, 400L, 401L, 404L, 500L})
    EXPECT_FALSE(halyard::retryable_status(status));
}

TEST(HttpExport, CredentialsInTheUrlAreNeverShown) {
  EXPECT_EQ(halyard::redacted_url("https://user:s3cret@otlp.example:4318/v1/traces?x=@"),
            "https://otlp.example:4318/v1/traces?x=@");
  EXPECT_EQ(halyard::redacted_url("http://localhost:4318/v1/traces"),
            "http://localhost:4318/v1/traces");
}

TEST(HttpExport, ARetryAfterOfZeroIsTriedAgainAtOnce) {
  OtlpReceiver receiver;
  receiver.script({{429, "0", false}, {200, "", false}});
  auto options = fast_options(receiver.traces_url());
  options.initial_backoff = 60000ms;  // would exceed the deadline
  halyard::HttpTransport transport(options);
  const auto result = transport.send("{}", std::chrono::steady_clock::now() + 10s);
  EXPECT_TRUE(result.delivered);
  EXPECT_EQ(result.attempts, 2);
}

// An HTTP date as Retry-After gives it, seconds from now.
std::string http_date_in(int seconds) {
  const std::time_t at = std::time(nullptr) + seconds;
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

TEST(HttpExport, NothingGoesToABackendBeforeTheTimeItAskedToWait) {
  // The first request is answered with a request to wait; the next one,
  // from the same send, a later one, or another transport to the same
  // backend (the metrics' beside the spans'), comes no sooner.
  enum class Next { kSameSend, kNextSend, kOtherTransport };
  const struct {
    const char* name;
    ScriptedAnswer first;
    Next next;
    std::chrono::milliseconds at_least;
  } cases[] = {
      // The wait is longer than the export's deadline, which it does not
      // count against.
      {"longer than the export's deadline", {429, "1"}, Next::kSameSend, 1000ms},
      {"the next export", {429, "1"}, Next::kNextSend, 1000ms},
      {"an HTTP date (two seconds from the answer)", {503, "date"}, Next::kNextSend, 1000ms},
      {"another transport to the backend", {503, "1"}, Next::kOtherTransport, 1000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OtlpReceiver receiver;
    ScriptedAnswer asks_to_wait = c.first;
    if (asks_to_wait.retry_after == "date") asks_to_wait.retry_after = http_date_in(2);
    receiver.script({asks_to_wait, {200, ""}});
    auto options = fast_options(receiver.traces_url());
    if (c.next != Next::kSameSend) options.max_attempts = 1;
    halyard::HttpTransport spans(options);
    auto metrics_options = options;
    metrics_options.traces_endpoint = receiver.endpoint() + "/v1/metrics";
    halyard::HttpTransport metrics(metrics_options);
    const auto first = spans.send("{}", std::chrono::steady_clock::now() + 300ms);
    EXPECT_EQ(first.delivered, c.next == Next::kSameSend);
    if (c.next != Next::kSameSend) {
      halyard::HttpTransport& next = c.next == Next::kNextSend ? spans : metrics;
      EXPECT_TRUE(next.send("{}", std::chrono::steady_clock::now() + 300ms).delivered);
    }
    const auto requests = receiver.requests();
    EXPECT_EQ(requests.size(), 2u);
    if (requests.size() < 2) continue;
    EXPECT_GE(requests[1].at - requests[0].at, c.at_least);
  }
}

TEST(HttpExport, AWaitLongerThanFiveMinutesIsCutAndSaidAndTheEndSendsNothingBeforeIt) {
  OtlpReceiver receiver;
  receiver.script({{429, "31536000"}});
  auto options = fast_options(receiver.traces_url());
  options.max_attempts = 1;
  halyard::HttpTransport transport(options);
  std::vector<std::string> lines;
  transport.report_to([&](int, const std::string& text) { lines.push_back(text); });
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(transport.send("{}", before + 10s).delivered);
  const auto hold = transport.hold();
  ASSERT_TRUE(hold.has_value());
  EXPECT_GE(hold->until, before + 5min);
  EXPECT_LE(hold->until, std::chrono::steady_clock::now() + 5min);
  EXPECT_THAT(lines, testing::ElementsAre(
                         "export to " + receiver.traces_url() +
                         ": the backend asks to wait 31536000 s (HTTP status 429, Retry-After: "
                         "31536000), longer than halyard waits at a time: it waits 300 s, then "
                         "asks again; nothing is sent to it before then: spans wait in the queue "
                         "(what a full queue drops is counted) and metrics wait too"));
  // The process ends before the backend's time: nothing more is sent.
  transport.end_by(std::chrono::steady_clock::now() + 10s);
  const auto at_end = transport.send("{}", std::chrono::steady_clock::now() + 10s);
  EXPECT_FALSE(at_end.delivered);
  EXPECT_EQ(at_end.attempts, 0);
  ASSERT_TRUE(at_end.held.has_value());
  EXPECT_THAT(at_end.problem,
              testing::MatchesRegex("the backend asked to wait [0-9.]+ s more \\(HTTP status 429, "
                                    "Retry-After: 31536000\\)"));
  EXPECT_EQ(receiver.requests().size(), 1u);
}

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

// The time the queue's lines read in the test below.
std::chrono::steady_clock::time_point g_accounting_now{std::chrono::hours(1)};

TEST(DeliveryAccounting, AQueueThatFillsAndDrainsAgainAndAgainIsSaidOnceThenSummedUp) {
  // Each round: three spans dropped, an export delivered, a span queued
  // again; then the clock moves on.
  const struct {
    const char* name;
    int rounds;
    std::chrono::milliseconds apart;
    std::size_t fewest_lines, most_lines;  // the summary at shutdown left out
  } cases[] = {
      {"one episode: its start and its end", 1, 20ms, 2, 2},
      {"episodes far apart: each said", 3, 10s, 6, 6},
      // 1,500 episodes in 30 s: the first, then a line at most every 5 s
      // (an episode's start with what went before, and its end).
      {"every 20 ms for 30 s", 1500, 20ms, 4, 2 + 2 * (30 / 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    halyard::DeliveryAccounting accounting("http://collector/v1/traces", 2048,
                                           [] { return g_accounting_now; });
    std::vector<std::string> lines;  // those about the queue
    auto keep = [&](std::string line) {
      if (line.starts_with("span queue")) lines.push_back(std::move(line));
    };
    for (int round = 0; round < c.rounds; ++round) {
      for (int drop = 0; drop < 3; ++drop) keep(accounting.on_dropped());
      halyard::ReportLines said;
      accounting.on_delivered(1, 0, "", said);
      for (auto& [level, text] : said) keep(text);
      keep(accounting.on_queued());
      g_accounting_now += c.apart;
    }
    EXPECT_GE(lines.size(), c.fewest_lines);
    EXPECT_LE(lines.size(), c.most_lines);
    for (auto& [level, text] : accounting.close(static_cast<std::uint64_t>(c.rounds), 0, 0, "")) {
      keep(text);
    }
    // Every drop is in exactly one line's count.
    static const std::regex dropped("(\\d+) spans were dropped while it was full");
    std::uint64_t counted = 0;
    for (const auto& line : lines) {
      for (auto it = std::sregex_iterator(line.begin(), line.end(), dropped);
           it != std::sregex_iterator(); ++it) {
        counted += std::stoull((*it)[1]);
      }
    }
    EXPECT_EQ(counted, 3u * static_cast<std::uint64_t>(c.rounds)) << testing::PrintToString(lines);
    EXPECT_THAT(lines.front(), testing::HasSubstr("span queue is full (2048 spans)"));
  }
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

TEST(AgentLog, ALineThatWouldWaitIsLeftOutOnceToldNeverToWait) {
  const auto dir = testsupport::make_temp_directory("corvane-log-");
  const std::string path = (dir / "halyard.log").string();
  {
    halyard::AgentLog log(path, halyard::kDebug, 1 << 20);
    log.never_wait();
    log.lock_for_fork();  // held elsewhere
    log.write(halyard::kInfo, "left out");
    log.unlock_after_fork();
    log.write(halyard::kInfo, "written");
  }
  std::ifstream in(path);
  std::stringstream contents;
  contents << in.rdbuf();
  const std::string text = contents.str();
  EXPECT_THAT(text, testing::HasSubstr("written"));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("left out")));
  std::filesystem::remove_all(dir);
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

TEST(HttpExport, AFailureSaysWhatTheServerSaid) {
  const struct {
    std::string body, content_type, problem;
  } cases[] = {
      {testsupport::rpc_status(3, "invalid trace id"), "application/x-protobuf",
       "HTTP status 400: invalid trace id"},
      {R"({"code":16,"message":"missing api key"})", "application/json",
       "HTTP status 400: missing api key"},
      // A proxy's page: its start, on one line.
      {"<html>\r\n<h1>Request\x01 refused</h1>\n</html>", "text/html",
       "HTTP status 400: <html>  <h1>Request  refused</h1> </html>"},
      {std::string("\x00\x01", 2), "application/octet-stream", "HTTP status 400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    OtlpReceiver receiver;
    receiver.script({{400, "", false, c.body, c.content_type}});
    halyard::HttpTransport transport(fast_options(receiver.traces_url()));
    const auto result = transport.send("x", std::chrono::steady_clock::now() + 10s);
    EXPECT_FALSE(result.delivered);
    EXPECT_EQ(result.problem, c.problem);
  }
}

TEST(HttpExport, WhatTheServerSaidNeverShowsAHeaderValueItWasSent) {
  // A collector that echoes the request's headers, in any of the answers
  // whose text halyard keeps: the configured headers' values, the URL's
  // credentials (and the Basic credentials made of them), the protocol's
  // own headers, in any letter case, and one past where the text is cut.
  const std::string token = "Bearer s3cr3t-t0ken";
  const std::string echoed = "you sent Authorization: " + token +
                             ", X-API-Key: K3yK3yK3y, Authorization: Basic " +
                             "dXNlcjpwYTU1IHdvcmQ=, password pa55%20word, user-agent: " +
                             std::string(halyard::kUserAgent) + ", BEARER S3CR3T-T0KEN";
  const std::string far = std::string(280, '.') + token;  // across the cut at 300
  const struct {
    const char* name;
    int status;
    std::string body, content_type;
    bool partial_success;
  } cases[] = {
      {"a text body", 401, echoed, "text/plain", false},
      {"a JSON status", 401, nlohmann::json({{"code", 16}, {"message", echoed}}).dump(),
       "application/json", false},
      {"a protobuf status", 401, testsupport::rpc_status(16, echoed), "application/x-protobuf",
       false},
      {"a JSON status, the token at the cut", 401,
       nlohmann::json({{"code", 16}, {"message", far}}).dump(), "application/json", false},
      {"a partial success's message", 200, testsupport::otlp_partial_success(1, echoed),
       "application/x-protobuf", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OtlpReceiver receiver;
    receiver.script({{c.status, "", false, c.body, c.content_type}});
    auto options =
        fast_options("http://user:pa55%20word@127.0.0.1:" +
                     receiver.endpoint().substr(receiver.endpoint().rfind(':') + 1) + "/v1/traces");
    options.headers = {{"Authorization", token}, {"X-API-Key", "K3yK3yK3y"}};
    halyard::HttpTransport transport(options);
    const auto result = transport.send("x", std::chrono::steady_clock::now() + 10s);
    const auto requests = receiver.requests();
    EXPECT_EQ(requests.size(), 1u);
    for (const auto& request : requests) {
      EXPECT_EQ(request.headers.count("X-API-Key"), 1u);  // it was sent
    }
    const std::string said = c.partial_success ? result.warning : result.problem;
    EXPECT_THAT(said, testing::HasSubstr("[header value]"));
    std::string lowered = said;
    for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const std::string secret :
         {"s3cr3", "k3yk3yk3y", "dxnlcjpwytu1ihdvcmq=", "pa55", "otel-otlp-exporter"}) {
      EXPECT_EQ(lowered.find(secret), std::string::npos) << secret << " in: " << said;
    }
    EXPECT_LE(said.size(), 340u);
  }
}

TEST(HttpExport, AnEndpointMistakeIsRecognisedAndItsLikelyCauseSaidOnce) {
  // The endpoints as the configuration resolves them (the base endpoint
  // as given beside the URL used), against an OTLP/HTTP receiver.
  OtlpReceiver receiver;
  const std::string port = receiver.endpoint().substr(receiver.endpoint().rfind(':') + 1);
  const struct {
    const char* name;
    halyard::Protocol protocol;
    std::string base, url;
    std::string problem;  // how the problem starts: a pattern
    std::string cause;
  } cases[] = {
      {"OTLP/gRPC to an OTLP/HTTP receiver", halyard::Protocol::kGrpc, receiver.endpoint(),
       receiver.endpoint(),
       // It closes the connection as the request is sent, or before it
       // answers.
       "(Server returned nothing|Failed sending data to the peer|Failure when receiving data "
       "from the peer)",
       "the server does not speak gRPC's HTTP/2: it may be an OTLP/HTTP receiver (4318 is "
       "OTLP/HTTP's usual port, 4317 gRPC's); for it, set "
       "OTEL_EXPORTER_OTLP_PROTOCOL=http/protobuf"},
      {"gRPC's host:port, which takes TLS, to a receiver without", halyard::Protocol::kGrpc,
       "127.0.0.1:" + port, "https://127.0.0.1:" + port, "SSL connect error",
       "the endpoint 127.0.0.1:" + port +
           " has no scheme, so gRPC reaches it over TLS (OTEL_EXPORTER_OTLP_INSECURE is not set), "
           "and the server may have none: for one without, set OTEL_EXPORTER_OTLP_INSECURE=true "
           "or give http://127.0.0.1:" +
           port},
      {"a traces endpoint without a path", halyard::Protocol::kHttpProtobuf, "",
       receiver.endpoint(), "HTTP status 404",
       "the traces endpoint " + receiver.endpoint() +
           " has no path: OTEL_EXPORTER_OTLP_TRACES_ENDPOINT is used as it is, so it needs "
           "/v1/traces (OTEL_EXPORTER_OTLP_ENDPOINT is the one /v1/traces is added to)"},
      {"a base endpoint that ends in /v1/traces", halyard::Protocol::kHttpProtobuf,
       receiver.traces_url() + "/", receiver.traces_url() + "/v1/traces", "HTTP status 404",
       "the base endpoint (OTEL_EXPORTER_OTLP_ENDPOINT) " + receiver.traces_url() +
           " already ends in /v1/traces, to which /v1/traces is added (" + receiver.traces_url() +
           "/v1/traces): give it without the path, or give the whole URL as "
           "OTEL_EXPORTER_OTLP_TRACES_ENDPOINT, which is used as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = fast_options(c.url);
    options.protocol = c.protocol;
    options.endpoint = c.base;
    options.max_attempts = 1;
    halyard::HttpTransport transport(options);
    const auto first = transport.send("x", std::chrono::steady_clock::now() + 10s);
    EXPECT_FALSE(first.delivered);
    EXPECT_THAT(first.problem, testing::ContainsRegex("^" + c.problem));
    EXPECT_THAT(first.problem, testing::EndsWith("; likely cause: " + c.cause));
    // Said once for the backend: neither again, nor by its other
    // transports.
    EXPECT_THAT(transport.send("x", std::chrono::steady_clock::now() + 10s).problem,
                testing::Not(testing::HasSubstr("likely cause")));
    halyard::HttpTransport beside(options, halyard::kGrpcMetricsExportPath);
    EXPECT_THAT(beside.send("x", std::chrono::steady_clock::now() + 10s).problem,
                testing::Not(testing::HasSubstr("likely cause")));
  }
}

TEST(ConsoleExport, PrintsEachSpanReadably) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  halyard::ExportOptions options;
  options.schedule_delay = 10ms;
  halyard::SpanData s = span(1);
  s.tags = R"({"messaging.ibmmq.reason_code":"2033","app":"line\nbreak","error":"MQ failed"})";
  {
    halyard::BatchProcessor processor(options, {{{"service.name", "orders"}}},
                                      std::make_unique<halyard::ConsoleTransport>(pipe_fds[1]),
                                      [](int, const std::string&) {});
    processor.submit(s);
    ASSERT_TRUE(processor.flush(30s));
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipe_fds[0]);
  EXPECT_THAT(text, testing::HasSubstr("resource service.name=\"orders\"\n"));
  EXPECT_THAT(text, testing::HasSubstr("span \"PUT Q1\" PRODUCER trace " + s.trace_id + " span " +
                                       s.span_id + "\n"));
  EXPECT_THAT(text, testing::HasSubstr("  start 1970-01-01T00:00:00.001000Z duration 1000 us "
                                       "status ERROR \"MQ failed\"\n"));
  EXPECT_THAT(text, testing::HasSubstr("\n  messaging.ibmmq.reason_code = 2033\n"));
  // Nothing in a value can start a line of its own.
  EXPECT_THAT(text, testing::HasSubstr("\n  app = \"line\\nbreak\"\n"));
}

TEST(ServiceResources, AClientsAddressIsTheHostOfItsConnectionName) {
  const struct {
    const char* connection_name;
    const char* host;
  } cases[] = {{"192.0.2.10", "192.0.2.10"},
               {"mq.example.com(1414)", "mq.example.com"},
               {" 10.0.0.1 (1414) ", "10.0.0.1"},
               {"fe80::1(1414)", "fe80::1"},
               {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(halyard::connection_host(c.connection_name), c.host) << c.connection_name;
  }
}

TEST(FileExport, WritesOneOtlpJsonRequestALine) {
  const auto dir = testsupport::make_temp_directory("halyard-file-");
  const std::string path = (dir / "spans.jsonl").string();
  halyard::ExportOptions options;
  options.max_export_batch_size = 2;
  options.schedule_delay = 10ms;
  halyard::BatchProcessor processor(options, {{{"service.name", "t"}}},
                                    std::make_unique<halyard::FileTransport>(path, 1 << 20),
                                    [](int, const std::string&) {});
  for (int i = 0; i < 5; ++i) processor.submit(span(i));
  ASSERT_TRUE(processor.flush(30s));
  std::ifstream in(path);
  std::string line;
  std::size_t spans = 0, lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    const auto request = nlohmann::json::parse(line);
    spans += request["resourceSpans"][0]["scopeSpans"][0]["spans"].size();
  }
  EXPECT_EQ(spans, 5u);
  EXPECT_GE(lines, 3u);
  std::filesystem::remove_all(dir);
}

}  // namespace
