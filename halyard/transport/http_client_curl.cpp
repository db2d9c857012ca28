// OTLP/HTTP and OTLP/gRPC requests through libcurl, loaded when the
// first OTLP transport is made: a process that exports to a file never maps
// libcurl and its TLS, Kerberos and LDAP libraries (some 6 MB of resident
// pages in every traced process otherwise).
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>

#include "transport/grpc_wire.h"
#include "transport/http_transport.h"

namespace halyard {

namespace {

// The libcurl functions halyard calls, typed by libcurl's own declarations.
struct CurlLibrary {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_version_info) version_info = nullptr;
  std::string problem;  // why it could not be loaded; empty once loaded
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function, std::string& problem) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr && problem.empty()) problem = std::string(name) + " not found";
  return function != nullptr;
}

// libcurl, loaded once for the process and kept to its end (its handles may
// outlive any one transport). Thread-safe.
const CurlLibrary& curl_library() {
  static const CurlLibrary* loaded = [] {
    auto* library = new CurlLibrary;
    // The soname the build was linked against: the same ABI.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = dlerror();
      library->problem = error != nullptr ? error : "libcurl.so.4 could not be loaded";
      return library;
    }
    std::string& problem = library->problem;
    resolve(handle, "curl_global_init", library->global_init, problem);
    resolve(handle, "curl_easy_init", library->easy_init, problem);
    resolve(handle, "curl_easy_cleanup", library->easy_cleanup, problem);
    resolve(handle, "curl_easy_reset", library->easy_reset, problem);
    resolve(handle, "curl_easy_setopt", library->easy_setopt, problem);
    resolve(handle, "curl_easy_perform", library->easy_perform, problem);
    resolve(handle, "curl_easy_getinfo", library->easy_getinfo, problem);
    resolve(handle, "curl_easy_strerror", library->easy_strerror, problem);
    resolve(handle, "curl_slist_append", library->slist_append, problem);
    resolve(handle, "curl_slist_free_all", library->slist_free_all, problem);
    resolve(handle, "curl_version_info", library->version_info, problem);
    if (problem.empty() && library->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      problem = "libcurl could not be initialised";
    }
    return library;
  }();
  return *loaded;
}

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

// A gRPC status as its header gives it; -1 when it is none.
int grpc_status_of(const std::optional<std::string>& text) {
  int code = -1;
  if (!text) return code;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), code);
  return error == std::errc() && end == text->data() + text->size() && code >= 0 ? code : -1;
}

}  // namespace

void* HttpTransport::open_client() {
  const CurlLibrary& curl = curl_library();
  return curl.problem.empty() ? curl.easy_init() : nullptr;
}

void HttpTransport::close_client(void* client) {
  if (client != nullptr) curl_library().easy_cleanup(static_cast<CURL*>(client));
}

namespace {

// Timeouts of one request: libcurl's 0 is no limit as well; its own
// connect limit (300 s) stays then.
void set_timeouts(const CurlLibrary& library, CURL* curl, std::chrono::milliseconds timeout) {
  library.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  if (timeout.count() > 0) {
    library.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  }
}

// TLS verified, with the configured authority and client identity.
void set_tls(const CurlLibrary& library, CURL* curl, const std::string& ca_file,
             const std::string& client_certificate, const std::string& client_key) {
  library.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  library.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) library.easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  if (!client_certificate.empty()) {
    library.easy_setopt(curl, CURLOPT_SSLCERT, client_certificate.c_str());
  }
  if (!client_key.empty()) library.easy_setopt(curl, CURLOPT_SSLKEY, client_key.c_str());
}

// gRPC is HTTP/2 only: spoken at once in cleartext, agreed by ALPN over
// TLS.
void set_http2_for_grpc(const CurlLibrary& library, CURL* curl, const std::string& url) {
  const bool cleartext = url.rfind("https://", 0) != 0;
  library.easy_setopt(curl, CURLOPT_HTTP_VERSION,
                      cleartext ? CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE : CURL_HTTP_VERSION_2TLS);
  // libcurl before 8.0 breaks a cleartext HTTP/2 connection it reuses
  // ("Error in the HTTP2 framing layer"): a connection per request there.
  if (cleartext && library.version_info(CURLVERSION_NOW)->version_num < 0x080000) {
    library.easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  }
}

// What kind of failure libcurl's code is, for the hints that name a likely
// cause and the export's metrics.
ClientFailure failure_of(CURLcode rc) {
  // A server of another protocol closes the connection on what it cannot
  // read, while the request is sent or before it answers.
  if (rc == CURLE_GOT_NOTHING || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR ||
      rc == CURLE_HTTP2 || rc == CURLE_WEIRD_SERVER_REPLY) {
    return ClientFailure::kNothingAnswered;
  }
  if (rc == CURLE_SSL_CONNECT_ERROR) return ClientFailure::kTls;
  if (rc == CURLE_OPERATION_TIMEDOUT) return ClientFailure::kTimeout;
  if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
      rc == CURLE_COULDNT_RESOLVE_PROXY) {
    return ClientFailure::kNoConnection;
  }
  return ClientFailure::kNone;
}

}  // namespace

HttpTransport::Attempt HttpTransport::post(std::string_view body,
                                           std::chrono::milliseconds timeout) {
  Attempt attempt;
  CURL* curl = static_cast<CURL*>(client_);
  const CurlLibrary& library = curl_library();
  if (curl == nullptr) {
    attempt.problem = "the HTTP client could not be created";
    if (!library.problem.empty()) {
      // Without libcurl no attempt can succeed.
      attempt.problem += ": " + library.problem;
      attempt.hopeless = true;
    }
    return attempt;
  }
  library.easy_reset(curl);
  const std::vector<std::string> lines = request_headers(timeout);
  attempt.sent = values_sent(lines);
  curl_slist* headers = nullptr;
  for (const std::string& line : lines) headers = library.slist_append(headers, line.c_str());
  // No "Expect: 100-continue" round trip before a large body.
  if (!grpc_) headers = library.slist_append(headers, "Expect:");
  AnswerHeaders answer;
  library.easy_setopt(curl, CURLOPT_URL, url_.c_str());
  library.easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  library.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  library.easy_setopt(curl, CURLOPT_POST, 1L);
  library.easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  library.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  set_timeouts(library, curl, timeout);
  library.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // we run on our own thread
  set_tls(library, curl, ca_file_, client_certificate_, client_key_);
  library.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (grpc_) set_http2_for_grpc(library, curl, url_);
  library.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  library.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
  library.easy_setopt(curl, CURLOPT_WRITEDATA, &attempt.body);
  library.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_headers);
  library.easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  library.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  library.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &give_up_at_the_end);
  library.easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  const CURLcode rc = library.easy_perform(curl);
  library.slist_free_all(headers);
  if (rc != CURLE_OK) {
    attempt.problem = rc == CURLE_ABORTED_BY_CALLBACK ? "no answer before the process's end"
                                                      : library.easy_strerror(rc);
    attempt.failure = failure_of(rc);
    return attempt;
  }
  library.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &attempt.status);
  attempt.content_type = answer.content_type;
  attempt.retry_after_text = answer.retry_after;
  attempt.grpc_status = grpc_status_of(answer.grpc_status);
  attempt.grpc_message = answer.grpc_message;
  attempt.grpc_details = answer.grpc_details;
  return attempt;
}

}  // namespace halyard
