// The destination patterns of the configuration file (exit.destinations,
// exit.streaming_queues), checked when the file is read, so that a mistake
// is said once per process with its key instead of only by every
// connection of the exit.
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

// A pattern, or a list's, that cannot be used.
struct RefusedPattern {
  // "exit.destinations.off[1]: '(' is not a POSIX extended regular
  // expression (...)", without the "configuration " every configuration
  // line starts with, nor what happens instead, which depends on the key.
  std::string what;
  int line = 0;       // in the file; 0 when unknown
  bool item = false;  // one of a list's patterns, which are used without it
};

struct DestinationPatterns {
  // What the exit gets: one POSIX extended regular expression; a list's
  // usable patterns as one alternation. Unset when nothing usable was
  // given.
  std::optional<std::string> pattern;
  std::vector<RefusedPattern> refused;
};

// One level's patterns as the file gives them: a text, or a list of texts
// of which any may match (a null: none). Refused, before any is compiled:
// a text that swallowed further settings, and one beyond what a pattern
// may cost (common/patterns/pattern_bounds.h; a list's patterns also together). A
// list's item that does not compile is refused too; a single pattern that
// does not compile is passed on as it is (see uncompilable_pattern_line).
// Throws WrongShape for a mapping, or a list holding one.
DestinationPatterns read_destination_patterns(const std::string& key, const ConfigNode& node);

// Why pattern cannot be used, before or by compiling it, as a phrase
// that follows it in a line ("is not a POSIX extended regular expression
// (...)"); empty when it can.
std::string pattern_problem(const std::string& pattern);

// The line for a debug pattern that the exit will not be able to compile,
// with what happens instead; empty when it compiles.
std::string uncompilable_pattern_line(const std::string& key, const std::string& pattern,
                                      int default_trace_level);

}  // namespace halyard
