#include "transport/endpoint_hints.h"

#include <array>
#include <cctype>

#include "transport/http_transport.h"

namespace halyard {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The path of a URL, without its query; empty when it has none.
std::string_view path_of(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::size_t path = url.find_first_of("/?#", scheme + 3);
  if (path == std::string_view::npos || url[path] != '/') return {};
  return url.substr(path, url.find_first_of("?#", path) - path);
}

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// The signal's path a base endpoint ends in, if any.
std::string_view signal_path_ending(std::string_view base) {
  static constexpr std::array<std::string_view, 3> kPaths = {"/v1/traces", "/v1/metrics",
                                                             "/v1/logs"};
  for (const std::string_view path : kPaths) {
    if (ends_with(base, path)) return path;
  }
  return {};
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

EndpointHint recognise(const EndpointUse& use, long status, ClientFailure failure) {
  if (use.grpc) {
    if (failure == ClientFailure::kNothingAnswered && starts_with(use.url, "http://")) {
      return EndpointHint::kGrpcToHttpReceiver;
    }
  } else if (status != 0) {
    const std::string base = without_trailing_slashes(use.base);
    if (!signal_path_ending(base).empty() && use.url == base + "/v1/" + std::string(use.signal)) {
      return EndpointHint::kBaseWithSignalPath;
    }
    const std::string_view path = path_of(use.url);
    if (status == 404 && (path.empty() || path == "/")) {
      return EndpointHint::kSignalEndpointWithoutPath;
    }
  }
  if (failure == ClientFailure::kTls && starts_with(use.url, "https://")) {
    return EndpointHint::kTlsToCleartext;
  }
  return EndpointHint::kNone;
}

std::string hint_text(EndpointHint hint, const EndpointUse& use) {
  const std::string signal(use.signal);
  const std::string variable = "OTEL_EXPORTER_OTLP_" + upper(signal) + "_ENDPOINT";
  switch (hint) {
    case EndpointHint::kNone: return {};
    case EndpointHint::kGrpcToHttpReceiver:
      return "the server does not speak gRPC's HTTP/2: it may be an OTLP/HTTP receiver "
             "(4318 is OTLP/HTTP's usual port, 4317 gRPC's); for it, set "
             "OTEL_EXPORTER_OTLP_PROTOCOL=http/protobuf";
    case EndpointHint::kTlsToCleartext:
      if (use.grpc && !use.base.empty() && use.base.find("://") == std::string::npos) {
        return "the endpoint " + use.base +
               " has no scheme, so gRPC reaches it over TLS (OTEL_EXPORTER_OTLP_INSECURE is "
               "not set), and the server may have none: for one without, set "
               "OTEL_EXPORTER_OTLP_INSECURE=true or give http://" +
               use.base;
      }
      if (use.grpc) {
        return "gRPC reaches an https:// endpoint, and a host:port given without a scheme, over "
               "TLS, and the server may have none: for one without, give an http:// endpoint or "
               "set OTEL_EXPORTER_OTLP_INSECURE=true";
      }
      return "the endpoint is https://, and the server may have no TLS: for one without, give "
             "an http:// endpoint";
    case EndpointHint::kSignalEndpointWithoutPath:
      return "the " + signal + " endpoint " + redacted_url(use.url) + " has no path: " + variable +
             " is used as it is, so it needs /v1/" + signal +
             " (OTEL_EXPORTER_OTLP_ENDPOINT is the one /v1/" + signal + " is added to)";
    case EndpointHint::kBaseWithSignalPath: {
      const std::string base = without_trailing_slashes(use.base);
      return "the base endpoint (OTEL_EXPORTER_OTLP_ENDPOINT) " + redacted_url(base) +
             " already ends in " + std::string(signal_path_ending(base)) + ", to which /v1/" +
             signal + " is added (" + redacted_url(use.url) +
             "): give it without the path, or give the whole URL as " + variable +
             ", which is used as it is";
    }
  }
  return {};
}

}  // namespace halyard
