#include "message_properties.h"

#include "property_names.h"

namespace mqsim {

void MessageProperties::set(Property property) {
  property.name = canonical_property_name(property.name);
  for (auto& existing : properties_) {
    if (existing.name == property.name) {
      existing = std::move(property);
      return;
    }
  }
  properties_.push_back(std::move(property));
}

const Property* MessageProperties::find(std::string_view name) const {
  const std::string wanted = canonical_property_name(name);
  for (const auto& property : properties_) {
    if (property.name == wanted) return &property;
  }
  return nullptr;
}

bool MessageProperties::erase(std::string_view name) {
  const std::string wanted = canonical_property_name(name);
  for (auto it = properties_.begin(); it != properties_.end(); ++it) {
    if (it->name == wanted) {
      properties_.erase(it);
      cursor.reset();
      return true;
    }
  }
  return false;
}

void MessageProperties::clear() {
  properties_.clear();
  cursor.reset();
}

std::optional<std::size_t> MessageProperties::next_match(std::string_view pattern,
                                                         std::size_t from) const {
  for (std::size_t i = from; i < properties_.size(); ++i) {
    if (property_name_matches(pattern, properties_[i].name)) return i;
  }
  return std::nullopt;
}

}  // namespace mqsim
