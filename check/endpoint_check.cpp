#include "endpoint_check.h"

#include <chrono>
#include <string>

#include "encoding/span_encoder.h"
#include "platform/os.h"
#include "settings/version.h"
#include "trace/ids.h"
#include "transport/http_transport.h"
#include "transport/otlp_response.h"

namespace corvane::check {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::system_clock;

std::string empty_request(halyard::Encoding encoding) {
  // An ExportTraceServiceRequest without spans: no bytes in protobuf.
  return encoding == halyard::Encoding::kOtlpJson ? "{}" : "";
}

std::string test_span_request(const halyard::Options& options, halyard::Encoding encoding) {
  halyard::Resource resource;
  resource.attributes = {
      {"service.name", options.services.configured ? options.service_name : "corvane-check"},
      {"host.name", options.exit.host_name},
      {"telemetry.sdk.name", "halyard"},
      {"telemetry.sdk.language", "cpp"},
      {"telemetry.sdk.version", HALYARD_VERSION}};
  halyard::SpanData span;
  span.name = "corvane-check test span";
  span.kind = 3;
  span.end_micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  span.start_micros = span.end_micros - 1000;
  span.trace_id = halyard::new_trace_id();
  span.span_id = halyard::new_span_id();
  span.tags = "{}";
  return halyard::encode_spans(encoding, resource, {span});
}

std::string answer_of(const halyard::SendResult& result) {
  std::string text;
  if (result.last.http_status != 0) text = "HTTP " + std::to_string(result.last.http_status);
  if (result.last.grpc_status >= 0) {
    text += (text.empty() ? "" : ", ") + std::string("gRPC status ") +
            std::to_string(result.last.grpc_status);
  }
  return text.empty() ? "no answer" : text;
}

}  // namespace

void report_endpoint(const halyard::Options& options, EndpointCheck how, CheckReport& report) {
  const halyard::ExportOptions& configured = options.exporting;
  if (options.disabled || !configured.otlp || configured.traces_endpoint.empty()) return;
  report.section("endpoint");
  halyard::ExportOptions once = configured;
  once.max_attempts = 1;
  halyard::HttpTransport transport(once);
  const std::string body = how.send_test_span ? test_span_request(options, transport.encoding())
                                              : empty_request(transport.encoding());
  std::string headers;
  for (const auto& entry : configured.headers) {
    headers += (headers.empty() ? "" : ", ") + halyard::loggable_text(entry.first) + "=(set)";
  }
  report.line("sending " +
              std::string(how.send_test_span ? "one test span (\"corvane-check test span\")"
                                             : "an empty export request") +
              " to " + transport.describe() + " (" + std::string(transport.component_type()) +
              (headers.empty() ? "" : ", headers " + headers) + ")");
  const auto timeout =
      configured.timeout.count() > 0 ? configured.timeout : std::chrono::milliseconds(10000);
  const halyard::SendResult result =
      transport.send(body, std::chrono::steady_clock::now() + timeout);
  report.line("answer: " + answer_of(result));
  if (!result.warning.empty() || result.rejected > 0) {
    report.line("partial success: " + std::to_string(result.rejected) + " rejected" +
                (result.warning.empty() ? "" : ": " + halyard::loggable_text(result.warning)));
  }
  if (!result.delivered) {
    report.problem("the endpoint did not take the request: " +
                   halyard::loggable_text(result.problem));
  } else if (result.rejected > 0) {
    report.problem("the endpoint rejected " + std::to_string(result.rejected) + " span(s)");
  } else {
    report.line("the endpoint took it");
  }
}

}  // namespace corvane::check
