// The configuration file read in YAML's JSON form, by nlohmann's reader,
// where no YAML library can be linked. JSON has no aliases; the reader's
// callback stops it at the bounds on values and depth before it builds
// more.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "config/config_file.h"

namespace halyard {

const char* const kConfigFileSyntax = "YAML in its JSON form (this build has no YAML reader)";

namespace {

ConfigNode convert(const nlohmann::ordered_json& value) {
  ConfigNode out;
  if (value.is_null()) {
    out.kind = ConfigNode::Kind::kNull;
  } else if (value.is_object()) {
    out.kind = ConfigNode::Kind::kMap;
    for (const auto& [key, item] : value.items()) out.entries.push_back({key, convert(item)});
  } else if (value.is_array()) {
    out.kind = ConfigNode::Kind::kList;
    for (const auto& item : value) out.items.push_back(convert(item));
  } else {
    // A scalar's text as YAML gives it: a string as it stands, a number
    // or a boolean as written.
    out.kind = ConfigNode::Kind::kScalar;
    out.text = value.is_string() ? value.get<std::string>() : value.dump();
  }
  return out;
}

int line_at(const std::string& text, std::size_t byte) {
  const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(byte, text.size()));
  return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
}

}  // namespace

ConfigNode read_config_file(const std::string& path) {
  const std::string text = read_config_text(path);
  std::size_t values = 0;
  const auto bounded = [&](int depth, nlohmann::ordered_json::parse_event_t event,
                           nlohmann::ordered_json&) {
    using Event = nlohmann::ordered_json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start) {
      if (depth >= kMaxConfigDepth) {
        throw ConfigFileError(
            "lists and mappings are nested more than " + std::to_string(kMaxConfigDepth) + " deep",
            0);
      }
      ++values;
    } else if (event == Event::value) {
      ++values;
    }
    if (values > kMaxConfigValues) {
      throw ConfigFileError("it holds more than " + std::to_string(kMaxConfigValues) + " values",
                            0);
    }
    return true;
  };
  try {
    return convert(nlohmann::ordered_json::parse(text, bounded));
  } catch (const nlohmann::ordered_json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 3, column 5:
    // syntax error ..." without the reader's own prefix.
    std::string why = e.what();
    if (const auto at = why.find(": "); at != std::string::npos) why.erase(0, at + 2);
    throw ConfigFileError(why, line_at(text, e.byte));
  }
}

}  // namespace halyard
