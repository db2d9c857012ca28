// The configuration file as the loader reads it: mappings (in the file's
// order), lists and scalars' texts. Read with yaml-cpp where it exists;
// a build without a YAML library (Windows: yaml-cpp has no build there)
// reads the file's JSON form, which YAML 1.2 reads the same, so that one
// file written that way serves both.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace halyard {

struct ConfigEntry;

struct ConfigNode {
  enum class Kind { kMissing, kNull, kScalar, kList, kMap };
  Kind kind = Kind::kMissing;
  std::string text;                  // kScalar
  std::vector<ConfigNode> items;     // kList
  std::vector<ConfigEntry> entries;  // kMap

  explicit operator bool() const { return kind != Kind::kMissing; }
  bool is_map() const { return kind == Kind::kMap; }
  bool is_list() const { return kind == Kind::kList; }
  // The entry named key of a mapping, or a missing node.
  const ConfigNode& operator[](const std::string& key) const;
  // A scalar's text; throws WrongShape for anything else.
  const std::string& scalar() const;
};

struct ConfigEntry {
  std::string name;
  ConfigNode value;
};

// A value that is not what its key needs (a mapping where a text goes...).
struct WrongShape : std::runtime_error {
  WrongShape() : std::runtime_error("wrong shape") {}
};

// Reads path; throws std::exception with the reader's words when the file
// cannot be read or is not well-formed.
ConfigNode read_config_file(const std::string& path);

// What the file's syntax is, for messages.
extern const char* const kConfigFileSyntax;

}  // namespace halyard
