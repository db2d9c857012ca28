#include "exit/exit_configuration.h"

#include <cstdlib>
#include <cstring>

#include "agent/glue.h"
#include "exit/copy_paths.h"
#include "exit/object_table.h"
#include "exit/trace_levels.h"
#include "mq/mq_constants.h"
#include "tracing/held_delivery.h"
#include "tracing/reply_correlation.h"
#include "tracing/tag_runs.h"
#include "util/blank_fields.h"
#include "util/token_list.h"

namespace corvane {

namespace {
constexpr int32_t kObjectTableBuckets = 16;
}  // namespace

MallocPtr<char> configure_exit_user_area(ExitUserArea& area, AgentHandle agent) {
  area.agent = agent;
  area.spanFormat = mq_i_span_format(agent);
  area.logLevel = mq_i_log_level(agent);
  area.monitorLevel = mq_i_monitor_level(agent);
  area.destTracingLevel = area.monitorLevel;
  area.msgTraced = 1;
  area.pubsubSupport = mq_i_ibmmq_pubsub_support(agent);
  area.objectType = MQOT_Q;
  mq_i_read_cfg(agent, AGENT_CFG_HOST_NAME, area.qmgrHost, static_cast<int>(sizeof area.qmgrHost));
  area.qmgrHost[sizeof area.qmgrHost - 1] = '\0';
  area.headersToExpose = nullptr;
  area.correlationEnabled = 1;
  area.objectTable = createObjectTable(kObjectTableBuckets);
  area.cacheEmpty = 1;

  MallocPtr<char> headers(mq_i_ibmmq_rfh2_heasders_to_expose(agent));
  if (headers && headers.get()[0] != '\0') {
    remove_spaces(headers.get());
    area.headersToExpose = str_split(headers.get(), ',');
  }

  area.destRegexOffDefault = kBuiltInOffPattern;
  area.destRegexOff = mq_i_ibmmq_dest_monitor_level_off(agent);
  area.destRegexQuiet = mq_i_ibmmq_dest_monitor_level_quiet(agent);
  area.destRegexNormal = mq_i_ibmmq_dest_monitor_level_normal(agent);
  area.destRegexDebug = mq_i_ibmmq_dest_monitor_level_debug(agent);
  prepare_dest_patterns(&area);
  prepare_streaming_queues(area);
  // Replies joined to the gets they answer unless the agent says "false"
  // (one that does not know the key joins them).
  char correlation[8] = {};
  area.replyCorrelationEnabled =
      mq_i_read_cfg(agent, AGENT_CFG_REPLY_CORRELATION, correlation, sizeof correlation) != 0 ||
              std::strcmp(correlation, "false") != 0
          ? 1
          : 0;
  return headers;
}

void release_exit_user_area(ExitUserArea* area) {
  if (area == nullptr) return;
  freeObjectTable(area->objectTable);
  if (area->headersToExpose != nullptr) {
    freeSplitTokens(area->headersToExpose, getNumOfTokens(area->headersToExpose));
  }
  release_dest_patterns(area);
  release_streaming_queues(*area);
  release_reply_correlation(*area);
  delete area->tagRuns;
  delete area->heldDelivery;
  std::free(area->destRegexOff);
  std::free(area->destRegexQuiet);
  std::free(area->destRegexNormal);
  std::free(area->destRegexDebug);
  std::free(area);
}

}  // namespace corvane
