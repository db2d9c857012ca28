// What the metrics' export says: its first delivery, a failure once per
// episode (and what it cost), the recovery, and a metric that reached its
// cardinality limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "export_fixtures.h"
#include "grpc_receiver.h"
#include "otlp_attributes.h"
#include "otlp_protobuf_json.h"
#include "otlp_receiver.h"
#include "pipeline/batch_processor.h"
#include "pipeline/metrics_export.h"
#include "transport/http_transport.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class ScriptedTransport : public halyard::Transport {
 public:
  explicit ScriptedTransport(std::deque<bool> outcomes, std::vector<std::string>* bodies)
      : outcomes_(std::move(outcomes)), bodies_(bodies) {}
  halyard::SendResult send(std::string_view body, std::chrono::steady_clock::time_point) override {
    bodies_->emplace_back(body);
    halyard::SendResult result;
    result.delivered = outcomes_.empty() || outcomes_.front();
    if (!outcomes_.empty()) outcomes_.pop_front();
    if (!result.delivered) result.problem = "HTTP status 503";
    return result;
  }
  std::string describe() const override { return "http://collector/v1/metrics"; }
  halyard::Encoding encoding() const override { return halyard::Encoding::kOtlpJson; }
  std::string_view component_type() const override { return "otlp_http_span_exporter"; }

 private:
  std::deque<bool> outcomes_;
  std::vector<std::string>* bodies_;
};

halyard::SpanData put_on(const std::string& queue) {
  halyard::SpanData span;
  span.name = "PUT " + queue;
  span.kind = 3;
  span.start_micros = 1765700000000000;
  span.end_micros = span.start_micros + 1000;
  span.trace_id = "4bf92f3577b34da6a3ce929d0e0e4736";
  span.tags = R"({"messaging.operation.name":"PUT","messaging.destination.name":")" + queue + "\"}";
  return span;
}

struct Exported {
  std::vector<std::string> lines;
  std::vector<std::string> bodies;
};

// Puts on the queues before each export, exports with the outcomes given.
Exported run(halyard::Temporality temporality, std::size_t limit, std::deque<bool> outcomes,
             const std::vector<std::vector<std::string>>& puts_per_export) {
  Exported out;
  halyard::MetricsOptions options;
  options.temporality = temporality;
  options.cardinality_limit = limit;
  halyard::MetricsExport metrics(
      options, std::make_unique<ScriptedTransport>(std::move(outcomes), &out.bodies),
      [&](int, const std::string& text) { out.lines.push_back(text); });
  const halyard::Resource process{{{"service.name", "orders"}}};
  halyard::SpanDetails details;
  for (const auto& queues : puts_per_export) {
    for (const auto& queue : queues) {
      const auto span = put_on(queue);
      details.read(span);
      metrics.measure(span, details, process);
    }
    metrics.export_now(std::chrono::steady_clock::time_point::max(), process, {});
  }
  return out;
}

TEST(MetricsExport, SaysTheFirstDeliveryAFailureOnceAndTheRecovery) {
  const auto cumulative = run(halyard::Temporality::kCumulative, 10, {true, false, false, true},
                              {{"A"}, {"A"}, {"A"}, {"A"}});
  EXPECT_THAT(cumulative.lines,
              // Two points measured, five of halyard's health.
              ElementsAre("metrics export to http://collector/v1/metrics works: the first 7 "
                          "points were delivered",
                          "metrics export to http://collector/v1/metrics failed (HTTP status "
                          "503); the next export carries the cumulative totals again",
                          "metrics export to http://collector/v1/metrics works again"));
  // The last request holds every put: nothing was lost.
  const auto last = nlohmann::json::parse(cumulative.bodies.back());
  EXPECT_THAT(last.dump(), HasSubstr(R"("name":"messaging.client.sent.messages")"));
  EXPECT_THAT(last.dump(), HasSubstr(R"("asInt":"4")"));

  const auto delta =
      run(halyard::Temporality::kDelta, 10, {false, false, true}, {{"A"}, {"A"}, {"A"}});
  ASSERT_EQ(delta.lines.size(), 2u);
  EXPECT_THAT(delta.lines[0], HasSubstr("delta points were lost"));
  EXPECT_THAT(delta.lines[1], testing::MatchesRegex(".*works again; [0-9]+ points were lost "
                                                    "meanwhile"));
}

TEST(MetricsExport, AMetricThatReachesItsCardinalityLimitIsSaidOnce) {
  const auto exported =
      run(halyard::Temporality::kCumulative, 2, {}, {{"A", "B", "C", "D"}, {"E"}});
  EXPECT_THAT(exported.lines,
              testing::Contains("metric messaging.client.operation.duration reached its "
                                "cardinality limit (2 attribute sets, "
                                "HALYARD_METRICS_CARDINALITY_LIMIT): further sets are counted "
                                "under otel.metric.overflow=true"));
  EXPECT_EQ(std::count_if(exported.lines.begin(), exported.lines.end(),
                          [](const std::string& line) { return line.starts_with("metric "); }),
            2);  // each metric once: the duration and the count of messages sent
  EXPECT_THAT(exported.bodies.back(), HasSubstr(R"("key":"otel.metric.overflow")"));
}

TEST(MetricsExport, EachExportOfSpansIsTimedAndAFailedOneMarked) {
  std::vector<std::string> bodies;
  halyard::MetricsExport metrics({},
                                 std::make_unique<ScriptedTransport>(std::deque<bool>{}, &bodies),
                                 [](int, const std::string&) {});
  using std::chrono::milliseconds;
  const halyard::SpanExporterName exporter{"otlp_grpc_span_exporter", std::nullopt};
  halyard::ExportOutcome delivered;
  delivered.delivered = true;
  const halyard::ExportOutcome failed;  // of which nothing is known
  metrics.record_export(exporter, milliseconds(30), delivered);
  metrics.record_export(exporter, milliseconds(3), delivered);
  metrics.record_export(exporter, milliseconds(2000), failed);
  const halyard::Resource process{{{"service.name", "orders"}}};
  metrics.export_now(std::chrono::steady_clock::time_point::max(), process, {});
  ASSERT_EQ(bodies.size(), 1u);
  const auto request = nlohmann::json::parse(bodies[0]);
  std::vector<std::pair<std::string, std::string>> seen;  // error type, count
  for (const auto& metric : request["resourceMetrics"][0]["scopeMetrics"][0]["metrics"]) {
    if (metric["name"] != "otel.sdk.exporter.operation.duration") continue;
    for (const auto& point : metric["histogram"]["dataPoints"]) {
      std::string error = "none";
      for (const auto& a : point["attributes"]) {
        if (a["key"] == "error.type") error = a["value"]["stringValue"];
      }
      seen.emplace_back(error, point["count"]);
    }
  }
  EXPECT_THAT(seen,
              testing::UnorderedElementsAre(std::pair<std::string, std::string>{"none", "2"},
                                            std::pair<std::string, std::string>{"_OTHER", "1"}));
}

// The health metrics of the last metrics request: each point's attributes
// (as text) and count, by metric name.
using Points = std::vector<std::pair<std::map<std::string, std::string>, std::string>>;
// Each point's attributes as texts, an integer's marked by a '#' before
// its digits: the conventions type ports and status codes as integers.
std::map<std::string, std::string> typed_texts(const nlohmann::json& list) {
  std::map<std::string, std::string> out = testsupport::attribute_texts(list);
  for (const auto& [key, value] : testsupport::attribute_values(list)) {
    if (value.contains("intValue")) out[key] = "#" + out[key];
  }
  return out;
}

std::map<std::string, Points> health_points(const std::string& body) {
  std::map<std::string, Points> out;
  const auto request = nlohmann::json::parse(body);
  for (const auto& metric : request["resourceMetrics"][0]["scopeMetrics"][0]["metrics"]) {
    const auto& data = metric.contains("sum") ? metric["sum"] : metric["histogram"];
    for (const auto& point : data["dataPoints"]) {
      out[metric["name"]].emplace_back(typed_texts(point["attributes"]),
                                       point.contains("asInt") ? point["asInt"] : point["count"]);
    }
  }
  return out;
}

TEST(MetricsExport, TheExportersMetricsNameTheServerAndWhatEndedEachExport) {
  using namespace std::chrono_literals;
  using Attributes = std::map<std::string, std::string>;
  const auto port_of = [](const std::string& url) { return url.substr(url.rfind(':') + 1); };
  testsupport::GrpcReceiver grpc({"status:14"});
  ASSERT_EQ(grpc.failure(), "");
  const struct {
    const char* name;
    std::vector<testsupport::ScriptedAnswer> answers;  // the HTTP receiver's
    bool to_grpc;
    bool unreachable;   // to a port where nothing listens
    std::string error;  // error.type; empty: delivered in full
    Attributes status;  // the duration's status attribute
  } cases[] = {
      {"delivered", {}, false, false, "", {{"http.response.status_code", "#200"}}},
      {"delivered, the span rejected (partial success)",
       {{200, "", false, testsupport::otlp_partial_success(1, ""), "application/x-protobuf"}},
       false,
       false,
       "rejected",
       {{"http.response.status_code", "#200"}}},
      {"refused with HTTP 503",
       {{503, ""}},
       false,
       false,
       "503",
       {{"http.response.status_code", "#503"}}},
      {"refused with gRPC's UNAVAILABLE",
       {},
       true,
       false,
       "UNAVAILABLE",
       {{"rpc.response.status_code", "UNAVAILABLE"}}},
      {"no connection", {}, false, true, "connection_failed", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::OtlpReceiver http;
    http.script(c.answers);
    const std::string endpoint = c.to_grpc       ? grpc.url()
                                 : c.unreachable ? "http://127.0.0.1:1"
                                                 : http.endpoint();
    auto options = testsupport::fast_options(c.to_grpc ? endpoint : endpoint + "/v1/traces");
    if (c.to_grpc) options.protocol = halyard::Protocol::kGrpc;
    options.max_attempts = 1;
    std::vector<std::string> metrics_bodies;
    {
      halyard::BatchProcessor processor(
          options, {}, std::make_unique<halyard::HttpTransport>(options),
          [](int, const std::string&) {}, {},
          std::make_unique<halyard::MetricsExport>(
              halyard::MetricsOptions{},
              std::make_unique<ScriptedTransport>(std::deque<bool>{}, &metrics_bodies),
              [](int, const std::string&) {}));
      ASSERT_TRUE(processor.submit(put_on("A")));
      EXPECT_TRUE(processor.flush(30s));
      processor.shutdown(5s);
    }
    ASSERT_FALSE(metrics_bodies.empty());
    auto points = health_points(metrics_bodies.back());
    const std::string type = c.to_grpc ? "otlp_grpc_span_exporter" : "otlp_http_span_exporter";
    Attributes exporter{{"otel.component.type", type},
                        {"otel.component.name", type + "/0"},
                        {"server.address", "127.0.0.1"},
                        {"server.port", "#" + port_of(endpoint)}};
    Attributes ended = exporter;
    if (!c.error.empty()) ended["error.type"] = c.error;
    // The span, delivered, or rejected or lost beside a delivered count of 0.
    Points exported{{ended, "1"}};
    if (!c.error.empty()) exported.insert(exported.begin(), {exporter, "0"});
    EXPECT_EQ(points["otel.sdk.exporter.span.exported"], exported);
    Attributes timed = ended;
    timed.insert(c.status.begin(), c.status.end());
    EXPECT_EQ(points["otel.sdk.exporter.operation.duration"], (Points{{timed, "1"}}));
  }
}

TEST(MetricsExport, WaitsAsLongAsTheBackendAskedItOrTheSpansToWait) {
  using namespace std::chrono_literals;
  // The spans' and the metrics' transports to one backend: whichever of
  // them it asks to wait, neither sends before its time, and the metrics'
  // export, on the thread that also takes the spans, never waits in it.
  for (const bool metrics_asked : {false, true}) {
    SCOPED_TRACE(metrics_asked ? "the metrics were asked" : "the spans were asked");
    testsupport::OtlpReceiver receiver;
    receiver.script({{429, "1"}});
    halyard::ExportOptions connection;
    connection.traces_endpoint = receiver.traces_url();
    connection.max_attempts = 1;
    halyard::HttpTransport spans(connection);
    connection.traces_endpoint = receiver.endpoint() + "/v1/metrics";
    connection.max_attempts = 5;
    std::vector<std::string> lines;
    halyard::MetricsExport metrics({}, std::make_unique<halyard::HttpTransport>(connection),
                                   [&](int, const std::string& text) { lines.push_back(text); });
    const halyard::Resource process{{{"service.name", "orders"}}};
    const auto deadline = [] { return std::chrono::steady_clock::now() + 10s; };
    if (metrics_asked) {
      metrics.export_now(std::chrono::steady_clock::time_point::max(), process, {});
      EXPECT_EQ(receiver.requests().size(), 1u);  // no second attempt waited for
      EXPECT_TRUE(spans.send("x", deadline()).delivered);
      const auto requests = receiver.requests();
      EXPECT_EQ(requests.size(), 2u);
      if (requests.size() != 2) continue;
      EXPECT_EQ(requests[1].path, "/v1/traces");
      EXPECT_GE(requests[1].at - requests[0].at, 1s);
    } else {
      EXPECT_FALSE(spans.send("x", deadline()).delivered);
      metrics.export_now(std::chrono::steady_clock::time_point::max(), process, {});
      const auto requests = receiver.requests();
      EXPECT_EQ(requests.size(), 1u);  // the export is put off
      if (requests.empty()) continue;
      EXPECT_GE(metrics.due(), requests[0].at + 1s);
    }
  }
}

TEST(MetricsExport, WhatWasNotDeliveredAtShutdownIsSaid) {
  using namespace std::chrono_literals;
  using testsupport::ScriptedAnswer;
  // Spans go to a transport that takes them at once, to a backend that
  // hangs, or to the metrics' own backend; the metrics' backend answers as
  // scripted. What the shutdown says of the metrics:
  enum class Spans { kTaken, kHanging, kBesideTheMetrics };
  const struct {
    const char* name;
    Spans spans;
    std::vector<ScriptedAnswer> metrics_answers;
    std::chrono::milliseconds flush_timeout;
    std::string line;  // a pattern; empty: nothing
  } cases[] = {
      {"delivered", Spans::kTaken, {}, 5s, ""},
      {"no answer", Spans::kTaken, std::vector<ScriptedAnswer>(3, {200, "", true}), 300ms,
       "metrics export to http://127.0.0.1:[0-9]+/v1/metrics at shutdown: (its last request "
       "\\([0-9]+ points\\) had no answer \\(flush_timeout_ms 300 ran out\\)|the last export "
       "failed \\(no answer before the process's end\\)); no metrics were delivered"},
      {"not made: the spans took the time",
       Spans::kHanging,
       {},
       300ms,
       "metrics export to http://127.0.0.1:[0-9]+/v1/metrics at shutdown: the last export was "
       "not made \\(flush_timeout_ms 300 ran out\\); no metrics were delivered"},
      {"failed",
       Spans::kTaken,
       {{400, ""}},
       5s,
       "metrics export to http://127.0.0.1:[0-9]+/v1/metrics at shutdown: the last export "
       "failed \\(HTTP status 400\\); no metrics were delivered"},
      {"not made: the backend asked to wait past the end",
       Spans::kBesideTheMetrics,
       {{429, "30"}},
       2s,
       "metrics export to http://127.0.0.1:[0-9]+/v1/metrics at shutdown: the last export was "
       "not made \\(the backend asked to wait [0-9.]+ s more \\(HTTP status 429, Retry-After: "
       "30\\)\\); no metrics were delivered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::OtlpReceiver metrics_backend;
    metrics_backend.script(c.metrics_answers);
    testsupport::OtlpReceiver spans_backend;
    spans_backend.script(std::vector<ScriptedAnswer>(3, {200, "", true}));
    halyard::ExportOptions options;
    options.schedule_delay = 10ms;
    options.flush_timeout = c.flush_timeout;
    options.traces_endpoint =
        c.spans == Spans::kHanging ? spans_backend.traces_url() : metrics_backend.traces_url();
    std::vector<std::string> span_bodies;
    std::unique_ptr<halyard::Transport> spans;
    if (c.spans == Spans::kTaken) {
      spans = std::make_unique<ScriptedTransport>(std::deque<bool>{}, &span_bodies);
    } else {
      spans = std::make_unique<halyard::HttpTransport>(options);
    }
    auto connection = options;
    connection.traces_endpoint = metrics_backend.endpoint() + "/v1/metrics";
    std::mutex mutex;
    std::vector<std::string> lines;
    const auto say = [&](int, const std::string& text) {
      std::lock_guard lock(mutex);
      lines.push_back(text);
    };
    {
      halyard::BatchProcessor processor(
          options, {}, std::move(spans), say, {},
          std::make_unique<halyard::MetricsExport>(
              halyard::MetricsOptions{}, std::make_unique<halyard::HttpTransport>(connection),
              say));
      EXPECT_TRUE(processor.submit(put_on("A")));
      processor.request_flush();
      if (c.spans == Spans::kHanging) spans_backend.wait_for(1);
      if (c.spans == Spans::kBesideTheMetrics) metrics_backend.wait_for(1);
      if (c.spans == Spans::kTaken) {
        EXPECT_TRUE(processor.flush(30s));
      }
      processor.shutdown(c.flush_timeout);
      metrics_backend.release_hanging();
      spans_backend.release_hanging();
    }
    std::vector<std::string> about_metrics;
    for (const auto& line : lines) {
      if (line.starts_with("metrics export") && line.find("at shutdown") != std::string::npos) {
        about_metrics.push_back(line);
      }
    }
    if (c.line.empty()) {
      EXPECT_THAT(about_metrics, testing::IsEmpty());
    } else {
      EXPECT_THAT(about_metrics, ElementsAre(testing::MatchesRegex(c.line)));
    }
    // No line says a next export follows the last.
    for (const auto& line : lines) EXPECT_THAT(line, testing::Not(HasSubstr("the next export")));
  }
}

}  // namespace
