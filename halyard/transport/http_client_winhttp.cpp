// OTLP/HTTP requests through WinHTTP, Windows' own HTTP client: TLS with
// the certificates of the Windows store, the system's proxy settings, and
// connections kept alive by the session. Client certificates and extra CA
// files come from the certificate store on Windows, not from files: a
// configured file is said once in the first failed request's problem.
#include "transport/http_transport.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace halyard {

namespace {

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

std::string narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                      nullptr);
  return out;
}

std::string winhttp_problem(const char* step) {
  const DWORD code = GetLastError();
  char text[256] = {};
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleA("winhttp.dll"), code, 0, text, sizeof text, nullptr);
  if (length == 0) {
    length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            code, 0, text, sizeof text, nullptr);
  }
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return std::string(step) + " failed (WinHTTP error " + std::to_string(code) +
         (message.empty() ? ")" : ": " + message + ")");
}

std::optional<std::string> text_header(HINTERNET request, DWORD query, const wchar_t* name) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, name, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, name, value.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  return narrow(value.data(), size / sizeof(wchar_t));
}

// Where a request goes, from the URL WinHTTP reads.
struct Target {
  std::wstring host;
  std::wstring path;
  INTERNET_PORT port = 0;
  bool secure = false;
};

std::optional<Target> target_of(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return std::nullopt;
  }
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return target;
}

// What kind of failure WinHTTP's error is, for the hints that name a
// likely cause and the export's metrics.
ClientFailure failure_of(DWORD error) {
  if (error == ERROR_WINHTTP_SECURE_FAILURE || error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR) {
    return ClientFailure::kTls;
  }
  if (error == ERROR_WINHTTP_TIMEOUT) return ClientFailure::kTimeout;
  if (error == ERROR_WINHTTP_CANNOT_CONNECT || error == ERROR_WINHTTP_NAME_NOT_RESOLVED) {
    return ClientFailure::kNoConnection;
  }
  return ClientFailure::kNone;
}

// A request's timeouts, WinHTTP's 0 being no limit as the setting's, and no
// redirect followed.
void limit_request(HINTERNET request, std::chrono::milliseconds timeout) {
  const int limit = static_cast<int>(std::min<long long>(timeout.count(), 0x7fffffff));
  WinHttpSetTimeouts(request, limit, limit, limit, limit);
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
}

// What a server answered: its status, the headers that are read, and the
// body's start. The whole body is read, so that the connection can be used
// again.
struct Answer {
  long status = 0;
  std::string content_type;
  std::string body;
  std::string retry_after;
};

Answer read_answer(HINTERNET request) {
  Answer answer;
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  answer.status = static_cast<long>(status);
  answer.content_type =
      text_header(request, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX).value_or("");
  for (;;) {
    char chunk[8192];
    DWORD read = 0;
    if (!WinHttpReadData(request, chunk, sizeof chunk, &read) || read == 0) break;
    const std::size_t room = HttpTransport::kKeptAnswer - answer.body.size();
    if (room > 0) answer.body.append(chunk, std::min<std::size_t>(read, room));
  }
  answer.retry_after = text_header(request, WINHTTP_QUERY_CUSTOM, L"Retry-After").value_or("");
  return answer;
}

}  // namespace

void* HttpTransport::open_client() {
  return WinHttpOpen(wide(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

void HttpTransport::close_client(void* client) {
  if (client != nullptr) WinHttpCloseHandle(static_cast<HINTERNET>(client));
}

HttpTransport::Attempt HttpTransport::post(std::string_view body,
                                           std::chrono::milliseconds timeout) {
  Attempt attempt;
  const auto session = static_cast<HINTERNET>(client_);
  if (session == nullptr) {
    attempt.problem = "the HTTP client could not be created";
    return attempt;
  }
  if (!ca_file_.empty() || !client_certificate_.empty() || !client_key_.empty()) {
    attempt.problem =
        "certificate and key files are not read on Windows: put the CA or the client "
        "certificate in the Windows certificate store";
    attempt.hopeless = true;
    return attempt;
  }
  const std::optional<Target> target = target_of(wide(url_));
  if (!target) {
    attempt.problem = winhttp_problem("reading the URL");
    return attempt;
  }

  Handle connection;
  connection.h = WinHttpConnect(session, target->host.c_str(), target->port, 0);
  if (connection.h == nullptr) {
    attempt.problem = winhttp_problem("connecting");
    return attempt;
  }
  Handle request;
  request.h =
      WinHttpOpenRequest(connection.h, L"POST", target->path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, target->secure ? WINHTTP_FLAG_SECURE : 0);
  if (request.h == nullptr) {
    attempt.problem = winhttp_problem("opening the request");
    return attempt;
  }
  limit_request(request.h, timeout);

  const std::vector<std::string> lines = request_headers(timeout);
  attempt.sent = values_sent(lines);
  std::wstring headers;
  for (const std::string& line : lines) headers += wide(line + "\r\n");
  if (!WinHttpSendRequest(request.h, headers.c_str(), static_cast<DWORD>(headers.size()),
                          const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                          static_cast<DWORD>(body.size()), 0) ||
      !WinHttpReceiveResponse(request.h, nullptr)) {
    attempt.failure = failure_of(GetLastError());
    attempt.problem = winhttp_problem("sending");
    return attempt;
  }
  Answer answer = read_answer(request.h);
  attempt.status = answer.status;
  attempt.content_type = std::move(answer.content_type);
  attempt.body = std::move(answer.body);
  attempt.retry_after_text = std::move(answer.retry_after);
  return attempt;
}

}  // namespace halyard
