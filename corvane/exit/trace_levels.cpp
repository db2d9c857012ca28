// Destination trace levels: the part both platforms share. Compiling and
// matching a pattern is each platform's own (trace_levels_posix.cpp, ...).
#include "exit/trace_levels.h"
#include "agent/glue.h"
#include "exit/exit_user_area.h"

const char kBuiltInOffPattern[] =
    "^(SYSTEM\\.(BROKER|HIERARCHY)\\.).*|^(SYSTEM\\.MQTT\\.PERSISTENT\\.STATE)$";

namespace {

constexpr int kLevelOfSlot[kDestRegexSlots] = {TRACE_LEVEL_OFF, TRACE_LEVEL_OFF, TRACE_LEVEL_QUIET,
                                               TRACE_LEVEL_NORMAL, TRACE_LEVEL_DEBUG};

}  // namespace

extern "C" int getMsgDestTraceLevel(ExitUserArea* area, const char* name) {
  if (area == nullptr) return TRACE_LEVEL_NORMAL;
  for (int slot = 0; slot < kDestRegexSlots; ++slot) {
    if (area->destRegexUsable[slot] > 0 &&
        validateRegex(&area->destRegex[slot], name, area->agent) == 1) {
      return kLevelOfSlot[slot];
    }
  }
  return area->monitorLevel;
}

namespace corvane {

void prepare_dest_patterns(ExitUserArea* area) {
  const char* patterns[kDestRegexSlots] = {area->destRegexOffDefault, area->destRegexOff,
                                           area->destRegexQuiet, area->destRegexNormal,
                                           area->destRegexDebug};
  for (int slot = 0; slot < kDestRegexSlots; ++slot) {
    area->destRegexUsable[slot] = compileRegex(&area->destRegex[slot], patterns[slot], area->agent);
  }
}

}  // namespace corvane
