// What differs between two readings of the configuration file, key by key,
// as the log line of a re-read names it. A value is shown (bounded, as
// every echoed text is) unless it may hold a secret: the export's headers
// and endpoints (an endpoint may carry a user and password) are only
// "(changed)". A key that a variable sets is not changed by the file, and
// the line says which variable keeps it.
#pragma once

#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/config_loader.h"

namespace halyard {

// One fragment per key whose value differs between before and after
// ("exit.default_trace_level 'off'", "export.headers (changed)",
// "log.file (removed)"), in the order of after's file, removed keys last.
// Mappings are compared entry by entry ("exit.destinations.off '^TEST'").
std::vector<std::string> changed_settings(const ConfigNode& before, const ConfigNode& after,
                                          const EnvironmentReader& environment);

}  // namespace halyard
