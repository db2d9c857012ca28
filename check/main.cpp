// corvane-check: what corvane and halyard would do in this environment,
// before MQ loads them. Exit status 0 when everything would work, 1 when
// it found a problem, 2 when it could not run.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "check_arguments.h"
#include "check_report.h"
#include "destination_check.h"
#include "directory_check.h"
#include "endpoint_check.h"
#include "exit_stanza_check.h"
#include "module_check.h"
#include "mq_ini.h"
#include "settings/version.h"
#include "settings_check.h"

namespace corvane::check {

namespace {

constexpr int kWorks = 0;
constexpr int kProblemFound = 1;
constexpr int kCannotRun = 2;

int run(const CheckArguments& arguments) {
  // Every ini file is read before anything is said: one that cannot be
  // read means the check cannot say what MQ would do.
  std::vector<std::vector<IniStanza>> inis;
  for (const std::string& file : arguments.ini_files) {
    std::ifstream in(file);
    if (!in) {
      std::fprintf(stderr, "corvane-check: cannot read %s\n", file.c_str());
      return kCannotRun;
    }
    inis.push_back(read_ini_stanzas(in));
  }

  CheckReport report(stdout);
  std::printf("corvane-check %s: what corvane and halyard would do here\n", HALYARD_VERSION);
  std::vector<std::string> modules;
  for (std::size_t i = 0; i < inis.size(); ++i) {
    for (std::string& module : report_exit_stanzas(inis[i], arguments.ini_files[i], report)) {
      modules.push_back(std::move(module));
    }
  }
  if (!arguments.module.empty()) modules = {arguments.module};
  if (modules.empty()) modules = {installed_module_path()};

  report.section("exit and agent");
  std::string library_directory;
  for (const std::string& module : modules) {
    report_module(module, report);
    const std::string found = report_agent_for(module, report);
    if (library_directory.empty()) library_directory = found;
  }

  const halyard::LoadedOptions loaded = load_as_halyard_would(library_directory);
  report_settings(loaded, library_directory, report);
  report_directories(loaded.options, report);
  report_destination_levels(loaded, arguments.destinations, report);
  report_endpoint(loaded.options, {arguments.send_test_span}, report);

  report.section(report.problems() == 0
                     ? "result: everything would work"
                     : "result: " + std::to_string(report.problems()) + " problem(s) found");
  return report.problems() == 0 ? kWorks : kProblemFound;
}

}  // namespace

}  // namespace corvane::check

int main(int argc, char** argv) {
  using namespace corvane::check;
  try {
    std::string error;
    const auto arguments = parse_arguments(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!arguments) {
      std::fprintf(stderr, "corvane-check: %s\n%s", error.c_str(), kUsage);
      return kCannotRun;
    }
    if (arguments->help) {
      std::fputs(kUsage, stdout);
      return kWorks;
    }
    return run(*arguments);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane-check: %s\n", e.what());
    return kCannotRun;
  }
}
