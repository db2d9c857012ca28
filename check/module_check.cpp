/*
 * Tries out on this machine what MQ and the exit would do: it loads a module and looks up its
 * entry point, then goes through the agent candidates built for that module and loads the first
 * that exists. An owning pointer holds each library, so it is closed again when its check returns.
 * The agent check also hands back the directory of the agent it accepted, from which the caller
 * then loads the settings.
 */
#include "module_check.h"

#include <filesystem>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "agent/dynamic_library.h"
#include "agent/loader.h"
#include "transport/otlp_response.h"
#include "util/platform.h"

namespace corvane::check {

namespace {

namespace fs = std::filesystem;

std::string shown(const std::string& path) { return halyard::loggable_text(path); }

// Empty when the path cannot be had. On Windows a length equal to MAX_PATH means the path was cut
// short, so it is refused too; elsewhere the error_code overload gives an empty path instead of
// throwing.
std::string own_path() {
#ifdef _WIN32
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? fs::path(path).string() : std::string();
#else
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).string();
#endif
}

// unique_ptr does not call its deleter for a null pointer, so a failed open never reaches
// close_library.
struct LibraryClose {
  void operator()(void* library) const { platform::close_library(library); }
};
using Library = std::unique_ptr<void, LibraryClose>;

// The library loaded as the exit loads it, or null with the loader's reason.
Library load(const std::string& path, std::string& why) {
  // why is written only when the open fails; otherwise the caller's text stays as it was.
  Library library(platform::open_library(path.c_str(), false));
  if (!library) {
    char error[1024];
    platform::last_library_error(error, sizeof error);
    why = halyard::loggable_text(error);
  }
  return library;
}

}  // namespace

std::string installed_module_path() {
  const fs::path self = own_path();
  if (self.empty()) return {};
#ifdef _WIN32
  return (self.parent_path() / "corvane.dll").string();
#else
  // From /opt/corvane/bin/corvane-check the two parent steps lead to /opt/corvane, and the result
  // is /opt/corvane/lib/corvane.so.
  return (self.parent_path().parent_path() / "lib" / "corvane.so").string();
#endif
}

std::string module_path_as_mq_reads(const std::string& module) {
  // Either slash counts as a directory on both platforms: "./corvane.so" comes back as written,
  // while "corvane.so" gets the exit directory in front.
  if (module.find_first_of("/\\") != std::string::npos) return module;
#ifdef _WIN32
  return "C:\\ProgramData\\IBM\\MQ\\exits64\\" + module;
#else
  return "/var/mqm/exits64/" + module;
#endif
}

void report_module(const std::string& module, CheckReport& report) {
  std::error_code error;
  // With the error_code overload a path that cannot be examined counts as not a file; an exception
  // here would end the whole run.
  if (!fs::is_regular_file(module, error)) {
    report.problem("the module " + shown(module) + " does not exist or is not a file");
    return;
  }
  std::string why;
  const Library library = load(module, why);
  if (!library) {
    report.problem("the module " + shown(module) + " cannot be loaded: " + why);
    return;
  }
  if (platform::find_symbol(library.get(), "EntryPoint") == nullptr) {
    report.problem("the module " + shown(module) + " has no function EntryPoint");
    return;
  }
  report.line("module " + shown(module) + ": loads, with its entry point EntryPoint");
}

std::string report_agent_for(const std::string& module, CheckReport& report) {
  // One object serves every call, so this function must not run on two threads at once.
  static agent::AgentCandidates candidates;  // 16 KiB: off the stack
  agent::build_agent_candidates(module.empty() ? nullptr : module.c_str(), candidates);
  std::string searched;
  // The whole list is joined before the search, because both the success line and the last problem
  // quote it.
  for (int i = 0; i < candidates.count; ++i) {
    searched += (searched.empty() ? "" : ", ") + shown(candidates.paths[i]);
  }
  for (int i = 0; i < candidates.count; ++i) {
    const std::string path = candidates.paths[i];
    if (!platform::file_exists(path.c_str())) continue;
    // The exit takes the first one there, whatever it turns out to be.
    std::string why;
    const Library library = load(path, why);
    if (!library) {
      report.problem("the exit would find its agent " + shown(path) +
                     " but could not load it: " + why);
      return {};
    }
    std::string missing;
// Expanded for each function in CORVANE_AGENT_FUNCTIONS; the names not found are collected, so one
// problem lists them all instead of only the first.
#define CORVANE_LOOK_UP(name, result, params) \
  if (platform::find_symbol(library.get(), #name) == nullptr) missing += " " #name;
    CORVANE_AGENT_FUNCTIONS(CORVANE_LOOK_UP)
#undef CORVANE_LOOK_UP
    if (!missing.empty()) {
      report.problem("the exit would find its agent " + shown(path) +
                     " but it lacks functions the exit needs:" + missing +
                     " (connections would run untraced)");
      return {};
    }
    report.line("agent " + shown(path) + ": the exit would load it (the first there of " +
                searched + ")");
    return fs::path(path).parent_path().string();
  }
  report.problem("the exit would find no agent library (searched " + searched +
                 "); connections would run untraced");
  return {};
}

}  // namespace corvane::check
