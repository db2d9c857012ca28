// The properties of one message handle, in the order they were first set,
// with the inquiry cursor MQINQMP moves over them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "property.h"

namespace mqsim {

class MessageProperties {
 public:
  // Sets or replaces (keeping its place) the property of that name.
  void set(Property property);
  const Property* find(std::string_view name) const;
  bool erase(std::string_view name);
  void clear();
  const std::vector<Property>& all() const { return properties_; }

  // Index of the first property from `from` on whose name matches pattern.
  std::optional<std::size_t> next_match(std::string_view pattern, std::size_t from) const;

  // The property the last successful inquiry found; cleared when the
  // properties change.
  std::optional<std::size_t> cursor;

 private:
  std::vector<Property> properties_;
};

}  // namespace mqsim
