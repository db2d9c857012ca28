// What the export tests share: options that retry and export at once, and
// numbered spans.
#pragma once

#include <chrono>
#include <string>

#include "encoding/span_data.h"
#include "settings/options.h"
#include "trace/ids.h"

namespace testsupport {

using namespace std::chrono_literals;

inline halyard::ExportOptions fast_options(const std::string& url) {
  halyard::ExportOptions options;
  options.traces_endpoint = url;
  options.initial_backoff = 1ms;
  options.max_backoff = 2ms;
  options.timeout = 2000ms;
  options.schedule_delay = 10ms;
  return options;
}

inline halyard::SpanData span(int n) {
  halyard::SpanData s;
  s.name = "PUT Q" + std::to_string(n);
  s.kind = 3;
  s.start_micros = 1000;
  s.end_micros = 2000;
  s.trace_id = halyard::new_trace_id();
  s.span_id = halyard::new_span_id();
  return s;
}

}  // namespace testsupport
