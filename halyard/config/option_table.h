// Every option halyard reads, once: its key in the file, its variable,
// the default the README gives, and how its text becomes the field it sets
// (the reader, with the option's range). The file's reader, the
// environment's reader and the README's variable table all follow it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/option_readers.h"
#include "settings/options.h"

namespace halyard {

struct OptionRow {
  std::string_view file_key;  // "section.name"; empty: a variable only
  std::string_view variable;  // empty: the file only
  // The signal's twin of a general variable, which wins over it
  // (OTEL_EXPORTER_OTLP_TRACES_X over OTEL_EXPORTER_OTLP_X, OTEL_SPAN_X over
  // OTEL_X).
  std::string_view traces_variable;
  std::string_view default_text;  // as the README's variable table gives it
  // Stores the value; null for a variable read where it is used.
  void (*read)(const OptionValue& value, Options& options);
};

// The rows in the order the variables are read: a later one outranks an
// earlier one that sets the same field.
std::span<const OptionRow> option_table();

// The row of a file key, or null.
const OptionRow* file_option(std::string_view key);
// Whether some key of the file begins with section and a dot.
bool file_section(std::string_view section);

// The option that holds a destination level's patterns, or null for a
// name that is no level.
std::optional<std::string>* destination_option(ExitOptions& exit, std::string_view level);
inline constexpr std::string_view kDestinationLevels[] = {"off", "quiet", "normal", "debug"};

}  // namespace halyard
