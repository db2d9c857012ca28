#include "exit/copy_paths.h"

#include <cstdlib>

#include "agent/glue.h"
#include "exit/trace_levels.h"
#include "mq/mq_constants.h"
#include "util/blank_fields.h"
#include "util/bounded_format.h"

namespace corvane {

namespace {

constexpr MQLONG kObjectRecordsVersion = 2;
constexpr MQLONG kResolvedTypeVersion = 4;
// Enough for any pattern a configuration gives; a longer one is refused
// rather than cut, which would match other names.
constexpr int kLongestStreamingPattern = 64 * 1024;

// How much a level holds back, from tracing everything (debug) to nothing
// (off); a level no pattern gives ranks as the default it stands for.
int restriction_of(int32_t level) {
  switch (level) {
    case TRACE_LEVEL_OFF: return 4;
    case TRACE_LEVEL_UNTRACED: return 3;
    case TRACE_LEVEL_QUIET: return 2;
    case TRACE_LEVEL_NORMAL: return 1;
    default: return 0;
  }
}

const MQOR* object_records(const MQOD& od) {
  if (od.ObjectRecOffset > 0) {
    return reinterpret_cast<const MQOR*>(reinterpret_cast<const char*>(&od) + od.ObjectRecOffset);
  }
  return static_cast<const MQOR*>(od.ObjectRecPtr);
}

}  // namespace

bool is_distribution_list(const MQOD& od) {
  return od.Version >= kObjectRecordsVersion && od.RecsPresent > 0;
}

bool delivers_copies(const MQOD& od) {
  if (is_distribution_list(od)) return true;
  return od.Version >= kResolvedTypeVersion && od.ObjectType == MQOT_Q &&
         od.ResolvedType == MQOT_TOPIC;
}

void name_distribution_list(ExitUserArea& area, const MQOD& od) {
  const MQOR* records = object_records(od);
  if (records == nullptr) return;
  char name[sizeof records->ObjectName + 1];
  int32_t level = 0;
  for (MQLONG i = 0; i < od.RecsPresent; ++i) {
    copy_field_text(records[i].ObjectName, sizeof records[i].ObjectName, name);
    const int32_t own = getMsgDestTraceLevel(&area, name);
    if (i == 0) {
      copy_text(area.operationName, sizeof area.operationName, name);
      level = own;
    } else if (restriction_of(own) > restriction_of(level)) {
      level = own;
    }
  }
  area.destTracingLevel = level;
}

void prepare_streaming_queues(ExitUserArea& area) {
  area.streamingQueues = nullptr;
  area.streamingRegexUsable = 0;
  char first[512] = {};
  int needed = mq_i_read_cfg(area.agent, AGENT_CFG_STREAMING_QUEUES, first, sizeof first);
  char* pattern = nullptr;
  if (needed == 0) {
    first[sizeof first - 1] = '\0';
    if (first[0] == '\0') return;
    pattern = static_cast<char*>(std::malloc(sizeof first));
    if (pattern != nullptr) copy_text(pattern, sizeof first, first);
  } else if (needed > 0 && needed <= kLongestStreamingPattern) {
    pattern = static_cast<char*>(std::calloc(static_cast<std::size_t>(needed), 1));
    if (pattern != nullptr &&
        mq_i_read_cfg(area.agent, AGENT_CFG_STREAMING_QUEUES, pattern, needed) != 0) {
      std::free(pattern);
      pattern = nullptr;
    }
  } else if (needed > 0) {
    mq_i_logf(area.agent, AGENT_LOG_ERROR,
              "  EntryPoint: The streaming queues' pattern is longer than %d characters; no "
              "queue is taken for a streaming queue.",
              kLongestStreamingPattern - 1);
    return;
  } else {
    return;  // an agent that does not know the key names none
  }
  if (pattern == nullptr) return;
  area.streamingQueues = pattern;
  area.streamingRegexUsable = compileRegex(&area.streamingRegex, pattern, area.agent);
}

void release_streaming_queues(ExitUserArea& area) {
  release_regex(&area.streamingRegex, &area.streamingRegexUsable);
  std::free(area.streamingQueues);
  area.streamingQueues = nullptr;
}

bool is_streaming_queue(ExitUserArea& area, const char* queue) {
  return area.streamingRegexUsable > 0 &&
         validateRegex(&area.streamingRegex, queue, area.agent) == 1;
}

}  // namespace corvane
