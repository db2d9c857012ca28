// Destination patterns on POSIX systems: POSIX extended regular expressions.
#include <regex.h>

#include "agent/glue.h"
#include "exit/exit_user_area.h"
#include "exit/trace_levels.h"
#include "text/echoed_text.h"

namespace {

constexpr std::size_t kRegexErrorCapacity = 100;

}  // namespace

// Every connection compiles its patterns: one that another agent gives,
// beyond what a pattern may cost, is refused before regcomp sees it.
extern "C" int compileRegex(DestRegex* slot, const char* pattern, AgentHandle agent) {
  if (slot == nullptr || pattern == nullptr || pattern[0] == '\0') return 0;
  if (!corvane::pattern_within_bounds(pattern, agent)) return 0;
  const int rc = regcomp(slot, pattern, REG_EXTENDED);
  if (rc == 0) return 1;
  char error[kRegexErrorCapacity];
  regerror(rc, slot, error, sizeof error);
  const std::string_view shown = common::echoed_start(pattern);
  mq_i_logf(agent, AGENT_LOG_ERROR, "Failed to compile regular expression %.*s%s with error %s.",
            static_cast<int>(shown.size()), shown.data(),
            common::echo_is_cut(pattern) ? "... (cut)" : "", error);
  return 0;
}

namespace corvane {

PatternMatch match_regex(DestRegex* slot, const char* name, AgentHandle agent) {
  if (slot == nullptr || name == nullptr) return PatternMatch::kNoMatch;
  const int rc = regexec(slot, name, 0, nullptr, 0);
  if (rc == 0) return PatternMatch::kMatch;
  if (rc == REG_NOMATCH) return PatternMatch::kNoMatch;
  char error[kRegexErrorCapacity];
  regerror(rc, slot, error, sizeof error);
  mq_i_logf(agent, AGENT_LOG_ERROR, "Failed to validate string %s with error %s.", name, error);
  return PatternMatch::kError;
}

void release_regex(DestRegex* slot, int32_t* usable) {
  if (*usable > 0) regfree(slot);
  *usable = 0;
}

int renew_regex(DestRegex* slot, const char* pattern, AgentHandle agent) {
  regfree(slot);
  return compileRegex(slot, pattern, agent);
}

void release_dest_patterns(ExitUserArea* area) {
  for (int slot = 0; slot < kDestRegexSlots; ++slot) {
    release_regex(&area->destRegex[slot], &area->destRegexUsable[slot]);
  }
}

}  // namespace corvane
