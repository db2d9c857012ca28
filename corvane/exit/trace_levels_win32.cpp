// Destination patterns on Windows: nothing is compiled; the agent matches
// each pattern (i_check_regex_match), and an agent without that function
// matches nothing.
#include "agent/glue.h"
#include "exit/exit_user_area.h"
#include "exit/trace_levels.h"

extern "C" int compileRegex(DestRegex* slot, const char* pattern, AgentHandle) {
  if (slot == nullptr || pattern == nullptr || pattern[0] == '\0') return 0;
  slot->pattern = pattern;
  return 1;
}

extern "C" int validateRegex(DestRegex* slot, const char* name, AgentHandle agent) {
  if (slot == nullptr || slot->pattern == nullptr || name == nullptr) return 0;
  return mq_i_check_regex_match(agent, name, slot->pattern) > 0 ? 1 : 0;
}

namespace corvane {

void release_regex(DestRegex* slot, int32_t* usable) {
  slot->pattern = nullptr;
  *usable = 0;
}

void release_dest_patterns(ExitUserArea* area) {
  for (int slot = 0; slot < kDestRegexSlots; ++slot) {
    release_regex(&area->destRegex[slot], &area->destRegexUsable[slot]);
  }
}

}  // namespace corvane
