// The destination patterns of the configuration file (exit.destinations),
// checked when the file is read, so that a mistake is said once per
// process with its key instead of only by every connection of the exit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"

namespace halyard {

// Where text stops looking like a pattern and starts to look like the file
// after it: a line break, or " name: " (a quote left open makes YAML fold
// the lines that follow into one text). npos when nowhere.
std::size_t swallowed_settings_at(std::string_view text);

struct DestinationPatterns {
  // What the exit gets: one POSIX extended regular expression; a list's
  // patterns as one alternation. Unset when nothing usable was given.
  std::optional<std::string> pattern;
  // Lines for the log, each naming its key (without the "configuration "
  // every configuration line starts with).
  std::vector<std::string> problems;
};

// One level's patterns as the file gives them: a text, or a list of texts
// of which any may match. A text that swallowed further settings is
// refused; a list's item that does not compile is left out (the others
// still apply); a single pattern that does not compile is passed on as it
// is, so that the exit reports it as it does every pattern it cannot use.
DestinationPatterns read_destination_patterns(const std::string& key, const ConfigNode& node);

// The line for a pattern that the exit will not be able to compile, with
// what happens instead; empty when it compiles.
std::string uncompilable_pattern_line(const std::string& key, const std::string& pattern,
                                      int default_trace_level);

}  // namespace halyard
