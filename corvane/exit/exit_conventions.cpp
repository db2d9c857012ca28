#include "exit/exit_conventions.h"

#include <cstdarg>

#include "agent/glue.h"
#include "util/bounded_format.h"

namespace corvane {

PointerText::PointerText(const void* pointer) : text{} {
  if (pointer == nullptr) {
    copy_text(text, sizeof text, "(null)");
  } else if (format_into(text, sizeof text, "0x%p", pointer) < 1) {
    copy_text(text, sizeof text, "(invalid)");
  }
}

void HandlerLog::line(const char* text, int level) const {
  if (kept(level)) mq_i_log(area_.agent, level, text);
}

void HandlerLog::log_formatted(int level, const char* format, std::va_list args) const {
  if (!kept(level)) return;
  char text[4096];
  vformat_into(text, sizeof text, format, args);
  mq_i_log(area_.agent, level, text);
}

void HandlerLog::format(int level, const char* format, ...) const {
  std::va_list args;
  va_start(args, format);
  log_formatted(level, format, args);
  va_end(args);
}

void HandlerLog::join(int level, std::initializer_list<std::string_view> pieces) const {
  if (!kept(level)) return;
  char text[4096];
  join_into(text, sizeof text, pieces);
  mq_i_log(area_.agent, level, text);
}

void HandlerLog::debug_line(const char* text) const {
  if (debug()) mq_i_log(area_.agent, AGENT_LOG_DEBUG, text);
}

void HandlerLog::debug_format(const char* format, ...) const {
  if (!debug()) return;
  std::va_list args;
  va_start(args, format);
  log_formatted(AGENT_LOG_DEBUG, format, args);
  va_end(args);
}

void debug_banner(const MQAXP* parms, std::initializer_list<const char*> lines) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr || area->logLevel != 0) return;
  const HandlerLog log(*area);
  for (const char* text : lines) log.debug_line(text);
}

}  // namespace corvane
