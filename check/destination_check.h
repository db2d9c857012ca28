// The trace level each destination name would get, and which pattern
// decided it: the exit's own configuration of a connection
// (configure_exit_user_area) and its own decision
// (decide_dest_trace_level), asking the halyard linked into this command
// as the exit asks the one it loads.
#pragma once

#include <string>
#include <vector>

#include "check_report.h"
#include "config/config_loader.h"

namespace corvane::check {

void report_destination_levels(const halyard::LoadedOptions& loaded,
                               const std::vector<std::string>& names, CheckReport& report);

}  // namespace corvane::check
