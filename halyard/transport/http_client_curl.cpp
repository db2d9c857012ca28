// OTLP/HTTP and OTLP/gRPC requests through libcurl.
#include "transport/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <optional>

#include "transport/grpc_wire.h"

namespace halyard {

namespace {

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  const std::size_t length = size * count;
  constexpr std::size_t kKept = HttpTransport::kKeptAnswer;
  body->append(data, std::min(length, kKept - std::min(kKept, body->size())));
  return length;
}

// What is kept of an answer's headers, and of its trailers: libcurl hands
// both to the header callback, where gRPC's status comes in one or the
// other.
struct AnswerHeaders {
  std::string retry_after;
  std::string content_type;
  std::optional<std::string> grpc_status;
  std::string grpc_message;
  std::string grpc_details;
};

// The value of header line when it is the header name (lower case, with
// its colon), else nothing.
std::optional<std::string> header_value(const std::string& line, const std::string& name) {
  if (line.size() < name.size()) return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
  }
  const auto begin = line.find_first_not_of(" \t", name.size());
  const auto end = line.find_last_not_of(" \t\r\n");
  if (begin == std::string::npos || end < begin) return std::string();
  return line.substr(begin, end - begin + 1);
}

std::size_t collect_headers(char* data, std::size_t size, std::size_t count, void* target) {
  const std::size_t length = size * count;
  auto* headers = static_cast<AnswerHeaders*>(target);
  const std::string line(data, length);
  if (auto value = header_value(line, "retry-after:")) headers->retry_after = *value;
  if (auto value = header_value(line, "content-type:")) headers->content_type = *value;
  if (auto value = header_value(line, "grpc-status:")) headers->grpc_status = *value;
  if (auto value = header_value(line, "grpc-message:")) headers->grpc_message = *value;
  if (auto value = header_value(line, "grpc-status-details-bin:")) headers->grpc_details = *value;
  return length;
}

// libcurl asks this while a request is under way (at least once a second
// while nothing moves): non-zero gives the request up.
int give_up_at_the_end(void* transport, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const HttpTransport*>(transport)->past_end_deadline() ? 1 : 0;
}

const char* content_type_of(Encoding encoding) {
  return encoding == Encoding::kOtlpJson ? "Content-Type: application/json"
                                         : "Content-Type: application/x-protobuf";
}

// A gRPC status as its header gives it; -1 when it is none.
int grpc_status_of(const std::optional<std::string>& text) {
  int code = -1;
  if (!text) return code;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), code);
  return error == std::errc() && end == text->data() + text->size() && code >= 0 ? code : -1;
}

}  // namespace

void* HttpTransport::open_client() {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return curl_easy_init();
}

void HttpTransport::close_client(void* client) {
  if (client != nullptr) curl_easy_cleanup(static_cast<CURL*>(client));
}

HttpTransport::Attempt HttpTransport::post(std::string_view body,
                                           std::chrono::milliseconds timeout) {
  Attempt attempt;
  CURL* curl = static_cast<CURL*>(client_);
  if (curl == nullptr) {
    attempt.problem = "the HTTP client could not be created";
    return attempt;
  }
  curl_easy_reset(curl);
  curl_slist* headers = nullptr;
  if (grpc_) {
    headers = curl_slist_append(headers, "Content-Type: application/grpc");
    headers = curl_slist_append(headers, "TE: trailers");
    if (gzip_) headers = curl_slist_append(headers, "grpc-encoding: gzip");
    if (timeout.count() > 0) {
      headers = curl_slist_append(headers, ("grpc-timeout: " + grpc_timeout(timeout)).c_str());
    }
  } else {
    headers = curl_slist_append(headers, content_type_of(encoding_));
    // No "Expect: 100-continue" round trip before a large body.
    headers = curl_slist_append(headers, "Expect:");
    if (gzip_) headers = curl_slist_append(headers, "Content-Encoding: gzip");
  }
  for (const auto& [name, value] : headers_) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  AnswerHeaders answer;
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // libcurl's 0 is no limit as well; its own connect limit (300 s) stays.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  if (timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  }
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // we run on our own thread
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
  if (!client_certificate_.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSLCERT, client_certificate_.c_str());
  }
  if (!client_key_.empty()) curl_easy_setopt(curl, CURLOPT_SSLKEY, client_key_.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (grpc_) {
    // gRPC is HTTP/2 only: spoken at once in cleartext, agreed by ALPN
    // over TLS.
    const bool cleartext = url_.rfind("https://", 0) != 0;
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                     cleartext ? CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE : CURL_HTTP_VERSION_2TLS);
    // libcurl before 8.0 breaks a cleartext HTTP/2 connection it reuses
    // ("Error in the HTTP2 framing layer"): a connection per request there.
    if (cleartext && curl_version_info(CURLVERSION_NOW)->version_num < 0x080000) {
      curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }
  }
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &attempt.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_headers);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &give_up_at_the_end);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    attempt.problem = rc == CURLE_ABORTED_BY_CALLBACK ? "no answer before the process's end"
                                                      : curl_easy_strerror(rc);
    return attempt;
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &attempt.status);
  attempt.content_type = answer.content_type;
  attempt.retry_after_text = answer.retry_after;
  attempt.grpc_status = grpc_status_of(answer.grpc_status);
  attempt.grpc_message = answer.grpc_message;
  attempt.grpc_details = answer.grpc_details;
  return attempt;
}

}  // namespace halyard
