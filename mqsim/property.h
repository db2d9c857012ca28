// A message property as MQ keeps it: a name, a type and the value's bytes
// in native encoding (strings without a terminating NUL).
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mq/mq_constants.h"

namespace mqsim {

struct Property {
  std::string name;
  MQLONG type = MQTYPE_STRING;
  std::vector<unsigned char> value;
  // MQPD CopyOptions: into which later messages (forward, reply, report,
  // publication) the property is copied.
  MQLONG copy_options = MQCOPY_DEFAULT;

  bool operator==(const Property&) const = default;

  std::string text() const { return std::string(value.begin(), value.end()); }
};

// Adds the property, or puts it in the place of the one of the same name.
inline void set_or_replace(std::vector<Property>& properties, Property property) {
  for (auto& existing : properties) {
    if (existing.name == property.name) {
      existing = std::move(property);
      return;
    }
  }
  properties.push_back(std::move(property));
}

inline Property string_property(std::string name, std::string_view text) {
  return Property{std::move(name), MQTYPE_STRING,
                  std::vector<unsigned char>(text.begin(), text.end())};
}

inline Property bytes_property(std::string name, std::vector<unsigned char> bytes) {
  return Property{std::move(name), MQTYPE_BYTE_STRING, std::move(bytes)};
}

inline Property null_property(std::string name) {
  return Property{std::move(name), MQTYPE_NULL, {}};
}

// A numeric or boolean property: T must match the MQ type's size
// (MQBOOL and MQINT32 4 bytes, MQINT8 1, MQINT16 2, MQINT64 8, floats 4/8).
template <typename T>
Property typed_property(std::string name, MQLONG type, T value) {
  Property property{std::move(name), type, std::vector<unsigned char>(sizeof value)};
  std::memcpy(property.value.data(), &value, sizeof value);
  return property;
}

// The value's size that a type demands, or -1 for the variable-length types.
inline long fixed_size_of(MQLONG type) {
  switch (type) {
    case MQTYPE_BOOLEAN: return 4;
    case MQTYPE_INT8: return 1;
    case MQTYPE_INT16: return 2;
    case MQTYPE_INT32: return 4;
    case MQTYPE_INT64: return 8;
    case MQTYPE_FLOAT32: return 4;
    case MQTYPE_FLOAT64: return 8;
    case MQTYPE_NULL: return 0;
    default: return -1;
  }
}

}  // namespace mqsim
