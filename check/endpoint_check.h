// One export request to the configured OTLP endpoint, through halyard's
// own transport (protocol, TLS, headers and compression as configured):
// an empty request, which a collector accepts and stores nothing of, or
// one visible test span. Sent once, without retries.
#pragma once

#include "check_report.h"
#include "settings/options.h"

namespace corvane::check {

struct EndpointCheck {
  bool send_test_span = false;
};

void report_endpoint(const halyard::Options& options, EndpointCheck how, CheckReport& report);

}  // namespace corvane::check
