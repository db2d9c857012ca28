// corvane-check's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::check {

struct CheckArguments {
  std::vector<std::string> ini_files;  // qm.ini or mqs.ini files
  std::string module;                  // empty: the ini's, else the installed one
  bool send_test_span = false;
  bool help = false;
  std::vector<std::string> destinations;
};

inline constexpr const char* kUsage =
    "usage: corvane-check [--qm-ini FILE]... [--module FILE] [--test-span] [DESTINATION]...\n"
    "  Says what corvane and halyard would do in this environment, before MQ loads them:\n"
    "  the configuration halyard would read, its trace directory, the trace level of each\n"
    "  DESTINATION (a queue or topic name), an export to the configured endpoint (an empty\n"
    "  request, or one test span with --test-span), and with --qm-ini the API exit stanzas\n"
    "  of a qm.ini or mqs.ini and the module and agent they would load.\n"
    "  --module FILE  the exit module to check (default: the stanza's, else the installed one)\n"
    "  Exit status: 0 when everything would work, 1 when a problem was found, 2 when the\n"
    "  check could not run.\n";

// The arguments, or none with why in error.
std::optional<CheckArguments> parse_arguments(const std::vector<std::string>& args,
                                              std::string& error);

}  // namespace corvane::check
