// The configuration file read by yaml-cpp.
#include <yaml-cpp/yaml.h>

#include "config/config_file.h"

namespace halyard {

const char* const kConfigFileSyntax = "YAML";

namespace {

ConfigNode convert(const YAML::Node& node) {
  ConfigNode out;
  switch (node.Type()) {
    case YAML::NodeType::Undefined: out.kind = ConfigNode::Kind::kMissing; break;
    case YAML::NodeType::Null: out.kind = ConfigNode::Kind::kNull; break;
    case YAML::NodeType::Scalar:
      out.kind = ConfigNode::Kind::kScalar;
      out.text = node.Scalar();
      break;
    case YAML::NodeType::Sequence:
      out.kind = ConfigNode::Kind::kList;
      for (const auto& item : node) out.items.push_back(convert(item));
      break;
    case YAML::NodeType::Map:
      out.kind = ConfigNode::Kind::kMap;
      for (const auto& entry : node) {
        // A key that is no scalar (a list or mapping as a key) is of the
        // wrong shape for every setting: its text is empty.
        out.entries.push_back(
            {entry.first.IsScalar() ? entry.first.Scalar() : std::string(), convert(entry.second)});
      }
      break;
  }
  return out;
}

}  // namespace

ConfigNode read_config_file(const std::string& path) { return convert(YAML::LoadFile(path)); }

}  // namespace halyard
