// The server a URL names, as OpenTelemetry's server.address and
// server.port give it: the host as written (an IP address is not looked
// up), in lower case, an IPv6 address without its brackets; the port the
// URL gives, else its scheme's own.
#pragma once

#include <cctype>
#include <charconv>
#include <string>
#include <string_view>

#include "transport/transport.h"

namespace halyard {

// Schemes are case-insensitive.
inline bool scheme_is(std::string_view scheme, std::string_view lower) {
  if (scheme.size() != lower.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(scheme[i])) != lower[i]) return false;
  }
  return true;
}

// scheme://[user[:password]@]host[:port][/path]; without a scheme, http's.
// A port that is not a number leaves the port unknown (0).
inline ServerAddress server_address_of(std::string_view url) {
  std::string_view scheme = "http";
  if (const std::size_t end = url.find("://"); end != std::string_view::npos) {
    scheme = url.substr(0, end);
    url.remove_prefix(end + 3);
  }
  url = url.substr(0, url.find_first_of("/?#"));
  if (const std::size_t at = url.rfind('@'); at != std::string_view::npos) {
    url.remove_prefix(at + 1);
  }
  // A port follows the last colon, unless that colon is inside an IPv6
  // address's brackets.
  std::string_view host = url;
  std::string_view port;
  const std::size_t colon = url.rfind(':');
  const std::size_t bracket = url.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = url.substr(0, colon);
    port = url.substr(colon + 1);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  ServerAddress server;
  server.address.reserve(host.size());
  for (const char c : host) {
    server.address += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (port.empty()) {
    server.port = scheme_is(scheme, "https") ? 443 : 80;
  } else {
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), server.port);
    if (error != std::errc() || end != port.data() + port.size() || server.port <= 0 ||
        server.port > 65535) {
      server.port = 0;
    }
  }
  return server;
}

}  // namespace halyard
