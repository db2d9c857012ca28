// Destination trace levels: which queues and topics are traced, and how
// much, chosen per destination name by five patterns.
#pragma once

#include <cstdint>

#include "agent/agent_interface.h"
#include "exit/dest_regex.h"

struct ExitUserArea;

inline constexpr int32_t TRACE_LEVEL_OFF = 11;
inline constexpr int32_t TRACE_LEVEL_QUIET = 2;
inline constexpr int32_t TRACE_LEVEL_NORMAL = 3;
inline constexpr int32_t TRACE_LEVEL_DEBUG = 6;
// A level no pattern gives but a configured default may: a put at it is
// left alone, as one at TRACE_LEVEL_OFF.
inline constexpr int32_t TRACE_LEVEL_UNTRACED = 1;

// Slots of ExitUserArea.destRegex/destRegexUsable, in matching order.
enum DestRegexSlot {
  kSlotOffDefault = 0,
  kSlotOff = 1,
  kSlotQuiet = 2,
  kSlotNormal = 3,
  kSlotDebug = 4,
};

// MQ's own publish/subscribe and MQTT state destinations: never traced.
extern const char kBuiltInOffPattern[];

extern "C" {

// 1 when the slot can be matched, 0 for a null, empty or invalid pattern
// (an invalid one, or one beyond what a pattern may cost, is logged at
// level 3 and never compiled).
int compileRegex(DestRegex* slot, const char* pattern, AgentHandle agent);

// 1 when name matches the compiled slot; a matching error is logged and
// counts as no match.
int validateRegex(DestRegex* slot, const char* name, AgentHandle agent);

// The level of the first usable slot that matches, else monitorLevel. An
// off pattern that cannot be matched (it did not compile, or matching it
// failed) switches every destination of the connection off: the exit
// cannot tell which names it was meant to leave alone.
int getMsgDestTraceLevel(ExitUserArea* area, const char* name);

}  // extern "C"

namespace corvane {

// What matching a name against a compiled slot found.
enum class PatternMatch { kNoMatch, kMatch, kError };

// A destination's level and the slot whose pattern gave it
// (kDecidedByDefaultLevel: none matched, the connection's default level).
inline constexpr int kDecidedByDefaultLevel = -1;
struct DestLevelDecision {
  int32_t level;
  int slot;
};

// What getMsgDestTraceLevel answers for name, and which slot decided it:
// the one order of precedence, also for tools that show it.
DestLevelDecision decide_dest_trace_level(ExitUserArea* area, const char* name);

// Matches name against a compiled slot (each platform's own); an error is
// logged.
PatternMatch match_regex(DestRegex* slot, const char* name, AgentHandle agent);

// Whether pattern is within what a pattern may make the compiler do
// (patterns/pattern_bounds.h); when not, says why at level 3.
bool pattern_within_bounds(const char* pattern, AgentHandle agent);

// Compiles the five patterns of the record into its slots, in slot order.
// When the configured off pattern cannot be used, every destination of the
// connection is off (see getMsgDestTraceLevel).
void prepare_dest_patterns(ExitUserArea* area);

// Releases what prepare_dest_patterns compiled.
void release_dest_patterns(ExitUserArea* area);

// Releases one compiled pattern, if usable says it was, and marks it unusable.
void release_regex(DestRegex* slot, int32_t* usable);

// glibc's matcher keeps every state it builds for a compiled pattern until
// the pattern is freed: the names of one long connection (a channel agent
// opening dynamic queues for weeks) would grow it by hundreds of megabytes.
// A connection compiles its patterns afresh after this many new names;
// the names it matches again and again (its own queues) build nothing new
// and are not counted.
inline constexpr uint32_t kNamesPerCompile = 1024;

// Counts name when it is new since the patterns were last compiled (as far
// as a 4,096-bit set of hashes tells: a name whose bit another set is not
// counted, so at most a quarter of new names go uncounted before the set is
// cleared); true when the patterns are due to be compiled afresh.
bool count_new_name(ExitUserArea* area, const char* name);

// Compiles a usable slot's pattern afresh (each platform's own: nothing to
// do where the agent matches); 1 when it is usable again.
int renew_regex(DestRegex* slot, const char* pattern, AgentHandle agent);

// Compiles afresh every pattern of the connection that is in use, the
// streaming queues' among them; one that no longer compiles is released,
// an off one switching every destination off as at the start.
void renew_dest_patterns(ExitUserArea* area);

}  // namespace corvane
