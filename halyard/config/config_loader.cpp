#include "config/config_loader.h"

#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <set>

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

std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      unsigned value = 0;
      const auto [ptr, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      if (ec == std::errc() && ptr == text.data() + i + 3) {
        out.push_back(static_cast<char>(value));
        i += 2;
        continue;
      }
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

void read_millis(Problems& problems, const std::string& key, const std::string& text,
                 std::chrono::milliseconds& target, long long min, long long max) {
  long long value = target.count();
  read_integer(problems, key, text, value, min, max);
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
      {"off", 11}, {"quiet", 2}, {"normal", 3}, {"debug", 6}, {"11", 11},
      {"2", 2},    {"3", 3},     {"6", 6},      {"1", 1}};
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

void read_endpoint(Problems& problems, const std::string& key, const std::string& text,
                   bool base, std::string& target) {
  const std::string t = trim(text);
  if (!valid_url(t)) {
    problems.bad(key, text, "is not an http:// or https:// URL",
                 target.empty() ? "the OTLP file" : target);
    return;
  }
  if (!base) {
    target = t;
    return;
  }
  std::string url = t;
  while (!url.empty() && url.back() == '/') url.pop_back();
  target = url + "/v1/traces";
}

// "key=value,key=value", values percent-encoded (W3C baggage style). With
// secret set, problems never repeat the text.
void read_pairs(Problems& problems, const std::string& key, const std::string& text,
                std::map<std::string, std::string>& target, bool secret) {
  std::size_t start = 0;
  int entry = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string item = trim(text.substr(start, end - start));
    ++entry;
    if (!item.empty()) {
      const std::size_t equals = item.find('=');
      if (equals == std::string::npos || equals == 0) {
        if (secret) {
          problems.note(key + ": entry " + std::to_string(entry) + " has no name=value; ignored");
        } else {
          problems.bad(key, item, "is not name=value", "nothing for it");
        }
      } else {
        target[trim(percent_decode(item.substr(0, equals)))] =
            trim(percent_decode(item.substr(equals + 1)));
      }
    }
    start = end + 1;
  }
}

std::string scalar_text(const YAML::Node& node) {
  if (node.IsSequence()) {
    std::string joined;
    for (const auto& item : node) {
      if (!joined.empty()) joined += ',';
      joined += item.as<std::string>();
    }
    return joined;
  }
  return node.as<std::string>();
}

void apply_file(const YAML::Node& root, Options& o, Problems& problems) {
  if (!root.IsMap()) {
    problems.note("file: the top level is not a mapping; ignored");
    return;
  }
  auto each = [&](const YAML::Node& section, const std::string& prefix, auto&& handle) {
    if (!section) return;
    if (!section.IsMap()) {
      problems.note(prefix + ": is not a mapping; ignored");
      return;
    }
    for (const auto& entry : section) {
      const std::string name = entry.first.as<std::string>();
      const std::string key = prefix + "." + name;
      try {
        if (!handle(name, key, entry.second)) problems.note(key + ": unknown key; ignored");
      } catch (const YAML::Exception&) {
        problems.note(key + ": has a value of the wrong shape; ignored");
      }
    }
  };
  for (const auto& entry : root) {
    const std::string section = entry.first.as<std::string>();
    if (section != "service" && section != "exit" && section != "export" &&
        section != "sampling" && section != "log") {
      problems.note(section + ": unknown section; ignored");
    }
  }

  each(root["service"], "service", [&](const std::string& name, const std::string& key,
                                       const YAML::Node& value) {
    if (name == "name") {
      o.service_name = value.as<std::string>();
    } else if (name == "resource_attributes") {
      if (!value.IsMap()) {
        problems.note(key + ": is not a mapping; ignored");
      } else {
        for (const auto& attribute : value) {
          o.resource_attributes[attribute.first.as<std::string>()] =
              attribute.second.as<std::string>();
        }
      }
    } else {
      return false;
    }
    return true;
  });

  each(root["exit"], "exit", [&](const std::string& name, const std::string& key,
                                 const YAML::Node& value) {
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
      if (!value.IsMap()) {
        problems.note(key + ": is not a mapping; ignored");
        return true;
      }
      for (const auto& level : value) {
        const std::string which = level.first.as<std::string>();
        const std::string pattern = scalar_text(level.second);
        if (which == "off") {
          e.destinations_off = pattern;
        } else if (which == "quiet") {
          e.destinations_quiet = pattern;
        } else if (which == "normal") {
          e.destinations_normal = pattern;
        } else if (which == "debug") {
          e.destinations_debug = pattern;
        } else {
          problems.note(key + "." + which + ": unknown level; ignored");
        }
      }
    } else {
      return false;
    }
    return true;
  });

  each(root["export"], "export", [&](const std::string& name, const std::string& key,
                                     const YAML::Node& value) {
    ExportOptions& x = o.exporting;
    if (name == "endpoint") {
      read_endpoint(problems, key, scalar_text(value), true, x.traces_endpoint);
    } else if (name == "traces_endpoint") {
      read_endpoint(problems, key, scalar_text(value), false, x.traces_endpoint);
    } else if (name == "headers") {
      if (!value.IsMap()) {
        problems.note(key + ": is not a mapping; ignored");
        return true;
      }
      for (const auto& header : value) {
        x.headers[header.first.as<std::string>()] = header.second.as<std::string>();
      }
    } else if (name == "timeout_ms") {
      read_millis(problems, key, scalar_text(value), x.timeout, 1, 600000);
    } else if (name == "compression") {
      read_compression(problems, key, scalar_text(value), x.compression);
    } else if (name == "ca_file") {
      x.ca_file = scalar_text(value);
    } else if (name == "file") {
      x.file = scalar_text(value);
    } else if (name == "max_queue_size") {
      read_integer(problems, key, scalar_text(value), x.max_queue_size, 1, 1000000);
    } else if (name == "max_export_batch_size") {
      read_integer(problems, key, scalar_text(value), x.max_export_batch_size, 1, 1000000);
    } else if (name == "schedule_delay_ms") {
      read_millis(problems, key, scalar_text(value), x.schedule_delay, 1, 3600000);
    } else if (name == "export_timeout_ms") {
      read_millis(problems, key, scalar_text(value), x.export_timeout, 1, 3600000);
    } else if (name == "max_attempts") {
      read_integer(problems, key, scalar_text(value), x.max_attempts, 1, 100);
    } else if (name == "initial_backoff_ms") {
      read_millis(problems, key, scalar_text(value), x.initial_backoff, 0, 600000);
    } else if (name == "max_backoff_ms") {
      read_millis(problems, key, scalar_text(value), x.max_backoff, 0, 600000);
    } else if (name == "flush_timeout_ms") {
      read_millis(problems, key, scalar_text(value), x.flush_timeout, 0, 600000);
    } else {
      return false;
    }
    return true;
  });

  each(root["sampling"], "sampling", [&](const std::string& name, const std::string& key,
                                         const YAML::Node& value) {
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
                               const YAML::Node& value) {
    if (name == "file") {
      o.log.file = scalar_text(value);
    } else if (name == "max_bytes") {
      read_integer(problems, key, scalar_text(value), o.log.max_bytes, 4096, 1LL << 40);
    } else {
      return false;
    }
    return true;
  });
}

void apply_environment(const EnvironmentReader& env, Options& o, Problems& problems) {
  auto get = [&](const char* name) -> std::optional<std::string> {
    const char* value = env(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  auto first = [&](const char* specific, const char* general) {
    auto value = get(specific);
    return value ? std::make_pair(value, std::string(specific))
                 : std::make_pair(get(general), std::string(general));
  };
  if (auto v = get("OTEL_SERVICE_NAME")) o.service_name = *v;
  if (auto v = get("OTEL_RESOURCE_ATTRIBUTES")) {
    read_pairs(problems, "OTEL_RESOURCE_ATTRIBUTES", *v, o.resource_attributes, false);
  }
  if (auto v = get("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT")) {
    read_endpoint(problems, "OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", *v, false,
                  o.exporting.traces_endpoint);
  } else if (auto base = get("OTEL_EXPORTER_OTLP_ENDPOINT")) {
    read_endpoint(problems, "OTEL_EXPORTER_OTLP_ENDPOINT", *base, true,
                  o.exporting.traces_endpoint);
  }
  if (auto [v, key] = first("OTEL_EXPORTER_OTLP_TRACES_HEADERS", "OTEL_EXPORTER_OTLP_HEADERS"); v) {
    read_pairs(problems, key, *v, o.exporting.headers, true);
  }
  if (auto [v, key] = first("OTEL_EXPORTER_OTLP_TRACES_TIMEOUT", "OTEL_EXPORTER_OTLP_TIMEOUT"); v) {
    read_millis(problems, key, *v, o.exporting.timeout, 1, 600000);
  }
  if (auto [v, key] = first("OTEL_EXPORTER_OTLP_TRACES_COMPRESSION",
                            "OTEL_EXPORTER_OTLP_COMPRESSION");
      v) {
    read_compression(problems, key, *v, o.exporting.compression);
  }
  if (auto [v, key] = first("OTEL_EXPORTER_OTLP_TRACES_CERTIFICATE",
                            "OTEL_EXPORTER_OTLP_CERTIFICATE");
      v) {
    o.exporting.ca_file = *v;
  }
  if (auto v = get("OTEL_BSP_SCHEDULE_DELAY")) {
    read_millis(problems, "OTEL_BSP_SCHEDULE_DELAY", *v, o.exporting.schedule_delay, 1, 3600000);
  }
  if (auto v = get("OTEL_BSP_EXPORT_TIMEOUT")) {
    read_millis(problems, "OTEL_BSP_EXPORT_TIMEOUT", *v, o.exporting.export_timeout, 1, 3600000);
  }
  if (auto v = get("OTEL_BSP_MAX_QUEUE_SIZE")) {
    read_integer(problems, "OTEL_BSP_MAX_QUEUE_SIZE", *v, o.exporting.max_queue_size, 1, 1000000);
  }
  if (auto v = get("OTEL_BSP_MAX_EXPORT_BATCH_SIZE")) {
    read_integer(problems, "OTEL_BSP_MAX_EXPORT_BATCH_SIZE", *v,
                 o.exporting.max_export_batch_size, 1, 1000000);
  }
  if (auto v = get("OTEL_TRACES_SAMPLER")) {
    read_sampler(problems, "OTEL_TRACES_SAMPLER", *v, o.sampling.sampler);
  }
  if (auto v = get("OTEL_TRACES_SAMPLER_ARG")) {
    read_ratio(problems, "OTEL_TRACES_SAMPLER_ARG", *v, o.sampling.ratio);
  }
}

std::string machine_host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

}  // namespace

std::string trace_directory(const EnvironmentReader& environment) {
  const char* configured = environment("MERIDOX_IBMMQ_TRACE_DIR");
  return configured != nullptr && configured[0] != '\0' ? configured : "/tmp/ibmmqtrace";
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
      try {
        apply_file(YAML::LoadFile(path), o, problems);
        loaded.source = path;
      } catch (const YAML::Exception& e) {
        problems.note("file " + path + ": cannot be read (" + e.what() +
                      "); using the defaults and the environment");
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
  if (o.exit.host_name.empty()) o.exit.host_name = machine_host_name();
  const std::string directory = trace_directory(environment);
  const std::string user = std::to_string(static_cast<long>(getuid()));
  if (o.exporting.file.empty()) {
    o.exporting.file = directory + "/halyard-spans-" + user + ".jsonl";
  }
  if (o.log.file.empty()) o.log.file = directory + "/halyard-" + user + ".log";
  return loaded;
}

}  // namespace halyard
