#include "exit/mq_exit_module.h"

#include <cstring>

#include "agent/glue.h"
#include "agent/ngx_dem_utl.h"
#include "util/blank_fields.h"
#include "util/platform.h"

namespace corvane {

AgentHandle g_tracelib_self = nullptr;

namespace {

// Cuts the blank-padded field at its first blank, in place; a name that
// fills all 48 characters has no blank and is taken whole.
void queue_manager_name(MQAXP* parms, char (&name)[sizeof parms->QMgrName + 1]) {
  const std::size_t length = cut_field_text(parms->QMgrName, sizeof parms->QMgrName);
  std::memcpy(name, parms->QMgrName, length);
  name[length] = '\0';
}

}  // namespace

AgentHandle start_agent_once(MQAXP* parms) {
  platform::AgentStartGuard guard;
  if (g_tracelib_self != nullptr) return g_tracelib_self;

  char qmgr_name[sizeof parms->QMgrName + 1];
  queue_manager_name(parms, qmgr_name);
  g_tracelib_self = mq_i_init(qmgr_name);
  if (dem_init_process(g_tracelib_self, nullptr, qmgr_name) != 0) {
    g_tracelib_self = nullptr;
    return nullptr;
  }
  mq_i_logf(g_tracelib_self, AGENT_LOG_INFO, "IBMMQ Tracing user exit version %s.",
            kExitBuildIdentity);
  return g_tracelib_self;
}

}  // namespace corvane
