// The configuration as halyard reads it in this environment: the file,
// each setting in effect with where it came from, the variables halyard
// does not read, and every problem in halyard's own words (the lines its
// log would start with).
#pragma once

#include <string>
#include <string_view>

#include "check_report.h"
#include "config/config_loader.h"

namespace corvane::check {

// library_directory: the directory of the halyard.so the exit would load
// (its halyard.yaml is read when HALYARD_CONFIG is not set); empty when
// none was found.
halyard::LoadedOptions load_as_halyard_would(const std::string& library_directory);

// Where key's value came from: "file <path>:<line>", "variable <name>" or
// "default".
std::string source_of(const halyard::LoadedOptions& loaded, std::string_view key);

void report_settings(const halyard::LoadedOptions& loaded, const std::string& library_directory,
                     CheckReport& report);

}  // namespace corvane::check
