// Percent escapes (%XX), as OpenTelemetry's header and resource variables
// and gRPC's status messages write what plain text cannot hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halyard {

// text with its percent escapes decoded. A '%' that starts no escape stays
// as it is with keep_stray; without, nothing is decoded.
std::optional<std::string> percent_decode(std::string_view text, bool keep_stray);

}  // namespace halyard
