// Each option of halyard's table (config/option_table.h) as the check
// shows it: its value in effect, secrets left out (header values and the
// credentials of a URL). One row per file key of the table; a test keeps
// the two lists the same.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "settings/options.h"

namespace corvane::check {

struct ShownOption {
  std::string_view key;  // the table's file key
  std::string (*show)(const halyard::Options& options);
};

std::span<const ShownOption> shown_options();

// The row of key, or null.
const ShownOption* shown_option(std::string_view key);

// A trace level as halyard names it in the file (off, quiet, normal,
// debug; untraced for 1), or its number.
std::string trace_level_name(int level);

}  // namespace corvane::check
