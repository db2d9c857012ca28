// What halyard is configured with: the answers it gives the exit, where and
// how it exports spans, and its own log. A plain aggregate with defaults;
// load_options() (config/) fills it and reports every value it had to refuse.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace halyard {

enum class SamplerKind {
  kAlwaysOn,
  kAlwaysOff,
  kTraceIdRatio,
  kParentBasedAlwaysOn,
  kParentBasedAlwaysOff,
  kParentBasedTraceIdRatio,
};

enum class Compression { kNone, kGzip };

// The OTLP kind of a span that an application's MQGET received. The
// messaging conventions make it CLIENT (the application asked for it);
// backends whose service graphs pair PRODUCER with CONSUMER may want that.
// Puts and publications are PRODUCER, deliveries to a consumer function
// CONSUMER, either way.
enum class ReceiveSpanKind { kClient, kConsumer };

// How the spans of connections other than the process's own are named.
struct ServiceNaming {
  // OTEL_SERVICE_NAME, service.name in OTEL_RESOURCE_ATTRIBUTES or the
  // file named one: an application's own connections keep it.
  bool configured = false;
  // A client application's MQ name -> the service name it is shown as.
  std::map<std::string, std::string> client_names;
  // Distinct services a process exports besides its own; spans of further
  // ones go under the process's resource, said once.
  std::size_t max_services = 100;

  bool operator==(const ServiceNaming&) const = default;
};

// OTEL_EXPORTER_OTLP_PROTOCOL: how spans travel to an OTLP endpoint.
enum class Protocol { kHttpProtobuf, kHttpJson, kGrpc };

// The exit's destination trace levels, as halyard gives them.
inline constexpr int kTraceLevelOff = 11;
inline constexpr int kTraceLevelQuiet = 2;
inline constexpr int kTraceLevelNormal = 3;
inline constexpr int kTraceLevelDebug = 6;
// Taken as a default level, it leaves every put alone, as off does.
inline constexpr int kTraceLevelUntraced = 1;

// No limit on the length of an attribute's value.
inline constexpr std::size_t kNoLengthLimit = static_cast<std::size_t>(-1);

struct ExitOptions {
  int span_format = 2;  // 1 native tags, 2 messaging tags
  int log_level = 1;    // 0 debug, 1 info, 2 warning, 3 error
  int default_trace_level = kTraceLevelNormal;
  bool pubsub_support = true;
  std::string host_name;  // default: the machine's
  std::optional<std::string> headers_to_expose;
  std::optional<std::string> destinations_off;
  std::optional<std::string> destinations_quiet;
  std::optional<std::string> destinations_normal;
  std::optional<std::string> destinations_debug;
  // Queues that MQ fills with copies of another queue's messages (the
  // other queue's STREAMQ): a get from one takes a span id of its own.
  std::optional<std::string> streaming_queues;
  // A reply that carries no context of its own continues the trace of the
  // connection's get whose MsgId (or CorrelId) its CorrelId equals.
  bool reply_correlation = true;

  bool operator==(const ExitOptions&) const = default;
};

struct ExportOptions {
  // OTEL_TRACES_EXPORTER: where spans go. With otlp and no endpoint, the
  // OTLP data goes to `file` as OTLP JSON lines.
  bool otlp = true;
  bool console = false;  // readable, on standard error
  // The OTLP endpoint as given: the base (to which HTTP adds /v1/traces)
  // or the traces URL itself. load_options() resolves them into
  // traces_endpoint; empty there: the file. For gRPC both name the server
  // (a URL, or host:port), http://localhost:4317 when neither is given,
  // and the resolved one is its scheme and authority.
  std::string endpoint;
  std::string traces_endpoint;
  Protocol protocol = Protocol::kHttpProtobuf;
  // OTEL_EXPORTER_OTLP_INSECURE: a gRPC endpoint given without a scheme is
  // reached without TLS.
  bool insecure = false;
  std::map<std::string, std::string> headers;  // secrets: never logged
  std::chrono::milliseconds timeout{10000};    // 0: no limit of its own
  Compression compression = Compression::kNone;
  std::string ca_file;  // extra trust for TLS; verification stays on
  // A client certificate and its key, for endpoints that require one.
  std::string client_certificate;
  std::string client_key;
  std::string file;
  // The span file is started afresh (the full one kept as <file>.1) before
  // it would outgrow this.
  std::size_t file_max_bytes = 100 * 1024 * 1024;
  // The OTLP kind of a span that MQGET received (HALYARD_RECEIVE_SPAN_KIND).
  ReceiveSpanKind receive_span_kind = ReceiveSpanKind::kClient;
  // Every tag exported as the exit wrote it (HALYARD_TAGS_AS_WRITTEN); see
  // AttributeRules.
  bool tags_as_written = false;
  // Names of dynamic queues, as DynamicQName gives them
  // (HALYARD_DYNAMIC_QUEUES); see AttributeRules.
  std::vector<std::string> dynamic_queues{"AMQ.*"};
  // OpenTelemetry's attribute limits: a span keeps its first
  // attribute_count_limit attributes (the others counted as dropped), and a
  // text value its first attribute_value_length_limit characters.
  std::size_t attribute_count_limit = 128;
  std::size_t attribute_value_length_limit = kNoLengthLimit;
  // Batching, as OpenTelemetry's batch span processor.
  std::size_t max_queue_size = 2048;
  std::size_t max_export_batch_size = 512;
  // A batch also goes once its request has this many bytes, so that a
  // request of large spans (OTLP/JSON's are ~3 KB) stays well inside what
  // receivers take (gRPC's default limit is 4 MiB) and the exporter's two
  // request bodies stay small. A request passes it by one span at most;
  // 0: no limit but the span count.
  std::size_t max_export_batch_bytes = 1024 * 1024;
  std::chrono::milliseconds schedule_delay{5000};
  std::chrono::milliseconds export_timeout{30000};
  // Retries of a failed export.
  int max_attempts = 5;
  std::chrono::milliseconds initial_backoff{1000};
  std::chrono::milliseconds max_backoff{5000};
  // How long the process's end waits for queued spans: short, as batch
  // programs that end thousands of times a day would otherwise each wait
  // for a backend that is down. With the process's own end, a backend that
  // never answers then costs it under a second.
  std::chrono::milliseconds flush_timeout{800};

  bool operator==(const ExportOptions&) const = default;
};

// How metric points relate to the ones exported before: cumulative (from
// the first measurement on) or delta (since the last export).
enum class Temporality { kCumulative, kDelta };

// The metrics halyard derives from the spans it exports.
struct MetricsOptions {
  // OTEL_METRICS_EXPORTER: with otlp and no endpoint, the metrics go to
  // `file` as OTLP JSON lines, beside the spans.
  bool otlp = true;
  bool console = false;
  // The OTLP connection: the spans' settings, each
  // OTEL_EXPORTER_OTLP_METRICS_ variable in place of its TRACES_ twin.
  // load_options() resolves the metrics URL into its traces_endpoint
  // (empty: the file); its other span settings are not used.
  ExportOptions connection;
  std::string file;
  std::chrono::milliseconds interval{60000};  // OTEL_METRIC_EXPORT_INTERVAL
  std::chrono::milliseconds timeout{30000};   // OTEL_METRIC_EXPORT_TIMEOUT; 0: none
  Temporality temporality = Temporality::kCumulative;
  // Attribute sets each metric keeps; further ones share one overflow set.
  std::size_t cardinality_limit = 1000;

  bool operator==(const MetricsOptions&) const = default;
};

struct SamplingOptions {
  SamplerKind sampler = SamplerKind::kParentBasedAlwaysOn;
  double ratio = 1.0;

  bool operator==(const SamplingOptions&) const = default;
};

struct LogOptions {
  std::string file;
  std::size_t max_bytes = 10 * 1024 * 1024;

  bool operator==(const LogOptions&) const = default;
};

struct Options {
  // OTEL_SDK_DISABLED: the exit traces nothing and nothing is exported.
  bool disabled = false;
  // Resolved by load_options(): OTEL_SERVICE_NAME, else service.name of
  // the resource attributes, else the MQ application name (MQAPPLNAME),
  // else unknown_service:<executable>.
  std::string service_name;
  std::map<std::string, std::string> resource_attributes;
  // How spans of connections other than the process's own are named:
  // whether a service name was configured (not only MQAPPLNAME's or the
  // executable's), client applications' names, and their bound.
  ServiceNaming services;
  ExitOptions exit;
  ExportOptions exporting;
  MetricsOptions metrics;
  SamplingOptions sampling;
  LogOptions log;
  // How often the configuration file is looked at for a change (its
  // identity: platform/os.h), by a thread of halyard's own; 0: never, the
  // file is read at the start only.
  std::chrono::milliseconds config_poll{2000};

  bool operator==(const Options&) const = default;
};

}  // namespace halyard
