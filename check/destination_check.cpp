#include "destination_check.h"

#include <cstdlib>
#include <memory>

#include "agent.h"
#include "agent/loader.h"
#include "exit/exit_configuration.h"
#include "exit/trace_levels.h"
#include "option_values.h"
#include "settings_check.h"
#include "transport/otlp_response.h"

namespace corvane::check {

namespace {

// The exit's lines while it compiles and matches (a pattern it cannot
// compile, say), where the check's report is: one connection at a time.
CheckReport* g_exit_lines = nullptr;

void say_exit_line(AgentHandle, int, const char* text) {
  if (g_exit_lines != nullptr && text != nullptr) {
    g_exit_lines->line("the exit says: " + halyard::loggable_text(text));
  }
}

// The exit's calls into its agent go to halyard's functions, linked into
// this command, as they go to the halyard.so the exit loads; its log lines
// come here.
void bind_exit_to_linked_halyard() {
#define CORVANE_BIND_LINKED(name, result, params) corvane::agent::_local_mq_##name = &::name;
  CORVANE_AGENT_FUNCTIONS(CORVANE_BIND_LINKED)
#undef CORVANE_BIND_LINKED
  corvane::agent::_local_mq_i_log = &say_exit_line;
}

struct AreaRelease {
  void operator()(ExitUserArea* area) const { release_exit_user_area(area); }
};

std::string decided_by(const ExitUserArea& area, const DestLevelDecision& decision,
                       const halyard::LoadedOptions& loaded) {
  auto source = [&](const char* key) { return source_of(loaded, key); };
  const char* patterns[kDestRegexSlots] = {area.destRegexOffDefault, area.destRegexOff,
                                           area.destRegexQuiet, area.destRegexNormal,
                                           area.destRegexDebug};
  constexpr const char* kSlotNames[kDestRegexSlots] = {
      "the exit's built-in off pattern", "exit.destinations.off", "exit.destinations.quiet",
      "exit.destinations.normal", "exit.destinations.debug"};
  if (area.destRegexOff != nullptr && area.destRegexOff[0] != '\0' &&
      area.destRegexUsable[kSlotOff] == 0) {
    return "the off pattern, which the exit cannot use: every destination is off";
  }
  if (decision.slot == kDecidedByDefaultLevel) {
    return "exit.default_trace_level [" + source("exit.default_trace_level") +
           "], as no pattern matched";
  }
  const int slot = decision.slot;
  std::string text = std::string(kSlotNames[slot]) + " '" +
                     halyard::loggable_text(patterns[slot] != nullptr ? patterns[slot] : "") + "'";
  if (slot != kSlotOffDefault) text += " [" + source("exit.destinations") + "]";
  return text;
}

}  // namespace

void report_destination_levels(const halyard::LoadedOptions& loaded,
                               const std::vector<std::string>& names, CheckReport& report) {
  if (names.empty()) return;
  report.section("destination trace levels");
  bind_exit_to_linked_halyard();
  g_exit_lines = &report;
  // Never started: it answers the exit's questions, exports nothing,
  // keeps no log and watches no file (so it needs no source to re-read).
  halyard::Agent agent(loaded, "", halyard::OptionsSource{});
  std::unique_ptr<ExitUserArea, AreaRelease> area(
      static_cast<ExitUserArea*>(std::calloc(1, sizeof(ExitUserArea))));
  if (!area) {
    g_exit_lines = nullptr;
    report.problem("out of memory");
    return;
  }
  const MallocPtr<char> exposed_headers = configure_exit_user_area(*area, &agent);
  for (const std::string& name : names) {
    const DestLevelDecision decision = decide_dest_trace_level(area.get(), name.c_str());
    report.line(halyard::loggable_text(name) + ": " + trace_level_name(decision.level) +
                ", decided by " + decided_by(*area, decision, loaded));
  }
  g_exit_lines = nullptr;
}

}  // namespace corvane::check
