// OTLP/HTTP export against a real in-process receiver: retries as the
// exporter rules say, waits a backend asks for, what failures say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "export_fixtures.h"
#include "otlp_protobuf_json.h"
#include "otlp_receiver.h"
#include "transport/http_transport.h"
#include "transport/retry_policy.h"

namespace {

using namespace std::chrono_literals;
using testsupport::fast_options;
using testsupport::OtlpReceiver;
using testsupport::ScriptedAnswer;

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
              "halyard/" HALYARD_VERSION " (OTLP exporter; C++)");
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

TEST(HttpExport, TheServerIsTheUrlsHostAndPortOrTheSchemesOwn) {
  const struct {
    std::string url;
    std::string address;
    int port;
  } cases[] = {
      {"http://collector:4318/v1/traces", "collector", 4318},
      {"https://Collector.Example/v1/traces", "collector.example", 443},
      {"http://user:pa55@10.1.2.3/v1/traces", "10.1.2.3", 80},
      {"http://[::1]:4318/v1/traces", "::1", 4318},
      {"HTTPS://[2001:db8::7]?q=1", "2001:db8::7", 443},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto server = halyard::HttpTransport(fast_options(c.url)).server();
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->address, c.address);
    EXPECT_EQ(server->port, c.port);
  }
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

}  // namespace
