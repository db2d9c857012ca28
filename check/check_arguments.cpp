#include "check_arguments.h"

namespace corvane::check {

std::optional<CheckArguments> parse_arguments(const std::vector<std::string>& args,
                                              std::string& error) {
  CheckArguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      target = args[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (arg == "--qm-ini") {
      if (!value(parsed.ini_files.emplace_back())) return std::nullopt;
    } else if (arg == "--module") {
      if (!value(parsed.module)) return std::nullopt;
    } else if (arg == "--test-span") {
      parsed.send_test_span = true;
    } else if (arg.starts_with("-")) {
      error = "unknown option " + arg;
      return std::nullopt;
    } else {
      parsed.destinations.push_back(arg);
    }
  }
  return parsed;
}

}  // namespace corvane::check
