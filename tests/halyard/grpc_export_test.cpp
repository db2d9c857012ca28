// OTLP/gRPC against gRPC's own JavaScript server: the framing, headers and
// compression it reads, and the outcome of each status it answers with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "grpc_receiver.h"
#include "otlp_protobuf_json.h"
#include "otlp_receiver.h"
#include "transport/grpc_wire.h"
#include "transport/http_transport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::GrpcReceiver;

// An ExportTraceServiceRequest with one span per name, written by hand so
// that the server's decoding checks nothing of halyard's encoder.
std::string request_with_spans(const std::vector<std::string>& names) {
  using testsupport::protobuf::put_bytes;
  std::string scope_spans;
  for (const std::string& name : names) {
    std::string span;
    put_bytes(span, 1, std::string(16, '\x11'));  // trace_id
    put_bytes(span, 2, std::string(8, '\x22'));   // span_id
    put_bytes(span, 5, name);
    put_bytes(scope_spans, 2, span);
  }
  std::string resource_spans;
  put_bytes(resource_spans, 2, scope_spans);
  std::string request;
  put_bytes(request, 1, resource_spans);
  return request;
}

halyard::ExportOptions grpc_options(const std::string& endpoint) {
  halyard::ExportOptions options;
  options.protocol = halyard::Protocol::kGrpc;
  options.traces_endpoint = endpoint;
  options.initial_backoff = 1ms;
  options.max_backoff = 2ms;
  options.timeout = 5000ms;
  return options;
}

TEST(GrpcExport, TheServerDecodesEachRequestPlainOrGzipped) {
  for (const auto compression : {halyard::Compression::kNone, halyard::Compression::kGzip}) {
    SCOPED_TRACE(compression == halyard::Compression::kGzip ? "gzip" : "none");
    GrpcReceiver receiver({"ok"});
    ASSERT_EQ(receiver.failure(), "");
    auto options = grpc_options(receiver.url());
    options.compression = compression;
    halyard::HttpTransport transport(options);
    EXPECT_EQ(transport.describe(), receiver.url() + std::string(halyard::kGrpcTraceExportPath));
    // Two requests, the second on the connection the first opened.
    for (int i = 0; i < 2; ++i) {
      // gRPC's server takes a gzipped message only with its compressed flag
      // and grpc-encoding (and keeps that header to itself): decoded names
      // say both were right.
      const auto result = transport.send(request_with_spans({"PUT Q1", "GET Q1"}),
                                         std::chrono::steady_clock::now() + 10s);
      EXPECT_TRUE(result.delivered) << result.problem;
      EXPECT_EQ(result.attempts, 1);
    }
    const auto calls = receiver.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["names"], nlohmann::json({"PUT Q1", "GET Q1"}));
    EXPECT_EQ(calls[0]["userAgent"], "halyard/" HALYARD_VERSION " (OTLP exporter; C++)");
    // grpc-timeout: the request's own timeout, as the deadline the server sees.
    EXPECT_GT(calls[0]["deadlineLeftMs"].get<double>(), 4000);
    EXPECT_LE(calls[0]["deadlineLeftMs"].get<double>(), 5000);
  }
}

TEST(GrpcExport, EachStatusIsRetriedOrNotAsOtlpListsThem) {
  struct Case {
    int code;
    bool retryable;
  } const cases[] = {
      {1, true},   {2, false}, {3, false}, {4, true},   {5, false}, {6, false},
      {7, false},  {8, false}, {9, false}, {10, true},  {11, true}, {12, false},
      {13, false}, {14, true}, {15, true}, {16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    GrpcReceiver receiver({"status:" + std::to_string(c.code), "ok"});
    ASSERT_EQ(receiver.failure(), "");
    halyard::HttpTransport transport(grpc_options(receiver.url()));
    const auto result =
        transport.send(request_with_spans({"PUT Q"}), std::chrono::steady_clock::now() + 10s);
    EXPECT_EQ(result.delivered, c.retryable);
    EXPECT_EQ(result.attempts, c.retryable ? 2 : 1);
    EXPECT_EQ(receiver.calls().size(), c.retryable ? 2u : 1u);
    if (!c.retryable) {
      EXPECT_TRUE(result.final_answer);
      EXPECT_EQ(result.problem, "gRPC status " + std::to_string(c.code) + " " +
                                    halyard::grpc_status_name(c.code) + ": refused by the test (" +
                                    std::to_string(c.code) + ")");
    }
  }
}

TEST(GrpcExport, ResourceExhaustedWithRetryInfoWaitsTheDelayItGives) {
  GrpcReceiver receiver({"exhausted-retry", "ok"});
  ASSERT_EQ(receiver.failure(), "");
  halyard::HttpTransport transport(grpc_options(receiver.url()));
  const auto start = std::chrono::steady_clock::now();
  const auto result = transport.send(request_with_spans({"PUT Q"}), start + 10s);
  EXPECT_TRUE(result.delivered) << result.problem;
  EXPECT_EQ(result.attempts, 2);
  // The back-off is 1 ms; the server asked for 300.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
}

TEST(GrpcExport, ARetryInfoHoldsTheNextExportToo) {
  // One attempt an export: the second export, not a retry, is what the
  // server's delay holds back.
  for (const std::string answer : {"exhausted-retry", "unavailable-retry"}) {
    SCOPED_TRACE(answer);
    GrpcReceiver receiver({answer, "ok"});
    ASSERT_EQ(receiver.failure(), "");
    auto options = grpc_options(receiver.url());
    options.max_attempts = 1;
    halyard::HttpTransport transport(options);
    std::vector<std::string> lines;
    transport.report_to([&](int, const std::string& text) { lines.push_back(text); });
    const auto request = request_with_spans({"PUT Q"});
    EXPECT_FALSE(transport.send(request, std::chrono::steady_clock::now() + 10s).delivered);
    EXPECT_TRUE(transport.send(request, std::chrono::steady_clock::now() + 10s).delivered);
    const auto calls = receiver.calls();
    EXPECT_EQ(calls.size(), 2u);
    if (calls.size() == 2) {
      EXPECT_GE(calls[1]["atMs"].get<double>() - calls[0]["atMs"].get<double>(), 300);
    }
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) continue;
    EXPECT_THAT(lines[0],
                testing::HasSubstr(": the backend asks to wait 300 ms (gRPC status " +
                                   std::string(answer == "exhausted-retry" ? "8 RESOURCE_EXHAUSTED"
                                                                           : "14 UNAVAILABLE") +
                                   ", RetryInfo 300 ms)"));
  }
}

TEST(GrpcExport, PartialSuccessIsReadFromTheAnswer) {
  GrpcReceiver receiver({"partial"});
  ASSERT_EQ(receiver.failure(), "");
  halyard::HttpTransport transport(grpc_options(receiver.url()));
  const auto result =
      transport.send(request_with_spans({"PUT Q"}), std::chrono::steady_clock::now() + 10s);
  EXPECT_TRUE(result.delivered) << result.problem;
  EXPECT_EQ(result.rejected, 2);
  EXPECT_EQ(result.warning, "two spans too old");
}

TEST(GrpcExport, AServerThatNeverAnswersIsGivenUpAtTheTimeout) {
  GrpcReceiver receiver({"silent"});
  ASSERT_EQ(receiver.failure(), "");
  auto options = grpc_options(receiver.url());
  options.timeout = 300ms;
  options.max_attempts = 2;
  halyard::HttpTransport transport(options);
  const auto start = std::chrono::steady_clock::now();
  const auto result = transport.send(request_with_spans({"PUT Q"}), start + 10s);
  EXPECT_FALSE(result.delivered);
  EXPECT_EQ(result.attempts, 2);
  EXPECT_FALSE(result.problem.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(GrpcExport, WhatIsNoGrpcServerFailsWithWhyAndIsRetried) {
  // Nothing listens, or an OTLP/HTTP receiver (HTTP/1.1) does: no answer
  // in HTTP/2 comes, which may change (a server starting), so it is tried
  // again as a lost connection is.
  testsupport::OtlpReceiver http_receiver;
  for (const std::string& url : {std::string("http://127.0.0.1:1"), http_receiver.endpoint()}) {
    SCOPED_TRACE(url);
    auto options = grpc_options(url);
    options.max_attempts = 2;
    halyard::HttpTransport transport(options);
    const auto result =
        transport.send(request_with_spans({"PUT Q"}), std::chrono::steady_clock::now() + 10s);
    EXPECT_FALSE(result.delivered);
    EXPECT_EQ(result.attempts, 2);
    EXPECT_FALSE(result.problem.empty());
  }
}

TEST(GrpcWire, FramesTimeoutsAndHeaders) {
  EXPECT_EQ(halyard::grpc_frame("abc", false), std::string("\0\0\0\0\3abc", 8));
  EXPECT_EQ(halyard::grpc_frame("abc", true), std::string("\1\0\0\0\3abc", 8));
  EXPECT_EQ(halyard::grpc_unframe(std::string("\0\0\0\0\3abcdef", 11)), "abc");
  EXPECT_EQ(halyard::grpc_unframe(std::string("\0\0\0\0\7abc", 8)), std::nullopt);
  EXPECT_EQ(halyard::grpc_unframe(std::string("\1\0\0\0\3abc", 8)), std::nullopt);
  EXPECT_EQ(halyard::grpc_timeout(2500ms), "2500m");
  EXPECT_EQ(halyard::grpc_timeout(0ms), "1m");
  EXPECT_EQ(halyard::grpc_timeout(std::chrono::milliseconds(100000000)), "100000S");
  EXPECT_EQ(halyard::grpc_message_text("refused%20by%20%E2%9C%93%2"), "refused by \u2713%2");
  EXPECT_EQ(halyard::grpc_binary_header("aGk"), "hi");
  EXPECT_EQ(halyard::grpc_binary_header("aGk="), "hi");
  EXPECT_EQ(halyard::grpc_binary_header("a*b"), std::nullopt);
}

}  // namespace
