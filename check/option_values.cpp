/*
 * Turns the options in effect into text, through a table that pairs each file key with a function
 * that reads and formats its value. The helpers above the table each handle one kind of value;
 * texts from the configuration pass through loggable_text, header values are dropped and URLs are
 * redacted before they can reach a report line. Lookups hand out pointers or a span into the table
 * itself, which stay valid for the life of the program.
 */
#include "option_values.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "config/option_table.h"
#include "transport/http_transport.h"
#include "transport/otlp_response.h"

namespace corvane::check {

namespace {

using halyard::Options;

// Texts from the file or a variable, as one line may show them.
std::string quoted(const std::string& text) { return "'" + halyard::loggable_text(text) + "'"; }
// An empty text gives a bare none, while a configured text that reads none appears in quotes, so
// the two can be told apart.
std::string text_or_none(const std::string& text) { return text.empty() ? "none" : quoted(text); }
// Unlike text_or_none, this keeps "set to nothing" apart from "not set": an optional holding empty
// text shows as '' and only one without a value as none.
std::string pattern(const std::optional<std::string>& text) {
  return text ? quoted(*text) : "none";
}
std::string yes_no(bool value) { return value ? "true" : "false"; }
// The bare count without a unit, since the keys of the rows that use it end in _ms.
std::string millis(std::chrono::milliseconds value) { return std::to_string(value.count()); }
std::string number(std::size_t value) { return std::to_string(value); }
// Redaction comes first and works on the text as configured; quoting then makes the result fit for
// one line.
std::string url(const std::string& text) {
  return text.empty() ? "none" : quoted(halyard::redacted_url(text));
}

// The map is sorted by key, so the same settings always give the same text: b=2 and a=1 show as
// "a=1, b=2". The separator is left out while shown is still empty.
std::string mapping(const std::map<std::string, std::string>& entries) {
  if (entries.empty()) return "none";
  std::string shown;
  for (const auto& [key, value] : entries) {
    shown += (shown.empty() ? "" : ", ") + halyard::loggable_text(key) + "=" +
             halyard::loggable_text(value);
  }
  return shown;
}

// Header values are API keys and tokens: only their names are shown.
std::string header_names(const std::map<std::string, std::string>& headers) {
  if (headers.empty()) return "none";
  std::string shown;
  for (const auto& entry : headers) {
    // "(set)" is printed for whatever value the header has, even an empty one.
    shown += (shown.empty() ? "" : ", ") + halyard::loggable_text(entry.first) + "=(set)";
  }
  return shown;
}

// Used for both the span and the metrics exporters; with both flags off the result is none.
std::string exporters(bool otlp, bool console) {
  if (otlp && console) return "otlp, console";
  if (otlp) return "otlp";
  return console ? "console" : "none";
}

// The switch has no default, so a compiler can warn when a new enumerator is not handled. A value
// outside the enumeration ends at the question mark.
std::string protocol(halyard::Protocol value) {
  switch (value) {
    case halyard::Protocol::kHttpProtobuf: return "http/protobuf";
    case halyard::Protocol::kHttpJson: return "http/json";
    case halyard::Protocol::kGrpc: return "grpc";
  }
  return "?";
}

// The texts are OpenTelemetry's own sampler names, as OTEL_TRACES_SAMPLER takes them, so a reader
// can copy one back into the configuration.
std::string sampler(halyard::SamplerKind value) {
  switch (value) {
    case halyard::SamplerKind::kAlwaysOn: return "always_on";
    case halyard::SamplerKind::kAlwaysOff: return "always_off";
    case halyard::SamplerKind::kTraceIdRatio: return "traceidratio";
    case halyard::SamplerKind::kParentBasedAlwaysOn: return "parentbased_always_on";
    case halyard::SamplerKind::kParentBasedAlwaysOff: return "parentbased_always_off";
    case halyard::SamplerKind::kParentBasedTraceIdRatio: return "parentbased_traceidratio";
  }
  return "?";
}

std::string log_level(int level) {
  constexpr const char* kNames[] = {"debug", "info", "warn", "error"};
  // The level is the index into the names, so 2 gives warn. The range is tested first: 7 or -1 is
  // shown as a number instead of reading outside the array. A further name needs the upper bound
  // raised with it.
  return level >= 0 && level <= 3 ? kNames[level] : std::to_string(level);
}

std::string destinations(const halyard::ExitOptions& exit) {
  std::string shown;
  for (const std::string_view level : halyard::kDestinationLevels) {
    // Each lookup works on its own copy, so the caller's options stay untouched, and pattern reads
    // the value while that copy is still alive. The result is dereferenced without a test, so
    // destination_option must know every name in kDestinationLevels.
    halyard::ExitOptions copy = exit;
    shown += (shown.empty() ? "" : ", ") + std::string(level) + " " +
             pattern(*halyard::destination_option(copy, level));
  }
  return shown;
}

// Only a list without items gives none; a single empty item is quoted, so it shows as ''.
std::string list(const std::vector<std::string>& items) {
  std::string shown;
  for (const std::string& item : items) shown += (shown.empty() ? "" : ", ") + quoted(item);
  return shown.empty() ? "none" : shown;
}

// kNoLengthLimit is a marker and not a real length, so it is put into words instead of being
// printed as a number.
std::string length_limit(std::size_t limit) {
  return limit == halyard::kNoLengthLimit ? "none" : number(limit);
}

// The lambdas capture nothing, so they convert to the plain function pointer that show is, and the
// table can be constexpr. A new option needs a row here: without one shown_option returns null for
// its key and report_settings prints a question mark as its value. The key must match the option
// table's file key exactly, case included.
constexpr ShownOption kShown[] = {
    {"service.disabled", [](const Options& o) { return yes_no(o.disabled); }},
    {"export.exporters",
     [](const Options& o) { return exporters(o.exporting.otlp, o.exporting.console); }},
    {"service.resource_attributes",
     [](const Options& o) { return mapping(o.resource_attributes); }},
    {"service.name",
     [](const Options& o) {
       // Without one configured, each process is named at run time.
       return o.services.configured
                  ? quoted(o.service_name)
                  : std::string(
                        "not configured: each process is named by its MQ application "
                        "name (MQAPPLNAME) or its program");
     }},
    {"export.endpoint", [](const Options& o) { return url(o.exporting.endpoint); }},
    // Resolved by the loader: what the spans are sent to.
    {"export.traces_endpoint", [](const Options& o) { return url(o.exporting.traces_endpoint); }},
    {"export.protocol", [](const Options& o) { return protocol(o.exporting.protocol); }},
    {"export.headers", [](const Options& o) { return header_names(o.exporting.headers); }},
    {"export.timeout_ms", [](const Options& o) { return millis(o.exporting.timeout); }},
    {"export.compression",
     [](const Options& o) {
       // A two-way choice: a compression other than gzip shows as none, so a further kind needs
       // its own case here.
       return std::string(o.exporting.compression == halyard::Compression::kGzip ? "gzip" : "none");
     }},
    {"export.ca_file", [](const Options& o) { return text_or_none(o.exporting.ca_file); }},
    {"export.client_certificate",
     [](const Options& o) { return text_or_none(o.exporting.client_certificate); }},
    {"export.client_key", [](const Options& o) { return text_or_none(o.exporting.client_key); }},
    {"export.insecure", [](const Options& o) { return yes_no(o.exporting.insecure); }},
    {"export.max_queue_size", [](const Options& o) { return number(o.exporting.max_queue_size); }},
    {"export.max_export_batch_size",
     [](const Options& o) { return number(o.exporting.max_export_batch_size); }},
    {"export.schedule_delay_ms",
     [](const Options& o) { return millis(o.exporting.schedule_delay); }},
    {"export.export_timeout_ms",
     [](const Options& o) { return millis(o.exporting.export_timeout); }},
    {"sampling.sampler", [](const Options& o) { return sampler(o.sampling.sampler); }},
    {"sampling.ratio",
     [](const Options& o) {
       char ratio[32];
       // %g keeps six significant digits and drops trailing zeros: 1.0 shows as 1, 0.25 as 0.25
       // and 0.00001 as 1e-05. Its longest result fits well within the 32 bytes.
       std::snprintf(ratio, sizeof ratio, "%g", o.sampling.ratio);
       return std::string(ratio);
     }},
    {"exit.log_level", [](const Options& o) { return log_level(o.exit.log_level); }},
    {"export.attribute_count_limit",
     [](const Options& o) { return number(o.exporting.attribute_count_limit); }},
    {"export.attribute_value_length_limit",
     [](const Options& o) { return length_limit(o.exporting.attribute_value_length_limit); }},
    {"metrics.exporters",
     [](const Options& o) { return exporters(o.metrics.otlp, o.metrics.console); }},
    {"metrics.export_interval_ms", [](const Options& o) { return millis(o.metrics.interval); }},
    {"metrics.export_timeout_ms", [](const Options& o) { return millis(o.metrics.timeout); }},
    {"metrics.temporality",
     [](const Options& o) {
       // Whatever is not delta shows as cumulative.
       return std::string(o.metrics.temporality == halyard::Temporality::kDelta ? "delta"
                                                                                : "cumulative");
     }},
    {"metrics.cardinality_limit",
     [](const Options& o) { return number(o.metrics.cardinality_limit); }},
    {"export.receive_span_kind",
     [](const Options& o) {
       return std::string(o.exporting.receive_span_kind == halyard::ReceiveSpanKind::kConsumer
                              ? "consumer"
                              : "client");
     }},
    {"export.tags_as_written",
     [](const Options& o) { return yes_no(o.exporting.tags_as_written); }},
    {"export.dynamic_queues", [](const Options& o) { return list(o.exporting.dynamic_queues); }},
    {"service.client_names", [](const Options& o) { return mapping(o.services.client_names); }},
    {"service.max_services", [](const Options& o) { return number(o.services.max_services); }},
    {"exit.span_format",
     [](const Options& o) {
       // Only the number 1 means native; any other value shows as messaging.
       return std::string(o.exit.span_format == 1 ? "native" : "messaging");
     }},
    {"exit.default_trace_level",
     [](const Options& o) { return trace_level_name(o.exit.default_trace_level); }},
    {"exit.pubsub_support", [](const Options& o) { return yes_no(o.exit.pubsub_support); }},
    {"exit.host_name", [](const Options& o) { return quoted(o.exit.host_name); }},
    {"exit.expose_headers", [](const Options& o) { return pattern(o.exit.headers_to_expose); }},
    {"exit.destinations", [](const Options& o) { return destinations(o.exit); }},
    {"exit.streaming_queues", [](const Options& o) { return pattern(o.exit.streaming_queues); }},
    {"exit.reply_correlation", [](const Options& o) { return yes_no(o.exit.reply_correlation); }},
    {"export.file", [](const Options& o) { return quoted(o.exporting.file); }},
    {"metrics.file", [](const Options& o) { return quoted(o.metrics.file); }},
    {"export.file_max_bytes", [](const Options& o) { return number(o.exporting.file_max_bytes); }},
    {"export.max_export_batch_bytes",
     [](const Options& o) { return number(o.exporting.max_export_batch_bytes); }},
    {"export.max_attempts",
     [](const Options& o) { return std::to_string(o.exporting.max_attempts); }},
    {"export.initial_backoff_ms",
     [](const Options& o) { return millis(o.exporting.initial_backoff); }},
    {"export.max_backoff_ms", [](const Options& o) { return millis(o.exporting.max_backoff); }},
    {"export.flush_timeout_ms", [](const Options& o) { return millis(o.exporting.flush_timeout); }},
    {"service.config_poll_ms", [](const Options& o) { return millis(o.config_poll); }},
    {"log.file", [](const Options& o) { return quoted(o.log.file); }},
    {"log.max_bytes", [](const Options& o) { return number(o.log.max_bytes); }},
};

}  // namespace

// The span takes its length from the array, so a new row is included without a change here.
std::span<const ShownOption> shown_options() { return kShown; }

// A linear search, which is enough for a table this short. The caller must test for null unless it
// asks for a key known to be in the table, and does not own the row it gets.
const ShownOption* shown_option(std::string_view key) {
  const auto it = std::find_if(std::begin(kShown), std::end(kShown),
                               [&](const ShownOption& row) { return row.key == key; });
  return it == std::end(kShown) ? nullptr : &*it;
}

// A level without a name comes out as its number, so an unexpected value stays visible in the
// report.
std::string trace_level_name(int level) {
  switch (level) {
    case halyard::kTraceLevelOff: return "off";
    case halyard::kTraceLevelQuiet: return "quiet";
    case halyard::kTraceLevelNormal: return "normal";
    case halyard::kTraceLevelDebug: return "debug";
    case halyard::kTraceLevelUntraced: return "untraced";
  }
  return std::to_string(level);
}

}  // namespace corvane::check
