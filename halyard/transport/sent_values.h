// The header values a request carried: the configured headers (API keys,
// tokens), the protocol's own, and the credentials of the URL as libcurl
// sends them. A backend's answer may echo any of them, and none may reach
// the log: whatever halyard logs of an answer goes through removed_from().
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halyard {

class SentValues {
 public:
  // What stands in the log where a sent value was.
  static constexpr std::string_view kRemoved = "[header value]";

  // One value sent; an empty one is nothing to remove.
  void add(std::string_view value);
  // The value of each "Name: value" header line.
  void add_header_lines(const std::vector<std::string>& lines);
  // The password of url ("scheme://user:password@host"), as given and
  // decoded, and the Basic credentials libcurl makes of the two.
  void add_url_credentials(std::string_view url);

  // text with every sent value in it, in any letter case, replaced by
  // kRemoved (values that overlap or touch become one kRemoved).
  std::string removed_from(std::string_view text) const;

 private:
  std::vector<std::string> values_;  // in lower case
};

}  // namespace halyard
