// Destination trace levels: the part both platforms share. Compiling and
// matching a pattern is each platform's own (trace_levels_posix.cpp, ...).
#include "exit/trace_levels.h"

#include <cstring>
#include <string_view>

#include "agent/glue.h"
#include "exit/exit_user_area.h"
#include "patterns/pattern_bounds.h"
#include "text/echoed_text.h"

const char kBuiltInOffPattern[] =
    "^(SYSTEM\\.(BROKER|HIERARCHY)\\.).*|^(SYSTEM\\.MQTT\\.PERSISTENT\\.STATE)$";

namespace {

constexpr int kLevelOfSlot[kDestRegexSlots] = {TRACE_LEVEL_OFF, TRACE_LEVEL_OFF, TRACE_LEVEL_QUIET,
                                               TRACE_LEVEL_NORMAL, TRACE_LEVEL_DEBUG};

bool has_text(const char* text) { return text != nullptr && text[0] != '\0'; }

const char* pattern_of_slot(const ExitUserArea& area, int slot) {
  const char* patterns[kDestRegexSlots] = {area.destRegexOffDefault, area.destRegexOff,
                                           area.destRegexQuiet, area.destRegexNormal,
                                           area.destRegexDebug};
  return patterns[slot];
}

// The administrator switched some destinations off and the exit cannot
// tell which: it switches them all off, so that no message of theirs is
// changed or seen, and says so once.
void switch_every_destination_off(ExitUserArea* area) {
  for (int slot = kSlotOff; slot < kDestRegexSlots; ++slot) {
    corvane::release_regex(&area->destRegex[slot], &area->destRegexUsable[slot]);
  }
  area->monitorLevel = TRACE_LEVEL_OFF;
  area->destTracingLevel = TRACE_LEVEL_OFF;
  mq_i_log(area->agent, AGENT_LOG_ERROR,
           "The off pattern cannot be used, so every destination of this connection is off: "
           "no message is traced, and every message stays as it was put.");
}

}  // namespace

extern "C" int getMsgDestTraceLevel(ExitUserArea* area, const char* name) {
  if (area == nullptr) return TRACE_LEVEL_NORMAL;
  return corvane::decide_dest_trace_level(area, name).level;
}

extern "C" int validateRegex(DestRegex* slot, const char* name, AgentHandle agent) {
  return corvane::match_regex(slot, name, agent) == corvane::PatternMatch::kMatch ? 1 : 0;
}

namespace corvane {

bool pattern_within_bounds(const char* pattern, AgentHandle agent) {
  const char* problem = common::pattern_bounds_problem(pattern);
  if (problem == nullptr) return true;
  const std::string_view shown = common::echoed_start(pattern);
  mq_i_logf(agent, AGENT_LOG_ERROR, "Refused regular expression %.*s%s: it %s; it is not compiled.",
            static_cast<int>(shown.size()), shown.data(),
            common::echo_is_cut(pattern) ? "... (cut)" : "", problem);
  return false;
}

void prepare_dest_patterns(ExitUserArea* area) {
  area->namesMatched = 0;
  std::memset(area->namesSeen, 0, sizeof area->namesSeen);
  for (int slot = 0; slot < kDestRegexSlots; ++slot) {
    area->destRegexUsable[slot] =
        compileRegex(&area->destRegex[slot], pattern_of_slot(*area, slot), area->agent);
  }
  if (has_text(area->destRegexOff) && area->destRegexUsable[kSlotOff] == 0) {
    switch_every_destination_off(area);
  }
}

DestLevelDecision decide_dest_trace_level(ExitUserArea* area, const char* name) {
  if (count_new_name(area, name)) renew_dest_patterns(area);
  for (int slot = 0; slot < kDestRegexSlots; ++slot) {
    if (area->destRegexUsable[slot] <= 0) continue;
    const PatternMatch found = match_regex(&area->destRegex[slot], name, area->agent);
    if (found == PatternMatch::kMatch) return {kLevelOfSlot[slot], slot};
    if (found == PatternMatch::kError && slot == kSlotOff) {
      switch_every_destination_off(area);
      return {TRACE_LEVEL_OFF, slot};
    }
  }
  return {area->monitorLevel, kDecidedByDefaultLevel};
}

bool count_new_name(ExitUserArea* area, const char* name) {
  if (name == nullptr) return false;
  // FNV-1a: names are short, and this runs once per name an MQOPEN or a
  // new subscription's first get shows.
  uint64_t hash = 14695981039346656037ULL;
  for (const char* c = name; *c != '\0'; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ULL;
  }
  const unsigned bit = static_cast<unsigned>(hash >> 52);  // 0 to 4,095
  uint64_t& word = area->namesSeen[bit / 64];
  const uint64_t mask = uint64_t{1} << (bit % 64);
  if ((word & mask) != 0) return false;
  word |= mask;
  return ++area->namesMatched >= kNamesPerCompile;
}

void renew_dest_patterns(ExitUserArea* area) {
  area->namesMatched = 0;
  std::memset(area->namesSeen, 0, sizeof area->namesSeen);
  for (int slot = 0; slot < kDestRegexSlots; ++slot) {
    if (area->destRegexUsable[slot] <= 0) continue;
    area->destRegexUsable[slot] =
        renew_regex(&area->destRegex[slot], pattern_of_slot(*area, slot), area->agent);
    if (area->destRegexUsable[slot] == 0 && slot == kSlotOff) {
      switch_every_destination_off(area);
      return;
    }
  }
  if (area->streamingRegexUsable > 0) {
    area->streamingRegexUsable =
        renew_regex(&area->streamingRegex, area->streamingQueues, area->agent);
  }
}

}  // namespace corvane
