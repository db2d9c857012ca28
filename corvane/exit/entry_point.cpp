#include <atomic>
#include <cstdlib>
#include <cstring>

#include "agent/glue.h"
#include "diag/dumps.h"
#include "exit/api_exits.h"
#include "exit/exit_boundary.h"
#include "exit/exit_configuration.h"
#include "exit/exit_conventions.h"
#include "exit/exit_registration.h"
#include "exit/exit_response.h"
#include "exit/exit_user_area.h"
#include "exit/mq_exit_module.h"
#include "exit/trace_directory.h"
#include "exit/trace_levels.h"
#include "mq/mq_constants.h"
#include "mq/mq_iep.h"
#include "tracing/held_delivery.h"
#include "util/bounded_format.h"

namespace corvane {

namespace {

bool is_configuration_handle(const MQAXP* parms) {
  return parms->Hconfig != nullptr && std::memcmp(parms->Hconfig->StrucId, "IEP ", 4) == 0;
}

const char* or_null_text(const char* text) { return text != nullptr ? text : "(null)"; }

// Set once the process has said that its client connections run untraced.
std::atomic<bool> g_client_reported{false};

void report_client_untraced_once(AgentHandle agent) {
  if (g_client_reported.exchange(true)) return;
  mq_i_log(agent, AGENT_LOG_WARN,
           "The exit runs in an MQ client, which does not support exit properties "
           "(MQRC_EXIT_PROPS_NOT_SUPPORTED, 2588): client connections of this process run "
           "untraced. Install the exit in the queue manager they connect to: its channel "
           "agents trace them.");
}

void write_configuration_banner(MQAXP* parms, MQAXC* context, const ExitUserArea& area,
                                const char* headers) {
  AgentHandle agent = area.agent;
  mq_i_logf(agent, AGENT_LOG_DEBUG,
            "IBMMQ tracing configuration: ibmmq_rfh2_heasders_to_expose = %s.",
            or_null_text(headers));
  mq_i_logf(agent, AGENT_LOG_DEBUG, "IBMMQ tracing configuration: ibmmq_pubsub_support = %d.",
            area.pubsubSupport);
  mq_i_logf(agent, AGENT_LOG_DEBUG,
            "IBMMQ tracing configuration: ibmmq_dest_monitor_level_off = %s.",
            or_null_text(area.destRegexOff));
  mq_i_logf(agent, AGENT_LOG_DEBUG,
            "IBMMQ tracing configuration: ibmmq_dest_monitor_level_quiet = %s.",
            or_null_text(area.destRegexQuiet));
  mq_i_logf(agent, AGENT_LOG_DEBUG,
            "IBMMQ tracing configuration: ibmmq_dest_monitor_level_normal = %s.",
            or_null_text(area.destRegexNormal));
  mq_i_logf(agent, AGENT_LOG_DEBUG,
            "IBMMQ tracing configuration: ibmmq_dest_monitor_level_debug = %s.",
            or_null_text(area.destRegexDebug));
  mq_i_logf(agent, AGENT_LOG_DEBUG,
            "Regex compiled: off_default = %d; off = %d; quiet = %d; normal = %d; debug = %d.",
            area.destRegexUsable[kSlotOffDefault], area.destRegexUsable[kSlotOff],
            area.destRegexUsable[kSlotQuiet], area.destRegexUsable[kSlotNormal],
            area.destRegexUsable[kSlotDebug]);
  mq_i_log(agent, AGENT_LOG_DEBUG, "MQAPI Trace");
  mq_i_log(agent, AGENT_LOG_DEBUG, " START");
  DumpParms(parms);
  DumpContext(agent, context);
  mq_i_log(agent, AGENT_LOG_DEBUG, kSeparatorLine);
}

// A server-connection agent makes its first calls before it knows its
// client, with a context based on the agent program itself, and MQ does
// not say which environment those calls show. The channel definition
// does: an agent running a server-connection channel serves client
// applications, which are traced, whatever its first environment says.
bool serves_clients(const MQAXC& context) {
  return context.Version >= MQAXC_VERSION_2 && context.pChannelDefinition != nullptr &&
         context.pChannelDefinition->ChannelType == MQCHT_SVRCONN;
}

void entry_point(MQAXP* parms, MQAXC* context, MQLONG* comp_code, MQLONG* reason) {
  if (context != nullptr &&
      (context->Environment == MQXE_COMMAND_SERVER || context->Environment == MQXE_MQSC)) {
    write_problem_text(parms, "DUNRIK:Command server or mqsc.");
    return;
  }
  // Channel agents moving messages between queue managers are not the
  // applications being traced: a get from a transmission queue is no
  // consumer, and the context must travel on with the message, which the
  // exit's properties would not if the agent's exit took them.
  if (context != nullptr && context->Environment == MQXE_MCA && !serves_clients(*context)) {
    write_problem_text(parms, "DUNRIK:Message channel agent.");
    return;
  }

  prepare_trace_directory();

  if (!is_configuration_handle(parms)) {
    char text[sizeof parms->ExitPDArea];
    if (parms->Hconfig == nullptr) {
      format_into(text, sizeof text, "DUNRIK:Hconfig->StrucId=%s.", "(null)");
    } else {
      format_into(text, sizeof text, "DUNRIK:Hconfig->StrucId=%.4s.", parms->Hconfig->StrucId);
    }
    fail_entry_point(parms, text);
    return;
  }

  MQXEPO options = make_registration_options();

  auto* area = static_cast<ExitUserArea*>(std::calloc(1, sizeof(ExitUserArea)));
  if (area == nullptr) {
    fail_entry_point(parms, "DUNRIK:Failed to allocate pExitUserArea.");
    return;
  }
  store_user_area(parms, area);

  AgentHandle agent = start_agent_once(parms);
  if (agent == nullptr) {
    // No Terminate will come for a connection that registers nothing, so the
    // record goes now; the connection runs untraced.
    std::free(area);
    store_user_area(parms, nullptr);
    return;
  }

  MallocPtr<char> headers = configure_exit_user_area(*area, agent);
  if (area->logLevel == 0) write_configuration_banner(parms, context, *area, headers.get());
  headers.reset();

  MQLONG local_comp_code = MQCC_OK;
  MQLONG local_reason = MQRC_NONE;
  const RegistrationOutcome outcome =
      register_exit_functions(parms, &options, comp_code != nullptr ? comp_code : &local_comp_code,
                              reason != nullptr ? reason : &local_reason);
  if (outcome == RegistrationOutcome::kNoExitPropertiesInClient) {
    report_client_untraced_once(agent);
  }
  if (outcome != RegistrationOutcome::kRegistered) {
    // No Terminate will come (it is registered last): release the record
    // here. Functions already registered find no record and step aside.
    release_exit_user_area(area);
    store_user_area(parms, nullptr);
  }
}

void terminate(MQAXP* parms, MQAXC* context) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;

  // A delivery whose consumer function's return never came is not lost.
  hand_over_delivery(*area, 0);
  // The agent takes the connection's spans for export and returns at once:
  // a disconnect never waits on the network, whatever the backend does.
  const int rc = mq_i_flush(area->agent);
  if (area->logLevel == 0) {
    AgentHandle agent = area->agent;
    mq_i_log(agent, AGENT_LOG_DEBUG, "MQAPI Trace");
    mq_i_log(agent, AGENT_LOG_DEBUG, " END");
    DumpParms(parms);
    DumpContext(agent, context);
    mq_i_logf(agent, AGENT_LOG_DEBUG, "i_flush : rc = %d.", rc);
    mq_i_log(agent, AGENT_LOG_DEBUG, kSeparatorLine);
  }
  release_exit_user_area(area);
}

}  // namespace

}  // namespace corvane

extern "C" void EntryPoint(PMQAXP pExitParms, PMQAXC pExitContext, PMQLONG pCompCode,
                           PMQLONG pReason) {
  if (pExitParms == nullptr) return;
  corvane::run_guarded([&] { corvane::entry_point(pExitParms, pExitContext, pCompCode, pReason); });
}

extern "C" void Initialize(PMQAXP, PMQAXC, PMQLONG, PMQLONG) {}

extern "C" void Terminate(PMQAXP pExitParms, PMQAXC pExitContext, PMQLONG, PMQLONG) {
  if (pExitParms == nullptr) return;
  corvane::run_guarded([&] { corvane::terminate(pExitParms, pExitContext); });
}

#if !defined(_WIN32)  // MQ on Windows knows no MQStart
extern "C" void MQStart(void) {}
#endif
