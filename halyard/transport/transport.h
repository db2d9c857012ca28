// Where export requests go: an OTLP/HTTP endpoint or an OTLP JSON lines
// file. Transports are called from the exporter thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halyard {

// What the bodies a transport carries are written in.
enum class Encoding { kOtlpProtobuf, kOtlpJson, kReadableText };

// How the HTTP client failed when no answer came, where that tells a
// mistake in the settings, the end's deadline, or the kind of failure an
// export's metrics name, apart.
enum class ClientFailure {
  kNone,             // an answer came, or the failure tells nothing
  kNothingAnswered,  // the connection closed without an answer (a server of another protocol)
  kTls,              // TLS could not be set up
  kTimeout,          // no answer within the request's time
  kNoConnection,     // no connection was made: refused, unreachable, or the name not resolved
};

// How the last attempt of a send ended: the status that judged it, or why
// no answer came.
struct LastAnswer {
  long http_status = 0;  // 0: no answer came
  int grpc_status = -1;  // -1: none came (OTLP/HTTP, or an answer without one)
  ClientFailure failure = ClientFailure::kNone;
};

// Where a transport sends, as OpenTelemetry's server.address and
// server.port name it (transport/server_address.h).
struct ServerAddress {
  std::string address;
  int port = 0;  // 0: not known
};

// A backend's request that nothing be sent to it before a time (HTTP's
// Retry-After on a retryable status, gRPC's RetryInfo).
struct Hold {
  std::chrono::steady_clock::time_point until;
  std::string why;  // what it answered, as the log says it
};

struct SendResult {
  bool delivered = false;
  int attempts = 0;
  std::string problem;  // why the last attempt failed
  // The last answer means no retry can help (a status not worth
  // repeating, settings that cannot work): fewer attempts were not cut
  // short.
  bool final_answer = false;
  // A delivered request's spans that the backend refused, and what it said
  // (partial success).
  std::int64_t rejected = 0;
  std::string warning;
  // The send stopped because the backend asked to wait until held->until:
  // past the process's end, or, for a transport told to return_when_held(),
  // at all. No request went to it after it asked.
  std::optional<Hold> held;
  // How the last attempt ended; when the export's time ran out before
  // any, failure is kTimeout.
  LastAnswer last;
};

// Where a transport says what only it sees (a backend asking to wait, and
// when it stops asking); called from the thread that sends.
using TransportReport = std::function<void(int level, const std::string& text)>;

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends one request body, retrying as the transport's rules allow until
  // deadline.
  virtual SendResult send(std::string_view body,
                          std::chrono::steady_clock::time_point deadline) = 0;
  // For log lines: never includes secrets.
  virtual std::string describe() const = 0;
  // What the bodies it sends are written in.
  virtual Encoding encoding() const = 0;
  // What it is as an exporter of spans, as OpenTelemetry's SDK metrics
  // name exporters (otel.component.type).
  virtual std::string_view component_type() const = 0;
  // The server it sends to; none for a file or the console.
  virtual std::optional<ServerAddress> server() const { return std::nullopt; }

  // The process is ending: from now on, and in a send() under way, no
  // back-off is waited and at most one more attempt is made, and an
  // attempt still without an answer at deadline is given up. Callable from
  // any thread, also while send() runs.
  virtual void end_by(std::chrono::steady_clock::time_point /*deadline*/) {}

  // The backend's request to wait, while it lasts: shared by every
  // transport to the same backend, so that the spans' and the metrics'
  // exports hold alike. Callable from any thread.
  virtual std::optional<Hold> hold() const { return std::nullopt; }
  // From now on send() does not wait while the backend asks to wait: it
  // returns undelivered, with held set, so that the caller's thread stays
  // free. At the process's end it waits as any send does, within the end's
  // deadline. Called before the first send.
  virtual void return_when_held() {}
  // Where its own lines go. Called before the first send.
  virtual void report_to(TransportReport /*report*/) {}
};

}  // namespace halyard
