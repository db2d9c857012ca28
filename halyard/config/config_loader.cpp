#include "config/config_loader.h"

#include <filesystem>
#include <initializer_list>

#include "config/config_file.h"
#include "config/destination_patterns.h"
#include "config/option_table.h"
#include "patterns/pattern_bounds.h"
#include "platform/os.h"

namespace halyard {

namespace {

void apply_file(const ConfigNode& root, const std::string& path, LoadedOptions& loaded,
                Problems& problems) {
  Options& o = loaded.options;
  if (root.kind == ConfigNode::Kind::kNull) return;  // empty, or every line a comment
  if (!root.is_map()) {
    problems.refuse_tracing(root.line,
                            "its top level is not a mapping of sections to their settings");
    return;
  }
  for (const auto& [section, entries] : root.entries) {
    if (!file_section(section)) {
      problems.note(echoed_name(section) + ": unknown section; ignored");
      continue;
    }
    if (entries.kind == ConfigNode::Kind::kNull) continue;  // a section left empty
    if (!entries.is_map()) {
      if (section == "exit") {
        // It holds the destinations' levels.
        problems.refuse_tracing(entries.line, section + ": is not a mapping of settings");
      } else {
        problems.note(section + ": is not a mapping; ignored");
      }
      continue;
    }
    for (const auto& [name, value] : entries.entries) {
      const std::string key = section + "." + name;
      const OptionRow* row = file_option(key);
      if (row == nullptr) {
        problems.note(section + "." + echoed_name(name) + ": unknown key; ignored");
        continue;
      }
      loaded.sources[key] = path + ":" + std::to_string(value.line);
      try {
        row->read(OptionValue(key, value, problems), o);
      } catch (const WrongShape&) {
        problems.note(key + ": has a value of the wrong shape; ignored");
      }
    }
  }
}

// The variables of the connection named for a signal: the traces' as the
// table has them, or for the metrics each TRACES_ twin as METRICS_.
enum class Signal { kTraces, kMetrics };

std::string for_signal(std::string_view variable, Signal signal) {
  std::string name(variable);
  constexpr std::string_view kTraces = "_TRACES_";
  if (const auto at = name.find(kTraces); signal == Signal::kMetrics && at != std::string::npos) {
    name.replace(at, kTraces.size(), "_METRICS_");
  }
  return name;
}

void apply_environment(const EnvironmentReader& env, Options& o, Problems& problems,
                       Signal signal = Signal::kTraces,
                       std::map<std::string, std::string>* sources = nullptr) {
  // An empty variable is the same as an unset one.
  auto get = [&](std::string_view name) -> std::optional<std::string> {
    if (name.empty()) return std::nullopt;
    const char* value = env(std::string(name).c_str());
    if (value == nullptr || trim(value).empty()) return std::nullopt;
    return std::string(value);
  };
  for (const OptionRow& row : option_table()) {
    if (row.variable.empty() || row.read == nullptr) continue;
    std::string name = for_signal(row.traces_variable, signal);
    auto value = get(name);
    if (!value) value = get(name = for_signal(row.variable, signal));
    if (!value) continue;
    if (sources != nullptr) (*sources)[std::string(row.file_key)] = name;
    row.read(OptionValue(name, *value, problems), o);
  }
}

// Where a signal's data goes. OTLP/HTTP: the signal's endpoint as it is,
// else the base endpoint with the signal's path added; neither: the file.
// One that OTLP/HTTP cannot use (host:port, gRPC's form) is ignored with a
// line, as if not set. gRPC: the server's scheme and authority (its
// method has a path of its own), TLS for a host:port unless insecure is
// set.
std::string resolved_endpoint(const ExportOptions& x, Signal signal, Problems& problems) {
  if (x.protocol == Protocol::kGrpc) {
    const std::string& given = x.traces_endpoint.empty() ? x.endpoint : x.traces_endpoint;
    std::string target = given.empty() ? "http://localhost:4317" : given;
    if (target.find("://") == std::string::npos) {
      target = (x.insecure ? "http://" : "https://") + target;
    }
    return target.substr(0, target.find('/', target.find("://") + 3));
  }
  const std::string which = signal == Signal::kMetrics ? "metrics" : "traces";
  std::string base;
  if (!x.endpoint.empty()) {
    base = x.endpoint;
    while (!base.empty() && base.back() == '/') base.pop_back();
    base += "/v1/" + which;
  }
  auto unusable = [&](const std::string& what, const std::string& given,
                      const std::string& instead) {
    problems.note(what + ": " + echoed_value(given) +
                  " has no http:// or https:// scheme, which OTLP/HTTP needs (host:port is "
                  "for gRPC); using " +
                  instead);
  };
  const bool base_usable = !x.endpoint.empty() && http_url(x.endpoint);
  if (!x.traces_endpoint.empty()) {
    if (http_url(x.traces_endpoint)) return x.traces_endpoint;
    unusable(which + " endpoint", x.traces_endpoint,
             base_usable ? "the base endpoint, " + echoed_name(base) : "the OTLP file");
  }
  if (x.endpoint.empty()) return {};
  if (!base_usable) {
    // Said once, for the spans.
    if (signal == Signal::kTraces) unusable("endpoint", x.endpoint, "the OTLP file");
    return {};
  }
  return base;
}

// The metrics' connection: what the file says, then the general variables
// and each METRICS_ twin in place of the TRACES_ one. The general
// variables' problems were said for the spans; the twins' are said here.
void load_metrics_connection(const Options& from_file, const EnvironmentReader& environment,
                             Options& o, Problems& problems) {
  Options metrics = from_file;
  std::vector<std::string> lines;
  Problems metrics_problems(lines);
  apply_environment(environment, metrics, metrics_problems, Signal::kMetrics);
  for (const std::string& line : lines) {
    if (line.find("_METRICS_") != std::string::npos) problems.note(line.substr(14));
  }
  o.metrics.connection = metrics.exporting;
  o.metrics.connection.traces_endpoint =
      resolved_endpoint(metrics.exporting, Signal::kMetrics, problems);
}

// What a mistake in the destinations' settings leaves traced (see
// TracingLimit): nothing, or none above quiet or normal, the patterns of
// the levels above then giving that level.
void limit_tracing(TracingLimit limit, ExitOptions& exit) {
  auto usable = [](const std::optional<std::string>& pattern) {
    return pattern && !pattern->empty() && pattern_problem(*pattern).empty();
  };
  auto at_most = [&](int level, std::optional<std::string>& kept,
                     std::initializer_list<std::optional<std::string>*> above) {
    std::vector<std::string> moved;
    for (std::optional<std::string>* patterns : above) {
      if (usable(*patterns)) moved.push_back(**patterns);
      patterns->reset();
    }
    if (!moved.empty()) {
      // The level's own patterns and those of the levels above, as one.
      if (usable(kept)) moved.insert(moved.begin(), *kept);
      std::string joined;
      for (const std::string& part : moved) joined += (joined.empty() ? "(" : "|(") + part + ")";
      // Too long for one pattern: the names of the levels above then take
      // the default level, which is capped as well.
      if (moved.size() == 1) {
        kept = moved.front();
      } else if (common::pattern_bounds_problem(joined) == nullptr) {
        kept = joined;
      }
    }
    const int given = exit.default_trace_level;
    if (given != kTraceLevelOff && given != kTraceLevelUntraced && given > level) {
      exit.default_trace_level = level;
    }
  };
  switch (limit) {
    case TracingLimit::kNone: break;
    case TracingLimit::kAtMostNormal:
      at_most(kTraceLevelNormal, exit.destinations_normal, {&exit.destinations_debug});
      break;
    case TracingLimit::kAtMostQuiet:
      at_most(kTraceLevelQuiet, exit.destinations_quiet,
              {&exit.destinations_normal, &exit.destinations_debug});
      break;
    case TracingLimit::kNothing:
      // Every name matches the off pattern, and the default is off too.
      exit.default_trace_level = kTraceLevelOff;
      exit.destinations_off = ".*";
      exit.destinations_quiet.reset();
      exit.destinations_normal.reset();
      exit.destinations_debug.reset();
      break;
  }
}

// Where the configuration file is: HALYARD_CONFIG's, else the one beside
// the library.
struct ConfigPath {
  std::string path;  // empty: none to read
  bool explicit_path = false;
};

ConfigPath config_path(const EnvironmentReader& environment, const std::string& library_directory) {
  if (const char* configured = environment("HALYARD_CONFIG"); configured != nullptr) {
    return {configured, true};
  }
  if (library_directory.empty()) return {};
  return {(std::filesystem::path(library_directory) / "halyard.yaml").string(), false};
}

// The file's settings applied, when there is one; one that is there (or
// may be: its directory cannot be searched) but cannot be read refuses
// tracing.
void read_config_file_into(const ConfigPath& where, LoadedOptions& loaded, Problems& problems) {
  if (where.path.empty()) return;
  const std::string& path = where.path;
  std::error_code error;
  loaded.path = path;
  loaded.identity = os::file_identity(path);
  const bool exists = std::filesystem::exists(path, error);
  problems.reading(path);
  if (exists || error) {
    ConfigNode root;
    bool read = false;
    try {
      if (error) throw ConfigFileError(error.message(), 0);
      root = read_config_file(path);
      read = true;
    } catch (const std::exception& e) {
      const auto* file_error = dynamic_cast<const ConfigFileError*>(&e);
      const std::string syntax = kConfigFileSyntax;
      problems.refuse_tracing(file_error != nullptr ? file_error->line : 0,
                              std::string("cannot be read (") + e.what() + ")" +
                                  (syntax == "YAML" ? "" : "; it must be written as " + syntax));
    }
    if (read) {
      apply_file(root, path, loaded, problems);
      loaded.source = path;
      loaded.file = std::move(root);
    }
  } else if (where.explicit_path) {
    problems.note("file " + echoed_name(path) +
                  " (HALYARD_CONFIG): does not exist; using the defaults");
  }
  problems.reading("");
}

// Settings that depend on each other, once every source is read.
void reconcile(Options& o, Problems& problems) {
  if (o.exporting.max_export_batch_size > o.exporting.max_queue_size) {
    problems.note(
        "export.max_export_batch_size: " + std::to_string(o.exporting.max_export_batch_size) +
        " is larger than the queue; using " + std::to_string(o.exporting.max_queue_size));
    o.exporting.max_export_batch_size = o.exporting.max_queue_size;
  }
  // A debug pattern that does not compile was passed on: what its names
  // get instead is the default level, known only now. The other levels'
  // were refused when they were read.
  if (const auto& debug = o.exit.destinations_debug; debug) {
    const std::string line =
        uncompilable_pattern_line("exit.destinations.debug", *debug, o.exit.default_trace_level);
    if (!line.empty()) problems.note(line);
  }
}

// OTEL_SERVICE_NAME, else the resource's service.name, else the name MQ
// gives the application's connections, else the SDKs' unknown_service.
void name_the_service(const EnvironmentReader& environment, Options& o) {
  o.services.configured = !o.service_name.empty();
  if (o.service_name.empty()) {
    if (const auto it = o.resource_attributes.find("service.name");
        it != o.resource_attributes.end() && !trim(it->second).empty()) {
      o.service_name = trim(it->second);
      o.services.configured = true;
    } else if (const char* application = environment("MQAPPLNAME");
               application != nullptr && !trim(application).empty()) {
      o.service_name = trim(application);
    } else {
      o.service_name = "unknown_service:" + os::executable_name();
    }
  }
  o.resource_attributes.erase("service.name");
}

// As an SDK that is switched off: the exit traces nothing, so that
// messages pass as they came, with whatever context they carried.
void switch_off(Options& o) {
  o.exit.default_trace_level = kTraceLevelOff;
  o.exit.destinations_quiet.reset();
  o.exit.destinations_normal.reset();
  o.exit.destinations_debug.reset();
  o.exporting.otlp = false;
  o.exporting.console = false;
  o.metrics.otlp = false;
  o.metrics.console = false;
}

// The span file, the metrics file and the log, where none is configured:
// in the trace directory, one of each per user.
void place_own_files(const EnvironmentReader& environment, Options& o) {
  const std::string directory = trace_directory(environment);
  const std::string user = os::user_id();
  if (o.exporting.file.empty()) {
    o.exporting.file = directory + os::kPathSeparator + "halyard-spans-" + user + ".jsonl";
  }
  if (o.metrics.file.empty()) {
    o.metrics.file = directory + os::kPathSeparator + "halyard-metrics-" + user + ".jsonl";
  }
  if (o.log.file.empty()) {
    o.log.file = directory + os::kPathSeparator + "halyard-" + user + ".log";
  }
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
  TracingLimit limit = TracingLimit::kNone;
  Problems problems({loaded.problems, loaded.errors, limit});

  read_config_file_into(config_path(environment, library_directory), loaded, problems);
  const Options from_file = o;
  apply_environment(environment, o, problems, Signal::kTraces, &loaded.sources);
  reconcile(o, problems);
  limit_tracing(limit, o.exit);
  if (o.exit.host_name.empty()) o.exit.host_name = os::host_name();
  o.exporting.traces_endpoint = resolved_endpoint(o.exporting, Signal::kTraces, problems);
  load_metrics_connection(from_file, environment, o, problems);
  name_the_service(environment, o);
  if (o.disabled) switch_off(o);
  place_own_files(environment, o);
  return loaded;
}

}  // namespace halyard
