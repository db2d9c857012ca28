#include "config/config_loader.h"


#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "config/config_file.h"
#include "config/destination_patterns.h"
#include "config/dynamic_queue_templates.h"
#include "platform/os.h"

namespace halyard {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::optional<long long> parse_integer(const std::string& text) {
  const std::string t = trim(text);
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_double(const std::string& text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(t.c_str(), &end);
  if (errno != 0 || end != t.c_str() + t.size()) return std::nullopt;
  return value;
}

std::optional<bool> parse_bool(const std::string& text) {
  const std::string t = lower(trim(text));
  if (t == "true" || t == "yes" || t == "on" || t == "1") return true;
  if (t == "false" || t == "no" || t == "off" || t == "0") return false;
  return std::nullopt;
}

// text with its percent escapes (%XX) decoded. A '%' that starts no
// escape stays as it is with keep_stray; without, nothing is decoded.
std::optional<std::string> percent_decode(const std::string& text, bool keep_stray) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      unsigned value = 0;
      const char* digits = text.data() + i + 1;
      const char* end = text.data() + std::min(i + 3, text.size());
      const auto [ptr, ec] = std::from_chars(digits, end, value, 16);
      if (end - digits == 2 && ec == std::errc() && ptr == end) {
        out.push_back(static_cast<char>(value));
        i += 2;
        continue;
      }
      if (!keep_stray) return std::nullopt;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Collects what the configuration could not use.
class Problems {
 public:
  explicit Problems(std::vector<std::string>& lines) : lines_(lines) {}
  void bad(const std::string& key, const std::string& text, const std::string& why,
           const std::string& used) {
    lines_.push_back("configuration " + key + ": '" + text + "' " + why + "; using " + used);
  }
  void note(const std::string& line) { lines_.push_back("configuration " + line); }

 private:
  std::vector<std::string>& lines_;
};

// The values an option may take. Options of one kind share a range, in
// the file and in the variables alike.
struct Range {
  long long min;
  long long max;
};
constexpr Range kSpanCount{1, 1000000};        // queue and batch sizes
constexpr Range kWaitMillis{0, 600000};        // timeouts and back-offs; 0: none
constexpr Range kPeriodMillis{1, 3600000};     // the batch schedule and its deadline
constexpr Range kFileBytes{4096, 1LL << 40};   // what a file may grow to

template <typename T>
void read_integer(Problems& problems, const std::string& key, const std::string& text, T& target,
                  long long min, long long max) {
  const auto value = parse_integer(text);
  if (!value || *value < min || *value > max) {
    problems.bad(key, text,
                 "is not a whole number from " + std::to_string(min) + " to " + std::to_string(max),
                 std::to_string(target));
    return;
  }
  target = static_cast<T>(*value);
}

template <typename T>
void read_integer(Problems& problems, const std::string& key, const std::string& text, T& target,
                  Range range) {
  read_integer(problems, key, text, target, range.min, range.max);
}

void read_millis(Problems& problems, const std::string& key, const std::string& text,
                 std::chrono::milliseconds& target, Range range) {
  long long value = target.count();
  read_integer(problems, key, text, value, range);
  target = std::chrono::milliseconds(value);
}

void read_bool(Problems& problems, const std::string& key, const std::string& text, bool& target) {
  const auto value = parse_bool(text);
  if (!value) {
    problems.bad(key, text, "is not true or false", target ? "true" : "false");
    return;
  }
  target = *value;
}

void read_log_level(Problems& problems, const std::string& key, const std::string& text,
                    int& target) {
  static const std::map<std::string, int> kLevels = {
      {"debug", 0}, {"info", 1}, {"warn", 2}, {"warning", 2}, {"error", 3},
      {"0", 0},     {"1", 1},    {"2", 2},    {"3", 3}};
  const auto it = kLevels.find(lower(trim(text)));
  if (it == kLevels.end()) {
    problems.bad(key, text, "is not debug, info, warn or error", std::to_string(target));
    return;
  }
  target = it->second;
}

void read_trace_level(Problems& problems, const std::string& key, const std::string& text,
                      int& target) {
  static const std::map<std::string, int> kLevels = {
      {"off", kTraceLevelOff},       {"quiet", kTraceLevelQuiet},
      {"normal", kTraceLevelNormal}, {"debug", kTraceLevelDebug},
      {"11", kTraceLevelOff},        {"2", kTraceLevelQuiet},
      {"3", kTraceLevelNormal},      {"6", kTraceLevelDebug},
      {"1", kTraceLevelUntraced}};
  const auto it = kLevels.find(lower(trim(text)));
  if (it == kLevels.end()) {
    problems.bad(key, text, "is not off, quiet, normal or debug", std::to_string(target));
    return;
  }
  target = it->second;
}

void read_span_format(Problems& problems, const std::string& key, const std::string& text,
                      int& target) {
  const std::string t = lower(trim(text));
  if (t == "1" || t == "native") {
    target = 1;
  } else if (t == "2" || t == "messaging") {
    target = 2;
  } else {
    problems.bad(key, text, "is not 1 (native) or 2 (messaging)", std::to_string(target));
  }
}

void read_sampler(Problems& problems, const std::string& key, const std::string& text,
                  SamplerKind& target) {
  static const std::map<std::string, SamplerKind> kSamplers = {
      {"always_on", SamplerKind::kAlwaysOn},
      {"always_off", SamplerKind::kAlwaysOff},
      {"traceidratio", SamplerKind::kTraceIdRatio},
      {"parentbased_always_on", SamplerKind::kParentBasedAlwaysOn},
      {"parentbased_always_off", SamplerKind::kParentBasedAlwaysOff},
      {"parentbased_traceidratio", SamplerKind::kParentBasedTraceIdRatio}};
  const auto it = kSamplers.find(lower(trim(text)));
  if (it == kSamplers.end()) {
    problems.bad(key, text, "is not a known sampler", "parentbased_always_on");
    target = SamplerKind::kParentBasedAlwaysOn;
    return;
  }
  target = it->second;
}

void read_ratio(Problems& problems, const std::string& key, const std::string& text,
                double& target) {
  const auto value = parse_double(text);
  if (!value || *value < 0.0 || *value > 1.0) {
    problems.bad(key, text, "is not a ratio from 0 to 1", std::to_string(target));
    return;
  }
  target = *value;
}

void read_compression(Problems& problems, const std::string& key, const std::string& text,
                      Compression& target) {
  const std::string t = lower(trim(text));
  if (t == "gzip") {
    target = Compression::kGzip;
  } else if (t == "none" || t.empty()) {
    target = Compression::kNone;
  } else {
    problems.bad(key, text, "is not gzip or none",
                 target == Compression::kGzip ? "gzip" : "none");
  }
}

bool valid_url(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// An endpoint as given (empty: none); which kind it is decides how it is
// used once the protocol is known.
bool read_endpoint(Problems& problems, const std::string& key, const std::string& text,
                   std::string& target) {
  const std::string t = trim(text);
  if (!t.empty() && !valid_url(t)) {
    problems.bad(key, text, "is not an http:// or https:// URL",
                 target.empty() ? "the OTLP file" : "the one configured before");
    return false;
  }
  target = t;
  return true;
}

void read_protocol(Problems& problems, const std::string& key, const std::string& text,
                   Protocol& target) {
  const std::string t = lower(trim(text));
  if (t == "http/protobuf") {
    target = Protocol::kHttpProtobuf;
  } else if (t == "http/json") {
    target = Protocol::kHttpJson;
  } else if (t == "grpc") {
    // The same spans over OTLP/HTTP reach every collector that takes gRPC:
    // they listen on both, on ports 4318 and 4317 by default.
    problems.bad(key, text,
                 "asks for gRPC, which halyard does not speak: give the endpoint of the "
                 "collector's OTLP/HTTP receiver (port 4318 by default)",
                 "http/protobuf");
    target = Protocol::kHttpProtobuf;
  } else {
    problems.bad(key, text, "is not http/protobuf or http/json",
                 target == Protocol::kHttpJson ? "http/json" : "http/protobuf");
  }
}

void read_receive_kind(Problems& problems, const std::string& key, const std::string& text,
                       ReceiveSpanKind& target) {
  const std::string t = lower(trim(text));
  if (t == "client") {
    target = ReceiveSpanKind::kClient;
  } else if (t == "consumer") {
    target = ReceiveSpanKind::kConsumer;
  } else {
    problems.bad(key, text, "is not client or consumer",
                 target == ReceiveSpanKind::kConsumer ? "consumer" : "client");
  }
}

// A comma-separated list, each item trimmed, empty ones left out.
std::vector<std::string> comma_list(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    std::string item = trim(text.substr(start, end - start));
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  return items;
}

void read_dynamic_queues(Problems& problems, const std::string& key,
                         const std::vector<std::string>& texts, ExportOptions& target) {
  DynamicQueueTemplates read = read_dynamic_queue_templates(key, texts);
  for (const std::string& line : read.problems) problems.note(line);
  target.dynamic_queues = std::move(read.templates);
}

// "otlp", "console", "none", or a list of them.
void read_exporters(Problems& problems, const std::string& key, const std::string& text,
                    ExportOptions& target) {
  bool otlp = false;
  bool console = false;
  bool any = false;
  std::vector<std::string> unknown;
  for (const std::string& item : comma_list(text)) {
    const std::string name = lower(item);
    if (name == "otlp") {
      otlp = any = true;
    } else if (name == "console" || name == "logging") {
      console = any = true;
    } else if (name == "none") {
      any = true;
    } else {
      unknown.push_back(name);
    }
  }
  if (!any) {
    problems.bad(key, text, "names no exporter halyard has (otlp, console, none)", "otlp");
    otlp = true;
  } else {
    for (const std::string& name : unknown) {
      problems.bad(key, name, "is not an exporter halyard has (otlp, console, none)",
                   "the others");
    }
  }
  target.otlp = otlp;
  target.console = console;
}

// OpenTelemetry's booleans: "true" in any case is true, anything else false
// (said when it is not "false").
void read_otel_bool(Problems& problems, const std::string& key, const std::string& text,
                    bool& target) {
  const std::string t = lower(trim(text));
  target = t == "true";
  if (t != "true" && t != "false") problems.bad(key, text, "is not true or false", "false");
}

// OTEL_EXPORTER_OTLP_HEADERS: "key=value,key=value", values
// percent-encoded (W3C baggage style). Values are secrets: problems never
// repeat the text.
void read_headers(Problems& problems, const std::string& key, const std::string& text,
                  std::map<std::string, std::string>& target) {
  std::size_t start = 0;
  int entry = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string item = trim(text.substr(start, end - start));
    ++entry;
    if (!item.empty()) {
      const std::size_t equals = item.find('=');
      if (equals == std::string::npos || equals == 0) {
        problems.note(key + ": entry " + std::to_string(entry) + " has no name=value; ignored");
      } else {
        target[trim(*percent_decode(item.substr(0, equals), true))] =
            trim(*percent_decode(item.substr(equals + 1), true));
      }
    }
    start = end + 1;
  }
}

// OTEL_RESOURCE_ATTRIBUTES: "key=value,..." with percent-encoded keys and
// values. As the OpenTelemetry SDKs do, one malformed entry discards the
// whole variable, with one line: a half-read value would put wrong
// attributes on every span.
void read_resource_attributes(Problems& problems, const std::string& key, const std::string& text,
                              std::map<std::string, std::string>& target) {
  std::map<std::string, std::string> read;
  std::size_t start = 0;
  int entry = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string item = trim(text.substr(start, end - start));
    start = end + 1;
    ++entry;
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    std::optional<std::string> name;
    std::optional<std::string> value;
    std::string why;
    if (equals == std::string::npos) {
      why = "has no '='";
    } else if (!(name = percent_decode(trim(item.substr(0, equals)), false)) ||
               !(value = percent_decode(trim(item.substr(equals + 1)), false))) {
      why = "has a '%' that starts no percent escape (%XX)";
    } else if (name->empty()) {
      why = "has no name";
    } else {
      read[*name] = *value;
      continue;
    }
    problems.note(key + ": entry " + std::to_string(entry) + " ('" + item + "') " + why +
                  "; the whole variable is discarded");
    return;
  }
  for (auto& [name, value] : read) target[name] = std::move(value);
}

// A scalar's text, or a list's texts joined by commas.
std::string scalar_text(const ConfigNode& node) {
  if (node.is_list()) {
    std::string joined;
    for (const auto& item : node.items) {
      if (!joined.empty()) joined += ',';
      joined += item.scalar();
    }
    return joined;
  }
  return node.scalar();
}

// The option that holds a destination level's patterns, or null for a
// name that is no level.
std::optional<std::string>* destination_slot(ExitOptions& e, const std::string& level) {
  if (level == "off") return &e.destinations_off;
  if (level == "quiet") return &e.destinations_quiet;
  if (level == "normal") return &e.destinations_normal;
  if (level == "debug") return &e.destinations_debug;
  return nullptr;
}

void apply_file(const ConfigNode& root, Options& o, Problems& problems) {
  if (root.kind == ConfigNode::Kind::kNull) return;  // empty, or every line a comment
  if (!root.is_map()) {
    problems.note("file: the top level is not a mapping; ignored");
    return;
  }
  auto each = [&](const ConfigNode& section, const std::string& prefix, auto&& handle) {
    if (!section) return;
    if (!section.is_map()) {
      problems.note(prefix + ": is not a mapping; ignored");
      return;
    }
    for (const auto& [name, value] : section.entries) {
      const std::string key = prefix + "." + name;
      try {
        if (!handle(name, key, value)) problems.note(key + ": unknown key; ignored");
      } catch (const WrongShape&) {
        problems.note(key + ": has a value of the wrong shape; ignored");
      }
    }
  };
  for (const auto& [section, value] : root.entries) {
    if (section != "service" && section != "exit" && section != "export" &&
        section != "sampling" && section != "log") {
      problems.note(section + ": unknown section; ignored");
    }
  }

  each(root["service"], "service", [&](const std::string& name, const std::string& key,
                                       const ConfigNode& value) {
    if (name == "name") {
      o.service_name = trim(value.scalar());
    } else if (name == "client_names") {
      if (!value.is_map()) {
        problems.note(key + ": is not a mapping; ignored");
      } else {
        for (const auto& [client, service] : value.entries) {
          o.services.client_names[client] = trim(service.scalar());
        }
      }
    } else if (name == "max_services") {
      read_integer(problems, key, scalar_text(value), o.services.max_services, 0, 100000);
    } else if (name == "disabled") {
      read_bool(problems, key, scalar_text(value), o.disabled);
    } else if (name == "resource_attributes") {
      if (!value.is_map()) {
        problems.note(key + ": is not a mapping; ignored");
      } else {
        for (const auto& [attribute, text] : value.entries) {
          o.resource_attributes[attribute] = text.scalar();
        }
      }
    } else {
      return false;
    }
    return true;
  });

  each(root["exit"], "exit", [&](const std::string& name, const std::string& key,
                                 const ConfigNode& value) {
    ExitOptions& e = o.exit;
    if (name == "span_format") {
      read_span_format(problems, key, scalar_text(value), e.span_format);
    } else if (name == "log_level") {
      read_log_level(problems, key, scalar_text(value), e.log_level);
    } else if (name == "default_trace_level") {
      read_trace_level(problems, key, scalar_text(value), e.default_trace_level);
    } else if (name == "pubsub_support") {
      read_bool(problems, key, scalar_text(value), e.pubsub_support);
    } else if (name == "host_name") {
      e.host_name = scalar_text(value);
    } else if (name == "expose_headers") {
      e.headers_to_expose = scalar_text(value);
    } else if (name == "destinations") {
      if (!value.is_map()) {
        problems.note(key + ": is not a mapping; ignored");
        return true;
      }
      for (const auto& [which, level] : value.entries) {
        std::optional<std::string>* target = destination_slot(e, which);
        if (target == nullptr) {
          problems.note(key + "." + which + ": unknown level; ignored");
          continue;
        }
        DestinationPatterns read = read_destination_patterns(key + "." + which, level);
        for (const std::string& line : read.problems) problems.note(line);
        *target = std::move(read.pattern);
      }
    } else {
      return false;
    }
    return true;
  });

  each(root["export"], "export", [&](const std::string& name, const std::string& key,
                                     const ConfigNode& value) {
    ExportOptions& x = o.exporting;
    if (name == "endpoint") {
      read_endpoint(problems, key, scalar_text(value), x.endpoint);
    } else if (name == "traces_endpoint") {
      read_endpoint(problems, key, scalar_text(value), x.traces_endpoint);
    } else if (name == "protocol") {
      read_protocol(problems, key, scalar_text(value), x.protocol);
    } else if (name == "exporters") {
      read_exporters(problems, key, scalar_text(value), x);
    } else if (name == "client_certificate") {
      x.client_certificate = trim(scalar_text(value));
    } else if (name == "client_key") {
      x.client_key = trim(scalar_text(value));
    } else if (name == "headers") {
      if (!value.is_map()) {
        problems.note(key + ": is not a mapping; ignored");
        return true;
      }
      for (const auto& [header, text] : value.entries) x.headers[header] = text.scalar();
    } else if (name == "timeout_ms") {
      read_millis(problems, key, scalar_text(value), x.timeout, kWaitMillis);
    } else if (name == "compression") {
      read_compression(problems, key, scalar_text(value), x.compression);
    } else if (name == "ca_file") {
      x.ca_file = scalar_text(value);
    } else if (name == "file") {
      x.file = scalar_text(value);
    } else if (name == "file_max_bytes") {
      read_integer(problems, key, scalar_text(value), x.file_max_bytes, kFileBytes);
    } else if (name == "receive_span_kind") {
      read_receive_kind(problems, key, scalar_text(value), x.receive_span_kind);
    } else if (name == "tags_as_written") {
      read_bool(problems, key, scalar_text(value), x.tags_as_written);
    } else if (name == "dynamic_queues") {
      std::vector<std::string> texts;
      if (value.is_list()) {
        for (const auto& item : value.items) texts.push_back(trim(item.scalar()));
      } else {
        texts = comma_list(scalar_text(value));
      }
      read_dynamic_queues(problems, key, texts, x);
    } else if (name == "max_queue_size") {
      read_integer(problems, key, scalar_text(value), x.max_queue_size, kSpanCount);
    } else if (name == "max_export_batch_size") {
      read_integer(problems, key, scalar_text(value), x.max_export_batch_size, kSpanCount);
    } else if (name == "schedule_delay_ms") {
      read_millis(problems, key, scalar_text(value), x.schedule_delay, kPeriodMillis);
    } else if (name == "export_timeout_ms") {
      read_millis(problems, key, scalar_text(value), x.export_timeout, kPeriodMillis);
    } else if (name == "max_attempts") {
      read_integer(problems, key, scalar_text(value), x.max_attempts, 1, 100);
    } else if (name == "initial_backoff_ms") {
      read_millis(problems, key, scalar_text(value), x.initial_backoff, kWaitMillis);
    } else if (name == "max_backoff_ms") {
      read_millis(problems, key, scalar_text(value), x.max_backoff, kWaitMillis);
    } else if (name == "flush_timeout_ms") {
      read_millis(problems, key, scalar_text(value), x.flush_timeout, kWaitMillis);
    } else {
      return false;
    }
    return true;
  });

  each(root["sampling"], "sampling", [&](const std::string& name, const std::string& key,
                                         const ConfigNode& value) {
    if (name == "sampler") {
      read_sampler(problems, key, scalar_text(value), o.sampling.sampler);
    } else if (name == "ratio") {
      read_ratio(problems, key, scalar_text(value), o.sampling.ratio);
    } else {
      return false;
    }
    return true;
  });

  each(root["log"], "log", [&](const std::string& name, const std::string& key,
                               const ConfigNode& value) {
    if (name == "file") {
      o.log.file = scalar_text(value);
    } else if (name == "max_bytes") {
      read_integer(problems, key, scalar_text(value), o.log.max_bytes, kFileBytes);
    } else {
      return false;
    }
    return true;
  });
}

void apply_environment(const EnvironmentReader& env, Options& o, Problems& problems) {
  // An empty variable is the same as an unset one.
  auto get = [&](const char* name) -> std::optional<std::string> {
    const char* value = env(name);
    if (value == nullptr || trim(value).empty()) return std::nullopt;
    return std::string(value);
  };
  auto first = [&](const char* specific, const char* general) {
    auto value = get(specific);
    return value ? std::make_pair(value, std::string(specific))
                 : std::make_pair(get(general), std::string(general));
  };
  if (auto v = get("OTEL_SDK_DISABLED")) read_otel_bool(problems, "OTEL_SDK_DISABLED", *v, o.disabled);
  if (auto v = get("OTEL_TRACES_EXPORTER")) {
    read_exporters(problems, "OTEL_TRACES_EXPORTER", *v, o.exporting);
  }
  if (auto v = get("OTEL_RESOURCE_ATTRIBUTES")) {
    std::map<std::string, std::string> attributes;
    read_resource_attributes(problems, "OTEL_RESOURCE_ATTRIBUTES", *v, attributes);
    // Named here, it outranks the file's name; OTEL_SERVICE_NAME outranks both.
    if (const auto it = attributes.find("service.name");
        it != attributes.end() && !it->second.empty()) {
      o.service_name = it->second;
    }
    for (auto& [key, value] : attributes) o.resource_attributes[key] = std::move(value);
  }
  if (auto v = get("OTEL_SERVICE_NAME")) o.service_name = trim(*v);
  // The environment's endpoint outranks the file's, the traces endpoint the
  // general one.
  if (auto v = get("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT")) {
    if (read_endpoint(problems, "OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", *v,
                      o.exporting.traces_endpoint)) {
      o.exporting.endpoint.clear();
    }
  } else if (auto base = get("OTEL_EXPORTER_OTLP_ENDPOINT")) {
    if (read_endpoint(problems, "OTEL_EXPORTER_OTLP_ENDPOINT", *base, o.exporting.endpoint)) {
      o.exporting.traces_endpoint.clear();
    }
  }
  if (auto [v, key] = first("OTEL_EXPORTER_OTLP_TRACES_PROTOCOL", "OTEL_EXPORTER_OTLP_PROTOCOL");
      v) {
    read_protocol(problems, key, *v, o.exporting.protocol);
  }
  if (auto [v, key] = first("OTEL_EXPORTER_OTLP_TRACES_CLIENT_CERTIFICATE",
                            "OTEL_EXPORTER_OTLP_CLIENT_CERTIFICATE");
      v) {
    o.exporting.client_certificate = trim(*v);
  }
  if (auto [v, key] = first("OTEL_EXPORTER_OTLP_TRACES_CLIENT_KEY",
                            "OTEL_EXPORTER_OTLP_CLIENT_KEY");
      v) {
    o.exporting.client_key = trim(*v);
  }
  if (auto [v, key] = first("OTEL_EXPORTER_OTLP_TRACES_HEADERS", "OTEL_EXPORTER_OTLP_HEADERS"); v) {
    read_headers(problems, key, *v, o.exporting.headers);
  }
  if (auto [v, key] = first("OTEL_EXPORTER_OTLP_TRACES_TIMEOUT", "OTEL_EXPORTER_OTLP_TIMEOUT"); v) {
    read_millis(problems, key, *v, o.exporting.timeout, kWaitMillis);
  }
  if (auto [v, key] = first("OTEL_EXPORTER_OTLP_TRACES_COMPRESSION",
                            "OTEL_EXPORTER_OTLP_COMPRESSION");
      v) {
    read_compression(problems, key, *v, o.exporting.compression);
  }
  if (auto [v, key] = first("OTEL_EXPORTER_OTLP_TRACES_CERTIFICATE",
                            "OTEL_EXPORTER_OTLP_CERTIFICATE");
      v) {
    o.exporting.ca_file = trim(*v);
  }
  if (auto v = get("OTEL_BSP_SCHEDULE_DELAY")) {
    read_millis(problems, "OTEL_BSP_SCHEDULE_DELAY", *v, o.exporting.schedule_delay, kPeriodMillis);
  }
  if (auto v = get("OTEL_BSP_EXPORT_TIMEOUT")) {
    read_millis(problems, "OTEL_BSP_EXPORT_TIMEOUT", *v, o.exporting.export_timeout, kPeriodMillis);
  }
  if (auto v = get("HALYARD_RECEIVE_SPAN_KIND")) {
    read_receive_kind(problems, "HALYARD_RECEIVE_SPAN_KIND", *v, o.exporting.receive_span_kind);
  }
  if (auto v = get("HALYARD_TAGS_AS_WRITTEN")) {
    read_bool(problems, "HALYARD_TAGS_AS_WRITTEN", *v, o.exporting.tags_as_written);
  }
  if (auto v = get("HALYARD_DYNAMIC_QUEUES")) {
    read_dynamic_queues(problems, "HALYARD_DYNAMIC_QUEUES", comma_list(*v), o.exporting);
  }
  if (auto v = get("OTEL_BSP_MAX_QUEUE_SIZE")) {
    read_integer(problems, "OTEL_BSP_MAX_QUEUE_SIZE", *v, o.exporting.max_queue_size, kSpanCount);
  }
  if (auto v = get("OTEL_BSP_MAX_EXPORT_BATCH_SIZE")) {
    read_integer(problems, "OTEL_BSP_MAX_EXPORT_BATCH_SIZE", *v,
                 o.exporting.max_export_batch_size, kSpanCount);
  }
  if (auto v = get("OTEL_TRACES_SAMPLER")) {
    read_sampler(problems, "OTEL_TRACES_SAMPLER", *v, o.sampling.sampler);
  }
  if (auto v = get("OTEL_TRACES_SAMPLER_ARG")) {
    read_ratio(problems, "OTEL_TRACES_SAMPLER_ARG", *v, o.sampling.ratio);
  }
}

// The traces URL: the traces endpoint as it is, else the base endpoint
// with /v1/traces added.
std::string traces_url(const ExportOptions& x) {
  if (!x.traces_endpoint.empty()) return x.traces_endpoint;
  if (x.endpoint.empty()) return x.endpoint;
  std::string url = x.endpoint;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/v1/traces";
}


}  // namespace

std::string trace_directory(const EnvironmentReader& environment) {
  const char* configured = environment("MERIDOX_IBMMQ_TRACE_DIR");
  return configured != nullptr && configured[0] != '\0' ? configured : os::default_file_directory();
}

LoadedOptions load_options(const EnvironmentReader& environment,
                           const std::string& library_directory) {
  LoadedOptions loaded;
  Options& o = loaded.options;
  Problems problems(loaded.problems);

  std::string path;
  bool explicit_path = false;
  if (const char* configured = environment("HALYARD_CONFIG"); configured != nullptr) {
    path = configured;
    explicit_path = true;
  } else if (!library_directory.empty()) {
    path = (std::filesystem::path(library_directory) / "halyard.yaml").string();
  }
  if (!path.empty()) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
      ConfigNode root;
      bool read = false;
      try {
        root = read_config_file(path);
        read = true;
      } catch (const std::exception& e) {
        const std::string syntax = kConfigFileSyntax;
        problems.note("file " + path + ": cannot be read (" + e.what() + ")" +
                      (syntax == "YAML" ? "" : "; it must be written as " + syntax) +
                      "; using the defaults and the environment");
      }
      if (read) {
        apply_file(root, o, problems);
        loaded.source = path;
      }
    } else if (explicit_path) {
      problems.note("file " + path + " (HALYARD_CONFIG): does not exist; using the defaults");
    }
  }
  apply_environment(environment, o, problems);

  if (o.exporting.max_export_batch_size > o.exporting.max_queue_size) {
    problems.note("export.max_export_batch_size: " +
                  std::to_string(o.exporting.max_export_batch_size) +
                  " is larger than the queue; using " +
                  std::to_string(o.exporting.max_queue_size));
    o.exporting.max_export_batch_size = o.exporting.max_queue_size;
  }
  for (const char* level : {"off", "quiet", "normal", "debug"}) {
    if (const auto& pattern = *destination_slot(o.exit, level); pattern) {
      const std::string line = uncompilable_pattern_line(
          std::string("exit.destinations.") + level, *pattern, o.exit.default_trace_level);
      if (!line.empty()) problems.note(line);
    }
  }
  if (o.exit.host_name.empty()) o.exit.host_name = os::host_name();
  o.exporting.traces_endpoint = traces_url(o.exporting);
  o.services.configured = !o.service_name.empty();
  if (o.service_name.empty()) {
    if (const auto it = o.resource_attributes.find("service.name");
        it != o.resource_attributes.end() && !trim(it->second).empty()) {
      o.service_name = trim(it->second);
      o.services.configured = true;
    } else if (const char* application = environment("MQAPPLNAME");
               application != nullptr && !trim(application).empty()) {
      // The name MQ gives the application's connections.
      o.service_name = trim(application);
    } else {
      o.service_name = "unknown_service:" + os::executable_name();
    }
  }
  o.resource_attributes.erase("service.name");
  if (o.disabled) {
    // As an SDK that is switched off: the exit traces nothing, so that
    // messages pass as they came, with whatever context they carried.
    o.exit.default_trace_level = kTraceLevelOff;
    o.exit.destinations_quiet.reset();
    o.exit.destinations_normal.reset();
    o.exit.destinations_debug.reset();
    o.exporting.otlp = false;
    o.exporting.console = false;
  }
  const std::string directory = trace_directory(environment);
  const std::string user = os::user_id();
  if (o.exporting.file.empty()) {
    o.exporting.file = directory + os::kPathSeparator + "halyard-spans-" + user + ".jsonl";
  }
  if (o.log.file.empty()) {
    o.log.file = directory + os::kPathSeparator + "halyard-" + user + ".log";
  }
  return loaded;
}

}  // namespace halyard
