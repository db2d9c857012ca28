#include "config/option_table.h"

#include <algorithm>
#include <iterator>

#include "config/destination_patterns.h"
#include "platform/os.h"

namespace halyard {

namespace {

// What happens when one of a level's patterns cannot be used. Names
// switched off must stay off, and none may be traced more than the file
// meant: an off pattern that cannot be used switches every destination
// off; a quiet or normal one leaves no destination traced above its level
// (the names it was meant for cannot be told from the others); a debug
// one only gives its names the level of the next pattern that matches.
// instead: what happens to the pattern itself ("left out", "not used",
// "every connection leaves it out").
void refuse_pattern(std::string_view level, const RefusedPattern& refused,
                    const std::string& instead, Problems& problems) {
  if (level == "off") {
    problems.refuse_tracing(refused.line,
                            refused.what +
                                "; the destinations it was to switch off cannot be told from "
                                "the others");
  } else if (level == "quiet") {
    problems.note(refused.what + "; " + instead +
                  ", and as the destinations it names cannot be told from the others, none is "
                  "traced above quiet: the normal and debug patterns give quiet, and a default "
                  "level above quiet is quiet");
    problems.limit_tracing(TracingLimit::kAtMostQuiet);
  } else if (level == "normal") {
    problems.note(refused.what + "; " + instead +
                  ", and as the destinations it names cannot be told from the others, none is "
                  "traced above normal: the debug patterns give normal, and a default level of "
                  "debug is normal");
    problems.limit_tracing(TracingLimit::kAtMostNormal);
  } else {
    problems.note(refused.what + "; " + instead +
                  (refused.item ? ", the list's other patterns apply" : ""));
  }
}

void read_destinations(const OptionValue& v, Options& o) {
  Problems& problems = v.problems();
  const ConfigNode* levels = v.node();
  if (levels == nullptr) return;
  if (levels->kind == ConfigNode::Kind::kNull) return;
  if (!levels->is_map()) {
    // Which destinations were switched off cannot be read.
    problems.refuse_tracing(levels->line,
                            v.key() +
                                ": is not a mapping of levels (off, quiet, normal, debug) "
                                "to patterns");
    return;
  }
  for (const auto& [level, patterns] : levels->entries) {
    const std::string key = v.key() + "." + echoed_name(level);
    std::optional<std::string>* target = destination_option(o.exit, level);
    if (target == nullptr) {
      // Perhaps a level misspelt: perhaps off.
      problems.refuse_tracing(patterns.line,
                              key +
                                  ": is not a level (off, quiet, normal or debug), so what it "
                                  "was to switch off cannot be told");
      continue;
    }
    DestinationPatterns read;
    try {
      read = read_destination_patterns(key, patterns);
    } catch (const WrongShape&) {
      read.refused.push_back({key + ": has a value of the wrong shape (a pattern or a list of "
                                    "patterns goes here)",
                              patterns.line, false});
    }
    for (const RefusedPattern& refused : read.refused) {
      refuse_pattern(level, refused, refused.item ? "left out" : "not used", problems);
    }
    // A single pattern that does not compile is passed on, and the exit
    // leaves it out; a debug one is said once all is read (load_options),
    // with the default level its names get instead.
    if (level != "debug" && read.pattern && !patterns.is_list()) {
      if (const std::string problem = pattern_problem(*read.pattern); !problem.empty()) {
        refuse_pattern(level,
                       {key + ": " + echoed_value(*read.pattern) + " " + problem, patterns.line},
                       "every connection leaves it out", problems);
      }
    }
    *target = std::move(read.pattern);
  }
}

// A pattern that cannot be used takes no queue for a streaming queue, said
// once here rather than by every connection of the exit.
void read_streaming_queues(const OptionValue& v, Options& o) {
  const ConfigNode* node = v.node();
  if (node == nullptr) return;
  DestinationPatterns read = read_destination_patterns(v.key(), *node);
  for (const RefusedPattern& refused : read.refused) {
    v.problems().note(refused.what + (refused.item ? "; left out, the list's other patterns apply"
                                                   : "; not used"));
  }
  if (read.pattern && !read.pattern->empty()) {
    if (const std::string problem = os::extended_regex_problem(*read.pattern); !problem.empty()) {
      v.problems().note(v.key() + ": " + echoed_value(*read.pattern) +
                        " is not a POSIX extended regular expression (" + problem +
                        "); not used, no queue is taken for a streaming queue");
      return;
    }
  }
  o.exit.streaming_queues = std::move(read.pattern);
}

void read_resource(const OptionValue& v, Options& o) {
  if (v.from_file()) {
    read_text_mapping(v, o.resource_attributes);
    return;
  }
  std::map<std::string, std::string> attributes;
  read_resource_attributes(v, attributes);
  // Named in the variable, the service outranks the file's name;
  // OTEL_SERVICE_NAME, read after it, outranks both.
  if (const auto it = attributes.find("service.name");
      it != attributes.end() && !it->second.empty()) {
    o.service_name = it->second;
  }
  for (auto& [key, value] : attributes) o.resource_attributes[key] = std::move(value);
}

// From the environment an endpoint replaces the file's, of either kind;
// in the file the traces endpoint wins over the base one. The base
// endpoint stays when a traces endpoint is read: it is used if that one
// turns out unusable for the protocol.
void read_base_endpoint(const OptionValue& v, Options& o) {
  if (read_endpoint(v, o.exporting.endpoint) && !v.from_file()) {
    o.exporting.traces_endpoint.clear();
  }
}

constexpr std::string_view kNone;

constexpr OptionRow kOptions[] = {
    // Variables, in the order they are read.
    {kNone, "HALYARD_CONFIG", kNone, "`halyard.yaml` next to `halyard.so` (`halyard.dll`)",
     nullptr},
    {kNone, "MERIDOX_IBMMQ_TRACE_DIR", kNone,
     "`/tmp/ibmmqtrace` (Windows: `%ProgramData%\\halyard`)", nullptr},
    {"service.disabled", "OTEL_SDK_DISABLED", kNone, "`false`",
     [](const OptionValue& v, Options& o) { read_switch(v, o.disabled); }},
    {"export.exporters", "OTEL_TRACES_EXPORTER", kNone, "`otlp`",
     [](const OptionValue& v, Options& o) {
       read_exporters(v, o.exporting.otlp, o.exporting.console);
     }},
    {"service.resource_attributes", "OTEL_RESOURCE_ATTRIBUTES", kNone, "none", read_resource},
    {"service.name", "OTEL_SERVICE_NAME", kNone, "see below",
     [](const OptionValue& v, Options& o) { o.service_name = trim(v.scalar()); }},
    {"export.endpoint", "OTEL_EXPORTER_OTLP_ENDPOINT", kNone, "none: the OTLP file",
     read_base_endpoint},
    {"export.traces_endpoint", "OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", kNone, "none",
     [](const OptionValue& v, Options& o) { read_endpoint(v, o.exporting.traces_endpoint); }},
    {"export.protocol", "OTEL_EXPORTER_OTLP_PROTOCOL", "OTEL_EXPORTER_OTLP_TRACES_PROTOCOL",
     "`http/protobuf`",
     [](const OptionValue& v, Options& o) { read_protocol(v, o.exporting.protocol); }},
    {"export.headers", "OTEL_EXPORTER_OTLP_HEADERS", "OTEL_EXPORTER_OTLP_TRACES_HEADERS", "none",
     [](const OptionValue& v, Options& o) {
       v.from_file() ? read_text_mapping(v, o.exporting.headers)
                     : read_headers(v, o.exporting.headers);
     }},
    {"export.timeout_ms", "OTEL_EXPORTER_OTLP_TIMEOUT", "OTEL_EXPORTER_OTLP_TRACES_TIMEOUT",
     "`10000`",
     [](const OptionValue& v, Options& o) { read_millis(v, o.exporting.timeout, kWaitMillis); }},
    {"export.compression", "OTEL_EXPORTER_OTLP_COMPRESSION",
     "OTEL_EXPORTER_OTLP_TRACES_COMPRESSION", "`none`",
     [](const OptionValue& v, Options& o) { read_compression(v, o.exporting.compression); }},
    {"export.ca_file", "OTEL_EXPORTER_OTLP_CERTIFICATE", "OTEL_EXPORTER_OTLP_TRACES_CERTIFICATE",
     "the system's CAs",
     [](const OptionValue& v, Options& o) { o.exporting.ca_file = trim(v.text()); }},
    {"export.client_certificate", "OTEL_EXPORTER_OTLP_CLIENT_CERTIFICATE",
     "OTEL_EXPORTER_OTLP_TRACES_CLIENT_CERTIFICATE", "none",
     [](const OptionValue& v, Options& o) { o.exporting.client_certificate = trim(v.text()); }},
    {"export.client_key", "OTEL_EXPORTER_OTLP_CLIENT_KEY", "OTEL_EXPORTER_OTLP_TRACES_CLIENT_KEY",
     "none", [](const OptionValue& v, Options& o) { o.exporting.client_key = trim(v.text()); }},
    {"export.insecure", "OTEL_EXPORTER_OTLP_INSECURE", "OTEL_EXPORTER_OTLP_TRACES_INSECURE",
     "`false`", [](const OptionValue& v, Options& o) { read_switch(v, o.exporting.insecure); }},
    {"export.max_queue_size", "OTEL_BSP_MAX_QUEUE_SIZE", kNone, "`2048`",
     [](const OptionValue& v, Options& o) {
       read_integer(v, o.exporting.max_queue_size, kSpanCount);
     }},
    {"export.max_export_batch_size", "OTEL_BSP_MAX_EXPORT_BATCH_SIZE", kNone, "`512`",
     [](const OptionValue& v, Options& o) {
       read_integer(v, o.exporting.max_export_batch_size, kSpanCount);
     }},
    {"export.schedule_delay_ms", "OTEL_BSP_SCHEDULE_DELAY", kNone, "`5000`",
     [](const OptionValue& v, Options& o) {
       read_millis(v, o.exporting.schedule_delay, kPeriodMillis);
     }},
    {"export.export_timeout_ms", "OTEL_BSP_EXPORT_TIMEOUT", kNone, "`30000`",
     [](const OptionValue& v, Options& o) {
       read_millis(v, o.exporting.export_timeout, kPeriodMillis);
     }},
    {"sampling.sampler", "OTEL_TRACES_SAMPLER", kNone, "`parentbased_always_on`",
     [](const OptionValue& v, Options& o) { read_sampler(v, o.sampling.sampler); }},
    {"sampling.ratio", "OTEL_TRACES_SAMPLER_ARG", kNone, "`1.0`",
     [](const OptionValue& v, Options& o) { read_ratio(v, o.sampling.ratio); }},
    // The one log of corvane and halyard: OpenTelemetry's SDK log level.
    {"exit.log_level", "OTEL_LOG_LEVEL", kNone, "`info`",
     [](const OptionValue& v, Options& o) { read_log_level(v, o.exit.log_level); }},
    // The span-specific variable wins over the general one.
    {"export.attribute_count_limit", "OTEL_ATTRIBUTE_COUNT_LIMIT",
     "OTEL_SPAN_ATTRIBUTE_COUNT_LIMIT", "`128`",
     [](const OptionValue& v, Options& o) {
       read_integer(v, o.exporting.attribute_count_limit, kLimit);
     }},
    {"export.attribute_value_length_limit", "OTEL_ATTRIBUTE_VALUE_LENGTH_LIMIT",
     "OTEL_SPAN_ATTRIBUTE_VALUE_LENGTH_LIMIT", "none",
     [](const OptionValue& v, Options& o) {
       read_integer(v, o.exporting.attribute_value_length_limit, kLimit);
     }},
    // Metrics. Each OTEL_EXPORTER_OTLP_TRACES_ variable of the connection
    // has a METRICS_ twin, read in its place for the metrics (see
    // load_options).
    {"metrics.exporters", "OTEL_METRICS_EXPORTER", kNone, "`otlp`",
     [](const OptionValue& v, Options& o) {
       read_exporters(v, o.metrics.otlp, o.metrics.console);
     }},
    {"metrics.export_interval_ms", "OTEL_METRIC_EXPORT_INTERVAL", kNone, "`60000`",
     [](const OptionValue& v, Options& o) { read_millis(v, o.metrics.interval, kIntervalMillis); }},
    {"metrics.export_timeout_ms", "OTEL_METRIC_EXPORT_TIMEOUT", kNone, "`30000`",
     [](const OptionValue& v, Options& o) { read_millis(v, o.metrics.timeout, kPeriodMillis); }},
    {"metrics.temporality", "OTEL_EXPORTER_OTLP_METRICS_TEMPORALITY_PREFERENCE", kNone,
     "`cumulative`",
     [](const OptionValue& v, Options& o) { read_temporality(v, o.metrics.temporality); }},
    {"metrics.cardinality_limit", "HALYARD_METRICS_CARDINALITY_LIMIT", kNone, "`1000`",
     [](const OptionValue& v, Options& o) {
       read_integer(v, o.metrics.cardinality_limit, kMetricSets);
     }},
    {kNone, "MQAPPLNAME", kNone, "none", nullptr},
    {"export.receive_span_kind", "HALYARD_RECEIVE_SPAN_KIND", kNone, "`client`",
     [](const OptionValue& v, Options& o) { read_receive_kind(v, o.exporting.receive_span_kind); }},
    {"export.tags_as_written", "HALYARD_TAGS_AS_WRITTEN", kNone, "`false`",
     [](const OptionValue& v, Options& o) { read_bool(v, o.exporting.tags_as_written); }},
    {"export.dynamic_queues", "HALYARD_DYNAMIC_QUEUES", kNone, "`AMQ.*`",
     [](const OptionValue& v, Options& o) { read_dynamic_queues(v, o.exporting); }},
    {"exit.reply_correlation", "HALYARD_REPLY_CORRELATION", kNone, "`true`",
     [](const OptionValue& v, Options& o) { read_bool(v, o.exit.reply_correlation); }},
    {"service.config_poll_ms", "HALYARD_CONFIG_POLL_MS", kNone, "`2000`",
     [](const OptionValue& v, Options& o) { read_millis(v, o.config_poll, kPeriodMillis); }},

    // The file only.
    {"service.client_names", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) {
       read_text_mapping(v, o.services.client_names, /*trimmed=*/true);
     }},
    {"service.max_services", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) { read_integer(v, o.services.max_services, kServices); }},
    {"exit.span_format", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) { read_span_format(v, o.exit.span_format); }},
    {"exit.default_trace_level", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) {
       read_default_trace_level(v, o.exit.default_trace_level);
     }},
    {"exit.pubsub_support", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) { read_bool(v, o.exit.pubsub_support); }},
    {"exit.host_name", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) { o.exit.host_name = v.text(); }},
    {"exit.expose_headers", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) { o.exit.headers_to_expose = v.text(); }},
    {"exit.destinations", kNone, kNone, kNone, read_destinations},
    {"exit.streaming_queues", kNone, kNone, kNone, read_streaming_queues},
    {"export.file", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) { o.exporting.file = v.text(); }},
    {"metrics.file", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) { o.metrics.file = v.text(); }},
    {"export.file_max_bytes", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) {
       read_integer(v, o.exporting.file_max_bytes, kFileBytes);
     }},
    {"export.max_export_batch_bytes", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) {
       read_integer(v, o.exporting.max_export_batch_bytes, kRequestBytes);
     }},
    {"export.max_attempts", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) {
       read_integer(v, o.exporting.max_attempts, kAttempts);
     }},
    {"export.initial_backoff_ms", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) {
       read_millis(v, o.exporting.initial_backoff, kWaitMillis);
     }},
    {"export.max_backoff_ms", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) {
       read_millis(v, o.exporting.max_backoff, kWaitMillis);
     }},
    {"export.flush_timeout_ms", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) {
       read_millis(v, o.exporting.flush_timeout, kWaitMillis);
     }},
    {"log.file", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) { o.log.file = v.text(); }},
    {"log.max_bytes", kNone, kNone, kNone,
     [](const OptionValue& v, Options& o) { read_integer(v, o.log.max_bytes, kFileBytes); }},
};

}  // namespace

std::span<const OptionRow> option_table() { return kOptions; }

const OptionRow* file_option(std::string_view key) {
  const auto it = std::find_if(std::begin(kOptions), std::end(kOptions),
                               [&](const OptionRow& row) { return row.file_key == key; });
  return key.empty() || it == std::end(kOptions) ? nullptr : &*it;
}

bool file_section(std::string_view section) {
  return std::any_of(std::begin(kOptions), std::end(kOptions), [&](const OptionRow& row) {
    return row.file_key.size() > section.size() && row.file_key.starts_with(section) &&
           row.file_key[section.size()] == '.';
  });
}

std::optional<std::string>* destination_option(ExitOptions& exit, std::string_view level) {
  if (level == "off") return &exit.destinations_off;
  if (level == "quiet") return &exit.destinations_quiet;
  if (level == "normal") return &exit.destinations_normal;
  if (level == "debug") return &exit.destinations_debug;
  return nullptr;
}

}  // namespace halyard
