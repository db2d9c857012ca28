// OTLP/HTTP, protobuf or JSON, through libcurl (WinHTTP on Windows), and
// OTLP/gRPC through libcurl's HTTP/2: the same protobuf body framed as a
// gRPC message, its outcome the gRPC status. TLS certificates are always
// verified; a CA file may add trust, and a client certificate prove who we
// are to an endpoint that asks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "settings/options.h"
#include "settings/version.h"
#include "transport/endpoint_hints.h"
#include "transport/grpc_wire.h"
#include "transport/retry_policy.h"
#include "transport/sent_values.h"
#include "transport/shared_backend.h"
#include "transport/transport.h"

namespace halyard {

class HttpTransport : public Transport {
 public:
  // To options.traces_endpoint, the resolved URL (for gRPC the server,
  // to whose grpc_method it posts).
  explicit HttpTransport(const ExportOptions& options,
                         std::string_view grpc_method = kGrpcTraceExportPath);
  ~HttpTransport() override;

  SendResult send(std::string_view body, std::chrono::steady_clock::time_point deadline) override;
  // The URL without any user name or password in it.
  std::string describe() const override;
  Encoding encoding() const override { return encoding_; }
  std::string_view component_type() const override {
    return grpc_                              ? "otlp_grpc_span_exporter"
           : encoding_ == Encoding::kOtlpJson ? "otlp_http_json_span_exporter"
                                              : "otlp_http_span_exporter";
  }
  // The URL's host and port.
  std::optional<ServerAddress> server() const override { return server_; }
  void end_by(std::chrono::steady_clock::time_point deadline) override;
  std::optional<Hold> hold() const override { return backend_->hold(); }
  void return_when_held() override { returns_when_held_ = true; }
  void report_to(TransportReport report) override { report_ = std::move(report); }
  // Whether an attempt under way is to be given up now: the HTTP client
  // asks while it waits for an answer.
  bool past_end_deadline() const;

  // What is kept of an answer's body: enough for any status message.
  static constexpr std::size_t kKeptAnswer = 64 * 1024;

 private:
  struct Attempt {
    long status = 0;  // HTTP's; 0: no answer
    std::string problem;
    std::string retry_after_text;  // the answer's Retry-After header
    std::optional<std::chrono::milliseconds> retry_after;
    // What the answer that asked to wait said, as the log says it.
    std::string wait_why;
    // The values the request sent, which nothing taken from the answer
    // may show.
    SentValues sent;
    std::string body;  // the answer's start
    std::string content_type;
    bool hopeless = false;  // no retry can succeed (the settings are wrong)
    ClientFailure failure = ClientFailure::kNone;
    // gRPC's status (-1: none came), its message and details.
    int grpc_status = -1;
    std::string grpc_message;
    std::string grpc_details;
  };
  enum class Verdict { kDelivered, kRetry, kFinal };
  // What an attempt's answer means for the export; a failure's problem and
  // retry delay filled in.
  Verdict judge(Attempt& attempt) const;
  Verdict judge_grpc(Attempt& attempt) const;
  // The header lines of a request with this timeout ("Name: value"), the
  // configured ones among them, as both HTTP clients send them; and the
  // values a request with them sends, the User-Agent's and the URL's
  // credentials besides.
  std::vector<std::string> request_headers(std::chrono::milliseconds timeout) const;
  SentValues values_sent(const std::vector<std::string>& header_lines) const;
  // timeout 0: none of its own. The HTTP client is the platform's:
  // libcurl, or WinHTTP on Windows; it fills in the answer, or the problem
  // when there is none.
  Attempt post(std::string_view body, std::chrono::milliseconds timeout);
  // An answer that is not a success: its problem, with what the server
  // said, and when to try again.
  static void explain_failure(Attempt& attempt);
  static void* open_client();
  static void close_client(void* client);
  // The end's deadline once end_by() was called.
  std::optional<std::chrono::steady_clock::time_point> end_deadline() const;
  // Waits out a back-off, or less when the end comes meanwhile.
  void back_off(std::chrono::milliseconds wait);
  // Waits while the backend asks to wait, moving the export's deadline on
  // by as long: the time the backend asks for is not the export's. False
  // when the send is to stop instead, with result.held set: the wait would
  // pass the process's end, or this transport returns when held.
  bool wait_out_hold(std::chrono::steady_clock::time_point& deadline, SendResult& result);
  // Sleeps until until, or, before the end, until end_by() is called.
  void wait_for_hold(std::chrono::steady_clock::time_point until);
  // Says a line through the report, when it has one and the line is not
  // empty.
  void say(int level, const std::string& line) const;

  std::string url_;
  bool grpc_;
  Encoding encoding_;
  std::map<std::string, std::string> headers_;
  std::chrono::milliseconds timeout_;
  bool gzip_;
  std::string ca_file_;
  std::string client_certificate_;
  std::string client_key_;
  RetryPolicy retry_;
  void* client_ = nullptr;
  std::shared_ptr<SharedBackend> backend_;
  EndpointUse use_;
  ServerAddress server_;
  bool returns_when_held_ = false;
  TransportReport report_;
  // Steady-clock ticks of the end's deadline; 0 while the process runs.
  std::atomic<std::chrono::steady_clock::rep> end_deadline_{0};
  std::mutex end_mutex_;
  std::condition_variable end_wake_;
};

// A URL as it may be logged: "user:password@" left out.
std::string redacted_url(const std::string& url);

// gzip of data, as a Content-Encoding: gzip body.
std::string gzip(std::string_view data);

// What halyard says it is to the endpoints it sends to: its own product
// token, and in a comment (RFC 9110) what it is, an OTLP exporter in C++.
// It claims no OpenTelemetry exporter's token: it is none of theirs, and
// a backend counting their versions would count a version that does not
// exist.
inline constexpr const char* kUserAgent = "halyard/" HALYARD_VERSION " (OTLP exporter; C++)";

}  // namespace halyard
