#include "directory_check.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "config/config_loader.h"
#include "files/own_file.h"
#include "platform/os.h"
#include "transport/otlp_response.h"

namespace corvane::check {

namespace {

namespace fs = std::filesystem;

// The files halyard would open, in the directories they are in.
struct OwnFiles {
  std::string directory;
  std::vector<std::string> names;
};

std::string shown(const std::string& path) { return halyard::loggable_text(path); }

std::string owner_and_mode(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return {};  // who may write is the directory's access list
#else
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return " (owner " + std::to_string(info.st_uid) + ", mode " + mode + ")";
#endif
}

// One directory of halyard's files: whether it would hold them.
void check_directory(const OwnFiles& files, bool trace_directory, CheckReport& report) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(files.directory, error);
  if (status.type() == fs::file_type::not_found) {
    const fs::path parent = fs::path(files.directory).parent_path();
    if (trace_directory && fs::is_directory(parent, error)) {
#ifdef _WIN32
      report.problem(shown(files.directory) +
                     " does not exist: halyard keeps no files there until it is made");
#else
      report.line(shown(files.directory) +
                  " does not exist yet: the exit creates it (mode 1777) at its first connection");
#endif
    } else {
      report.problem(shown(files.directory) + " does not exist" +
                     (trace_directory ? ", nor its parent " + shown(parent.string()) +
                                            ": the exit creates only the last level"
                                      : std::string()) +
                     ", so halyard would keep no file there");
    }
    return;
  }
  halyard::OwnDirectory directory(files.directory);
  if (!directory.refusal().empty()) {
    report.problem("the directory " + shown(files.directory) + " " + directory.refusal() +
                   ": halyard would refuse it and keep no file there");
    return;
  }
  report.line(shown(files.directory) + owner_and_mode(files.directory) +
              ": halyard may keep its files there");
  for (const std::string& name : files.names) {
    if (!directory.is_own_file_or_absent(name)) {
      report.problem(shown(files.directory) + halyard::os::kPathSeparator + shown(name) +
                     " is not a regular file of this user with a single link: halyard would "
                     "refuse it");
    }
  }
}

}  // namespace

void report_directories(const halyard::Options& options, CheckReport& report) {
  const std::string trace_directory = halyard::trace_directory(&std::getenv);
  report.section("trace directory");
  report.line("files are checked as user " + halyard::os::user_id() +
              " would open them (each user has files of their own)");

  // The files in effect, grouped by their directory; the trace directory
  // first, checked even when no file is kept in it.
  std::vector<OwnFiles> groups = {{trace_directory, {}}};
  auto add = [&](const std::string& path) {
    const std::string directory = halyard::directory_of(path);
    for (OwnFiles& group : groups) {
      if (fs::path(group.directory).lexically_normal() == fs::path(directory).lexically_normal()) {
        group.names.push_back(halyard::file_name_of(path));
        return;
      }
    }
    groups.push_back({directory, {halyard::file_name_of(path)}});
  };
  add(options.log.file);
  if (!options.disabled && options.exporting.otlp && options.exporting.traces_endpoint.empty()) {
    add(options.exporting.file);
  }
  if (!options.disabled && options.metrics.otlp &&
      options.metrics.connection.traces_endpoint.empty()) {
    add(options.metrics.file);
  }
  for (std::size_t i = 0; i < groups.size(); ++i) check_directory(groups[i], i == 0, report);
}

}  // namespace corvane::check
