// The configuration file as the loader reads it: mappings (in the file's
// order), lists and scalars' texts. Read with yaml-cpp where it exists;
// a build without a YAML library (Windows: yaml-cpp has no build there)
// reads the file's JSON form, which YAML 1.2 reads the same, so that one
// file written that way serves both.
//
// Reading a file costs at most what the bounds below allow, whatever it
// holds: the library that reads halyard is loaded into queue-manager and
// application processes, and a file of nested aliases ("a: &a [x, x],
// b: &b [*a, *a], ...") would otherwise copy itself into gigabytes.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace halyard {

// A file longer than this is not read at all (a real one has a few kB).
inline constexpr std::size_t kMaxConfigFileBytes = 1024 * 1024;
// Values (scalars, lists, mappings) of the document once its aliases are
// followed, as the loader walks it; a file of 1,000 client names has
// about 2,000.
inline constexpr std::size_t kMaxConfigValues = 20000;
// Bytes of its scalars once its aliases are followed.
inline constexpr std::size_t kMaxConfigTextBytes = 2 * 1024 * 1024;
// Lists and mappings inside one another; the settings go three deep.
inline constexpr int kMaxConfigDepth = 32;

struct ConfigEntry;

struct ConfigNode {
  enum class Kind { kMissing, kNull, kScalar, kList, kMap };
  Kind kind = Kind::kMissing;
  int line = 0;                      // in the file, from 1; 0 when unknown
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

// Why a file cannot be read: the reason in plain words (the system's, the
// parser's, or the bound it passes) and the line where the reader found
// it (0 when none applies).
struct ConfigFileError : std::runtime_error {
  ConfigFileError(const std::string& why, int at_line) : std::runtime_error(why), line(at_line) {}
  int line;
};

// The bytes of path, at most kMaxConfigFileBytes; throws ConfigFileError
// with the system's reason when it cannot be opened ("Permission
// denied"), or when it is no regular file or is longer.
std::string read_config_text(const std::string& path);

// Reads path; throws ConfigFileError when the file cannot be read, is not
// well-formed, or would cost more than the bounds above.
ConfigNode read_config_file(const std::string& path);

// What the file's syntax is, for messages.
extern const char* const kConfigFileSyntax;

}  // namespace halyard
