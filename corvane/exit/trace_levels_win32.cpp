// Destination patterns on Windows: nothing is compiled; the agent matches
// each pattern (i_check_regex_match). An agent that cannot match one (it
// lacks the function, or answers that the pattern is not valid) matches
// nothing with it, except that an off pattern it cannot match switches
// every destination off (getMsgDestTraceLevel).
#include "agent/glue.h"
#include "exit/exit_user_area.h"
#include "exit/trace_levels.h"

// A pattern beyond what a pattern may cost is refused here, so that no
// agent is asked to compile it.
extern "C" int compileRegex(DestRegex* slot, const char* pattern, AgentHandle agent) {
  if (slot == nullptr || pattern == nullptr || pattern[0] == '\0') return 0;
  if (!corvane::pattern_within_bounds(pattern, agent)) return 0;
  slot->pattern = pattern;
  return 1;
}

namespace corvane {

PatternMatch match_regex(DestRegex* slot, const char* name, AgentHandle agent) {
  if (slot == nullptr || slot->pattern == nullptr || name == nullptr) return PatternMatch::kNoMatch;
  const int answer = mq_i_check_regex_match(agent, name, slot->pattern);
  if (answer > 0) return PatternMatch::kMatch;
  return answer == 0 ? PatternMatch::kNoMatch : PatternMatch::kError;
}

void release_regex(DestRegex* slot, int32_t* usable) {
  slot->pattern = nullptr;
  *usable = 0;
}

int renew_regex(DestRegex*, const char*, AgentHandle) { return 1; }

void release_dest_patterns(ExitUserArea* area) {
  for (int slot = 0; slot < kDestRegexSlots; ++slot) {
    release_regex(&area->destRegex[slot], &area->destRegexUsable[slot]);
  }
}

}  // namespace corvane
