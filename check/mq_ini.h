// MQ's ini files (qm.ini, mqs.ini): stanzas of "Key=Value" lines, each
// under a "Name:" line, comments after ';' or '#'. Only what the check of
// an API exit stanza needs.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::check {

struct IniStanza {
  std::string name;  // "ApiExitLocal"
  int line = 0;      // of its "Name:" line, from 1
  std::vector<std::pair<std::string, std::string>> attributes;

  // The value of key (whose case does not matter), or none.
  std::optional<std::string> value(std::string_view key) const;
};

// The stanzas of an ini file, in order. Lines outside a stanza and lines
// that are neither stanza names nor attributes are left out. Reads at
// most max_bytes (an ini file is small; a device would not end).
std::vector<IniStanza> read_ini_stanzas(std::istream& in, std::size_t max_bytes = 1 << 20);

}  // namespace corvane::check
