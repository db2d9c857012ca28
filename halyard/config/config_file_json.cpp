// The configuration file read in YAML's JSON form, by nlohmann's reader,
// where no YAML library can be linked.
#include <nlohmann/json.hpp>

#include <fstream>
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

}  // namespace

ConfigNode read_config_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open it");
  return convert(nlohmann::ordered_json::parse(in));
}

}  // namespace halyard
