#include "transport/http_transport.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "log/agent_log.h"
#include "transport/grpc_wire.h"
#include "transport/otlp_response.h"
#include "transport/server_address.h"

namespace halyard {

std::string redacted_url(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t host = scheme + 3;
  const std::size_t end = url.find_first_of("/?#", host);
  const std::size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < host) return url;
  return url.substr(0, host) + url.substr(at + 1);
}

std::string HttpTransport::describe() const { return redacted_url(url_); }

std::string gzip(std::string_view data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return rc == Z_STREAM_END ? out : std::string();
}

HttpTransport::HttpTransport(const ExportOptions& options, std::string_view grpc_method)
    : url_(options.protocol == Protocol::kGrpc ? options.traces_endpoint + std::string(grpc_method)
                                               : options.traces_endpoint),
      grpc_(options.protocol == Protocol::kGrpc),
      encoding_(options.protocol == Protocol::kHttpJson ? Encoding::kOtlpJson
                                                        : Encoding::kOtlpProtobuf),
      headers_(options.headers),
      timeout_(options.timeout),
      gzip_(options.compression == Compression::kGzip),
      ca_file_(options.ca_file),
      client_certificate_(options.client_certificate),
      client_key_(options.client_key),
      retry_(options.max_attempts, options.initial_backoff, options.max_backoff),
      client_(open_client()),
      backend_(SharedBackend::of(url_)),
      use_{grpc_, url_, options.endpoint, options.insecure,
           grpc_method == kGrpcMetricsExportPath ? "metrics" : "traces"},
      server_(server_address_of(url_)) {}

HttpTransport::~HttpTransport() { close_client(client_); }

std::vector<std::string> HttpTransport::request_headers(std::chrono::milliseconds timeout) const {
  std::vector<std::string> lines;
  if (grpc_) {
    lines.emplace_back("Content-Type: application/grpc");
    lines.emplace_back("TE: trailers");
    if (gzip_) lines.emplace_back("grpc-encoding: gzip");
    if (timeout.count() > 0) lines.push_back("grpc-timeout: " + grpc_timeout(timeout));
  } else {
    lines.emplace_back(encoding_ == Encoding::kOtlpJson ? "Content-Type: application/json"
                                                        : "Content-Type: application/x-protobuf");
    if (gzip_) lines.emplace_back("Content-Encoding: gzip");
  }
  for (const auto& [name, value] : headers_) lines.push_back(name + ": " + value);
  return lines;
}

SentValues HttpTransport::values_sent(const std::vector<std::string>& header_lines) const {
  SentValues sent;
  sent.add_header_lines(header_lines);
  sent.add(kUserAgent);
  sent.add_url_credentials(url_);
  return sent;
}

void HttpTransport::explain_failure(Attempt& attempt) {
  attempt.problem = "HTTP status " + std::to_string(attempt.status);
  const std::string message =
      read_failure_message(attempt.body, attempt.content_type, attempt.sent);
  if (!message.empty()) attempt.problem += ": " + message;
  if (!attempt.retry_after_text.empty()) {
    attempt.retry_after = parse_retry_after(attempt.retry_after_text);
    attempt.wait_why = "HTTP status " + std::to_string(attempt.status) + ", Retry-After: " +
                       loggable_answer(attempt.retry_after_text, attempt.sent, 40);
  }
}

HttpTransport::Verdict HttpTransport::judge(Attempt& attempt) const {
  if (attempt.hopeless) return Verdict::kFinal;
  // No answer at all (a connection failure or timeout) is retried.
  if (attempt.status == 0) return Verdict::kRetry;
  if (grpc_ && attempt.status == 200) return judge_grpc(attempt);
  if (attempt.status >= 200 && attempt.status < 300) return Verdict::kDelivered;
  explain_failure(attempt);
  return retryable_status(attempt.status) ? Verdict::kRetry : Verdict::kFinal;
}

HttpTransport::Verdict HttpTransport::judge_grpc(Attempt& attempt) const {
  if (attempt.grpc_status == 0) return Verdict::kDelivered;
  if (attempt.grpc_status < 0) {
    attempt.problem = "the answer carries no gRPC status: is the endpoint a gRPC server?";
    return Verdict::kFinal;
  }
  attempt.problem = "gRPC status " + std::to_string(attempt.grpc_status) + " " +
                    grpc_status_name(attempt.grpc_status);
  const std::string message =
      loggable_answer(grpc_message_text(attempt.grpc_message), attempt.sent);
  if (!message.empty()) attempt.problem += ": " + message;
  std::optional<std::chrono::milliseconds> retry_info;
  if (const auto details = grpc_binary_header(attempt.grpc_details)) {
    retry_info = read_retry_info(*details);
  }
  if (!retryable_grpc_status(attempt.grpc_status, retry_info.has_value())) return Verdict::kFinal;
  attempt.retry_after = retry_info;
  if (retry_info) {
    attempt.wait_why = "gRPC status " + std::to_string(attempt.grpc_status) + " " +
                       grpc_status_name(attempt.grpc_status) + ", RetryInfo " +
                       duration_text(*retry_info);
  }
  return Verdict::kRetry;
}

void HttpTransport::end_by(std::chrono::steady_clock::time_point deadline) {
  {
    std::lock_guard lock(end_mutex_);
    // Never 0, which means "not ending".
    end_deadline_.store(
        std::max<std::chrono::steady_clock::rep>(deadline.time_since_epoch().count(), 1));
  }
  end_wake_.notify_all();
}

std::optional<std::chrono::steady_clock::time_point> HttpTransport::end_deadline() const {
  const auto ticks = end_deadline_.load();
  if (ticks == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

bool HttpTransport::past_end_deadline() const {
  const auto end = end_deadline();
  return end && std::chrono::steady_clock::now() >= *end;
}

void HttpTransport::back_off(std::chrono::milliseconds wait) {
  std::unique_lock lock(end_mutex_);
  end_wake_.wait_for(lock, wait, [&] { return end_deadline_.load() != 0; });
}

void HttpTransport::wait_for_hold(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(end_mutex_);
  const bool ending = end_deadline_.load() != 0;
  end_wake_.wait_until(lock, until, [&] { return !ending && end_deadline_.load() != 0; });
}

bool HttpTransport::wait_out_hold(std::chrono::steady_clock::time_point& deadline,
                                  SendResult& result) {
  for (;;) {
    const std::optional<Hold> hold = backend_->hold();
    const auto now = std::chrono::steady_clock::now();
    if (!hold || hold->until <= now) return true;
    const auto end = end_deadline();
    // At the process's end nothing goes before the backend's time either:
    // what cannot wait for it stays unsent.
    if ((end && hold->until > *end) || (!end && returns_when_held_)) {
      result.held = hold;
      if (result.problem.empty()) {
        result.problem =
            "the backend asked to wait " +
            duration_text(std::chrono::ceil<std::chrono::milliseconds>(hold->until - now)) +
            " more (" + hold->why + ")";
      }
      return false;
    }
    if (!end && deadline != std::chrono::steady_clock::time_point::max()) {
      deadline += hold->until - now;
    }
    wait_for_hold(hold->until);
  }
}

void HttpTransport::say(int level, const std::string& line) const {
  if (!line.empty() && report_) report_(level, line);
}

SendResult HttpTransport::send(std::string_view body,
                               std::chrono::steady_clock::time_point export_deadline) {
  SendResult result;
  auto deadline = export_deadline;
  // gRPC compresses the message inside its frame, HTTP the whole body.
  std::string compressed;
  if (gzip_) compressed = gzip(body);
  const std::string_view message = gzip_ ? std::string_view(compressed) : body;
  std::string framed;
  if (grpc_) framed = grpc_frame(message, gzip_);
  const std::string_view payload = grpc_ ? std::string_view(framed) : message;
  // Once the process ends, one more attempt at most, without back-off: a
  // backend that is down must not hold the process at its end.
  int attempts_at_end = 0;
  // A likely mistake in the endpoint's settings that a failure showed,
  // said with the failure, once per backend.
  std::string hint;
  for (int attempt = 1; attempt <= retry_.max_attempts(); ++attempt) {
    // Whichever transport to it heard the backend ask to wait, nothing is
    // sent to it before then.
    if (!wait_out_hold(deadline, result)) break;
    auto until = deadline;
    if (const auto end = end_deadline()) {
      if (attempts_at_end++ > 0) break;
      until = std::min(until, *end);
    }
    // Without a deadline an attempt is bound by the request timeout alone.
    auto attempt_timeout = timeout_;
    bool bound_by_end = false;
    if (until != std::chrono::steady_clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        if (result.problem.empty()) result.problem = "no time left to export";
        if (result.attempts == 0) result.last.failure = ClientFailure::kTimeout;
        break;
      }
      if (timeout_.count() == 0 || left < timeout_) {
        attempt_timeout = left;
        const auto end = end_deadline();
        bound_by_end = end && until == *end;
      }
    }
    ++result.attempts;
    Attempt outcome = post(payload, attempt_timeout);
    // A request cut short by the end's deadline says so, whichever way the
    // HTTP client gave it up.
    const bool cut_by_end =
        outcome.status == 0 &&
        (past_end_deadline() || (bound_by_end && outcome.failure == ClientFailure::kTimeout));
    if (cut_by_end) outcome.problem = "no answer before the process's end";
    result.last = {outcome.status, outcome.grpc_status,
                   cut_by_end ? ClientFailure::kTimeout : outcome.failure};
    const Verdict verdict = judge(outcome);
    if (verdict != Verdict::kDelivered && hint.empty()) {
      const EndpointHint likely = recognise(use_, outcome.status, outcome.failure);
      if (likely != EndpointHint::kNone && backend_->first_time(static_cast<unsigned>(likely))) {
        hint = hint_text(likely, use_);
      }
    }
    const bool asked_to_wait =
        verdict == Verdict::kRetry && outcome.retry_after && outcome.retry_after->count() > 0;
    if (asked_to_wait) {
      say(kWarn, backend_->asked_to_wait(describe(), *outcome.retry_after, outcome.wait_why));
    } else if (outcome.status != 0) {
      say(kInfo, backend_->answered(describe()));
    }
    if (verdict == Verdict::kDelivered) {
      result.delivered = true;
      result.problem.clear();
      const std::string_view answer =
          grpc_ ? grpc_unframe(outcome.body).value_or(std::string_view()) : outcome.body;
      const PartialSuccess partial =
          read_partial_success(answer, outcome.content_type, outcome.sent);
      result.rejected = partial.rejected_spans;
      result.warning = partial.error_message;
      return result;
    }
    result.problem = outcome.problem;
    // An answer that is not worth repeating ends the export.
    if (verdict == Verdict::kFinal) {
      result.final_answer = true;
      break;
    }
    if (attempt == retry_.max_attempts()) break;
    // The wait the backend asked for is waited before the next attempt.
    if (end_deadline() || asked_to_wait) continue;
    const auto wait = retry_.delay(attempt + 1, outcome.retry_after);
    if (std::chrono::steady_clock::now() + wait >= until) break;
    back_off(wait);
  }
  if (!hint.empty()) result.problem += "; likely cause: " + hint;
  return result;
}

}  // namespace halyard
