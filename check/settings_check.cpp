/*
 * Shows which configuration applies and where its values come from. The options are loaded first,
 * by halyard's own loader, and the result is then passed to report_settings, which writes the
 * file, the variables, the settings with their sources, the places the data goes to and finally
 * the loader's complaints. Variables that are set are compared with the names gathered from the
 * option table, so that a misspelt one stands out.
 */
#include "settings_check.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "config/option_table.h"
#include "option_values.h"
#include "transport/http_transport.h"
#include "transport/otlp_response.h"

#ifdef _WIN32
#define CORVANE_ENVIRONMENT _environ
#else
// POSIX leaves this declaration to the program. It has to stand at global scope, since inside the
// namespace it would not name the C library's array.
extern char** environ;
#define CORVANE_ENVIRONMENT environ
#endif

namespace corvane::check {

namespace {

// The names halyard reads, its table's and each metrics twin of a
// traces variable, and those read where they are used.
std::set<std::string> variables_read() {
  // A variable read outside the option table has to be added here by hand; otherwise one beginning
  // with OTEL_ or HALYARD_ is reported as misspelt when it is set.
  std::set<std::string> names = {"HALYARD_CONFIG", "MERIDOX_IBMMQ_TRACE_DIR", "MQAPPLNAME"};
  for (const halyard::OptionRow& row : halyard::option_table()) {
    for (const std::string_view variable : {row.variable, row.traces_variable}) {
      if (variable.empty()) continue;
      std::string name(variable);
      names.insert(name);
      if (const auto at = name.find("_TRACES_"); at != std::string::npos) {
        // The 8 is the length of "_TRACES_": OTEL_EXPORTER_OTLP_TRACES_HEADERS also gives
        // OTEL_EXPORTER_OTLP_METRICS_HEADERS. replace changes name in place, so the traces name
        // has to be inserted before this.
        names.insert(name.replace(at, 8, "_METRICS_"));
      }
    }
  }
  // The metrics' connection has no general twin of its endpoint in the table.
  names.insert("OTEL_EXPORTER_OTLP_METRICS_ENDPOINT");
  return names;
}

// The names of the variables set that look like halyard's (OTEL_,
// HALYARD_): their values may be secrets, and are not shown.
std::vector<std::string> variables_set() {
  std::vector<std::string> names;
  // The array ends with a null entry, and the pointer to it may itself be null when there is no
  // environment.
  for (char** entry = CORVANE_ENVIRONMENT; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string name(text.substr(0, text.find('=')));
    if (name.starts_with("OTEL_") || name.starts_with("HALYARD_") ||
        name == "MERIDOX_IBMMQ_TRACE_DIR") {
      names.push_back(name);
    }
  }
  return names;
}

void report_file(const halyard::LoadedOptions& loaded, const std::string& library_directory,
                 CheckReport& report) {
  if (const char* configured = std::getenv("HALYARD_CONFIG"); configured != nullptr) {
    report.line("file: " + halyard::loggable_text(configured) + " (variable HALYARD_CONFIG)" +
                (loaded.source.empty() ? ": not read" : ""));
    return;
  }
  if (library_directory.empty()) {
    report.line("file: none (no halyard library found to read its halyard.yaml)");
    return;
  }
  // Only the path is built here; whether the file was read is told by loaded.source, which is
  // empty when none was.
  const std::string beside = (std::filesystem::path(library_directory) / "halyard.yaml").string();
  report.line("file: " + halyard::loggable_text(beside) + " (beside halyard)" +
              (loaded.source.empty() ? ": not there, the defaults apply" : ""));
}

void report_destinations_of_data(const halyard::Options& o, CheckReport& report) {
  if (o.disabled) {
    report.line("tracing is switched off (OTEL_SDK_DISABLED): nothing is traced or exported");
    return;
  }
  const halyard::ExportOptions& x = o.exporting;
  // The row is used without a test for null, so export.protocol must keep its place in the table
  // of shown options.
  const std::string protocol = shown_option("export.protocol")->show(o);
  if (x.otlp) {
    // With the OTLP exporter on, an empty endpoint means that the spans are written to the file.
    report.line("spans go to: " +
                (x.traces_endpoint.empty()
                     ? "the OTLP file " + halyard::loggable_text(x.file)
                     : halyard::redacted_url(x.traces_endpoint) + " over " + protocol));
  }
  if (x.console) report.line("spans go to: the console (standard error)");
  if (!x.otlp && !x.console) report.line("spans go nowhere: no exporter is configured");
  const halyard::MetricsOptions& m = o.metrics;
  if (m.otlp) {
    // The metrics' connection holds its address in a field that is also called traces_endpoint;
    // here it is where the metrics go.
    report.line("metrics go to: " +
                (m.connection.traces_endpoint.empty()
                     ? "the OTLP file " + halyard::loggable_text(m.file)
                     : halyard::redacted_url(m.connection.traces_endpoint)) +
                " every " + std::to_string(m.interval.count()) + " ms");
  }
}

}  // namespace

// A key without an entry in sources was set nowhere and is a default. Otherwise the prefix
// decides: OTEL_SERVICE_NAME gives "variable OTEL_SERVICE_NAME", and a source with neither prefix
// is taken for a place in the file.
std::string source_of(const halyard::LoadedOptions& loaded, std::string_view key) {
  const auto it = loaded.sources.find(std::string(key));
  if (it == loaded.sources.end()) return "default";
  const std::string& source = it->second;
  const bool variable = source.starts_with("OTEL_") || source.starts_with("HALYARD_");
  return (variable ? "variable " : "file ") + halyard::loggable_text(source);
}

halyard::LoadedOptions load_as_halyard_would(const std::string& library_directory) {
  // The directory is empty when no agent passed its check, and the loader then has only the
  // environment to go by.
  return halyard::load_options(&std::getenv, library_directory);
}

void report_settings(const halyard::LoadedOptions& loaded, const std::string& library_directory,
                     CheckReport& report) {
  report.section("configuration");
  report_file(loaded, library_directory, report);

  const std::set<std::string> known = variables_read();
  std::string set_names;
  for (const std::string& name : variables_set()) {
    if (known.count(name) == 0) {
      // Written as a line and not as a problem, so an unknown variable does not change the exit
      // status.
      report.line("variable " + halyard::loggable_text(name) +
                  " is set but halyard does not read it (misspelt?)");
    } else {
      set_names += (set_names.empty() ? "" : ", ") + name;
    }
  }
  report.line("variables read: " + (set_names.empty() ? std::string("none") : set_names));

  report.section("settings in effect");
  for (const halyard::OptionRow& row : halyard::option_table()) {
    if (row.read == nullptr || row.file_key.empty()) continue;
    const ShownOption* shown = shown_option(row.file_key);
    const std::string value = shown != nullptr ? shown->show(loaded.options) : "?";
    std::string key(row.file_key);
    // Pads the key to 35 columns so that the values line up; the maximum is needed because resize
    // would cut a longer key short.
    key.resize(std::max<std::size_t>(key.size(), 35), ' ');
    report.line(key + " " + value + "  [" + source_of(loaded, row.file_key) + "]");
  }
  report_destinations_of_data(loaded.options, report);

  report.section("configuration problems");
  // As halyard's log has them: the errors, then the warnings.
  for (const std::string& error : loaded.errors) report.problem(error);
  // Warnings are counted as problems too, so a single one makes the command end with status 1.
  for (const std::string& warning : loaded.problems) report.problem(warning);
  if (loaded.errors.empty() && loaded.problems.empty()) report.line("none");
}

}  // namespace corvane::check
