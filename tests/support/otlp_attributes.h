// A span's or resource's attributes in the OTLP/JSON shape, by key.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace testsupport {

// key -> the value's object ({"stringValue": ...}, {"intValue": ...}, ...).
inline std::map<std::string, nlohmann::json> attribute_values(const nlohmann::json& list) {
  std::map<std::string, nlohmann::json> out;
  for (const auto& attribute : list) out[attribute["key"]] = attribute["value"];
  return out;
}

// key -> the value as text, whatever its type.
inline std::map<std::string, std::string> attribute_texts(const nlohmann::json& list) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : attribute_values(list)) {
    // The one member of the value: its type's key and the content.
    const nlohmann::json& content = value.begin().value();
    out[key] = content.is_string() ? content.get<std::string>() : content.dump();
  }
  return out;
}

}  // namespace testsupport
