// Conventions the exit functions share for their debug output.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "agent/agent_interface.h"
#include "exit/exit_user_area.h"
#include "mq/mq_types.h"

namespace corvane {

// Ends each call's block of debug lines: 74 hyphens.
inline constexpr char kSeparatorLine[] =
    "--------------------------------------------------------------------------";
static_assert(sizeof kSeparatorLine - 1 == 74);

// At most this much of a message's data goes into a debug dump.
inline constexpr MQLONG kMaxBufferDump = 8192;

// How much of data this long a dump shows: none of a negative length.
inline uint64_t buffer_dump_length(MQLONG length) {
  if (length <= 0) return 0;
  return static_cast<uint64_t>(length < kMaxBufferDump ? length : kMaxBufferDump);
}

// How a dump shows a pointer argument: "0x" and its rendering, "(null)" for
// a null one.
struct PointerText {
  char text[40];
  explicit PointerText(const void* pointer);
  operator const char*() const { return text; }
};

// The connection's record and log, as every exit function uses them. Debug
// lines are written only at log level 0; other lines always.
//
// A line below the agent's log level (read when the connection started;
// the agent keeps its level from its start on) is not built or handed
// over at all: the agent would drop it, and the paths of untraced
// messages, which log a line for every message, then cost next to nothing.
class HandlerLog {
 public:
  explicit HandlerLog(ExitUserArea& area) : area_(area) {}

  bool debug() const { return area_.logLevel == 0; }
  // Whether the agent keeps a line of this level: what a line's pieces
  // cost to work out is spent only then.
  bool kept(int level) const { return level >= area_.logLevel; }
  AgentHandle agent() const { return area_.agent; }

  void line(const char* text, int level = AGENT_LOG_DEBUG) const;
  void format(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  // A line made of pieces, joined without parsing a format: for the lines
  // of the paths every untraced message takes.
  void join(int level, std::initializer_list<std::string_view> pieces) const;
  void debug_line(const char* text) const;
  void debug_format(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void separator() const { debug_line(kSeparatorLine); }

 private:
  void log_formatted(int level, const char* format, std::va_list args) const;

  ExitUserArea& area_;
};

// The lines of a function that only shows up in the debug log.
void debug_banner(const MQAXP* parms, std::initializer_list<const char*> lines);

}  // namespace corvane
