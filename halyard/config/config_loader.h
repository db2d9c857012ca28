// Loads the options: defaults, then the YAML file, then the OpenTelemetry
// environment variables. A value that cannot be used keeps the default and
// leaves one line in `problems` naming the key, the bad text and the value
// used instead (secret values are never repeated).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "platform/os.h"
#include "settings/options.h"

namespace halyard {

// Reads an environment variable; null when unset. Injected for tests.
using EnvironmentReader = std::function<const char*(const char*)>;

struct LoadedOptions {
  Options options;
  std::string source;  // the file read, or empty
  // The file looked for (HALYARD_CONFIG's, or the one beside the library),
  // read or not; empty when there is none to look for.
  std::string path;
  // That file as it was when the reading began (nothing: there was none),
  // so that a change made while it was read is a change still to see.
  std::optional<os::FileIdentity> identity;
  // What the file held, as read (missing when it was not read): what a
  // later reading is compared with, key by key.
  ConfigNode file;
  std::vector<std::string> problems;  // for the log as warnings
  // For the log as errors: mistakes that leave the settings unable to say
  // which destinations were switched off, each naming the file and line.
  // With any, nothing is traced (every destination is off).
  std::vector<std::string> errors;
  // Where each option given was read, by its file key: "<file>:<line>"
  // or the variable's name (the last one read, which is the one in
  // effect). An option missing here has its default.
  std::map<std::string, std::string> sources;
};

// The configuration file is HALYARD_CONFIG, else halyard.yaml in
// library_directory (when given). A missing default file is not a problem;
// a missing HALYARD_CONFIG file is. A file that exists but cannot be read
// (not opened, not well-formed, beyond what reading one may cost), or whose
// off settings cannot be used, fails closed: every destination is off, so
// that no destination meant to be left alone is traced, until the file is
// mended (at a process's start there are no earlier settings to keep).
LoadedOptions load_options(const EnvironmentReader& environment,
                           const std::string& library_directory);

// The trace directory the exit creates: MERIDOX_IBMMQ_TRACE_DIR or
// /tmp/ibmmqtrace.
std::string trace_directory(const EnvironmentReader& environment);

}  // namespace halyard
