// Span attributes from the exit's tag document (either tag format; nested
// objects become dotted keys), plus the OpenTelemetry messaging attributes
// the tags allow, and the span's error status.
#pragma once

#include <optional>
#include <string>

#include "export/span_data.h"

namespace halyard {

struct SpanDetails {
  Attributes attributes;
  std::optional<std::string> error;  // status ERROR with this message
  bool tags_readable = true;
};

SpanDetails span_details(const SpanData& span);

}  // namespace halyard
