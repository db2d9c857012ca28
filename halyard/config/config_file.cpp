#include "config/config_file.h"

namespace halyard {

const ConfigNode& ConfigNode::operator[](const std::string& key) const {
  static const ConfigNode missing;
  if (kind != Kind::kMap) return missing;
  for (const auto& entry : entries) {
    if (entry.name == key) return entry.value;
  }
  return missing;
}

const std::string& ConfigNode::scalar() const {
  if (kind != Kind::kScalar) throw WrongShape();
  return text;
}

}  // namespace halyard
