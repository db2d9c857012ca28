// MQOPEN records which destination an object handle stands for; MQSUB
// records the handle its subscription delivers to; MQSUBRQ only shows up
// in the debug log.
#include <cstring>

#include "diag/dumps.h"
#include "diag/enum_names.h"
#include "exit/api_exits.h"
#include "exit/copy_paths.h"
#include "exit/exit_boundary.h"
#include "exit/exit_conventions.h"
#include "exit/object_table.h"
#include "exit/topic_buffer.h"
#include "exit/trace_levels.h"
#include "mq/mq_constants.h"
#include "mq/object_string.h"
#include "util/blank_fields.h"
#include "util/bounded_format.h"

namespace corvane {

namespace {

void take_destination(ExitUserArea& area, const MQOD& od) {
  if (od.ObjectType == MQOT_Q) {
    area.objectType = MQOT_Q;
    copy_field_text(od.ObjectName, sizeof od.ObjectName, area.operationName);
  } else if (od.ObjectType == MQOT_TOPIC) {
    area.objectType = MQOT_TOPIC;
    if (!copy_object_string(od, area.operationName, sizeof area.operationName)) {
      copy_field_text(od.ObjectName, sizeof od.ObjectName, area.operationName);
    }
  }
}

// The topic string MQ resolved an opened topic to (an object's TOPICSTR,
// with the application's ObjectString after it), also for a queue that is
// an alias of a topic; MQOD Version 4 has it. The buffer lent for it is
// taken back in any case.
void take_resolved_topic(ExitUserArea& area, MQOD& od, char (&topic)[256]) {
  topic[0] = '\0';
  if (od.Version < kObjectStringVersion) return;
  take_topic_back(area, od.ResObjectString, &od, topic, sizeof topic);
  if (od.ObjectType != MQOT_TOPIC && od.ResolvedType != MQOT_TOPIC) topic[0] = '\0';
}

void open_after(MQAXP* parms, MQAXC* context, MQHCONN* hconn, MQOD** ppObjDesc, MQHOBJ** ppHobj,
                MQLONG* comp_code, MQLONG* reason) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  const HandlerLog log(*area);
  log.debug_line(" OPEN AFTER");
  MQOD* od = ppObjDesc != nullptr ? *ppObjDesc : nullptr;
  char topic[256];
  topic[0] = '\0';
  if (od != nullptr) take_resolved_topic(*area, *od, topic);
  if (od != nullptr) take_destination(*area, *od);
  area->operationNameSource = kNamedByObjectHandle;
  area->destTracingLevel = getMsgDestTraceLevel(area, area->operationName);
  if (od != nullptr && is_distribution_list(*od)) name_distribution_list(*area, *od);
  const bool handle_known = ppHobj != nullptr && *ppHobj != nullptr;
  if (handle_known) {
    insertAnObjHandleNode(area->objectTable, **ppHobj, area->destTracingLevel, area->operationName,
                          area->objectType);
    const bool copies =
        (od != nullptr && delivers_copies(*od)) || is_streaming_queue(*area, area->operationName);
    if (ObjHandleNode* node = getObjHandleNode(area->objectTable, **ppHobj, nullptr)) {
      if (copies) node->deliversCopies = 1;
      if (topic[0] != '\0') copy_text(node->topicString, sizeof node->topicString, topic);
    }
  }
  if (!log.debug()) return;
  if (handle_known) {
    log.debug_format("  OpenAfter: OperationName = %s; DestTracingLevel = %d; Hobj = %d.",
                     area->operationName, area->destTracingLevel, **ppHobj);
  }
  DumpParms(parms);
  DumpContext(log.agent(), context);
  log.debug_format("  pObjDesc      : %s", static_cast<const char*>(PointerText(ppObjDesc)));
  DumpHex(log.agent(), od, static_cast<uint64_t>(getMQODLength(od)));
  fprint_hex(log.agent(), "Hconn", hconn);
  fprint_phex(log.agent(), "Hobj", ppHobj);
  fprint_int(log.agent(), "CompCode", comp_code);
  fprint_int(log.agent(), "Reason", reason);
  log.separator();
}

void sub_dump(MQAXP* parms, MQAXC* context, MQHOBJ** ppHobj, MQHOBJ** ppHsub, bool before) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr || area->logLevel != 0) return;
  const HandlerLog log(*area);
  const char* name = before ? "SubBefore" : "SubAfter";
  if (before) log.debug_line("MQ Sub");
  log.debug_format(" %s", name);
  DumpParms(parms);
  DumpContext(log.agent(), context);
  if (ppHobj != nullptr && *ppHobj != nullptr) {
    log.debug_format("  %s: ppHobj_in = %d.", name, **ppHobj);
  }
  if (ppHsub != nullptr && *ppHsub != nullptr) {
    log.debug_format("  %s: ppHsub_out = %d.", name, **ppHsub);
  }
  log.separator();
}

// The handle a subscription delivers to: its messages are publications,
// copies of which every other subscriber gets too. A managed
// subscription's MQSUB hands out a queue handle of its own, whose value may
// be one that stood for another queue before (closed, or never seen
// closed): it is recorded anew, its name left for the first get to learn
// from the message. Without MQSO_MANAGED the handle is the application's
// own open queue, which keeps what its MQOPEN recorded.
void record_subscription_handle(MQAXP* parms, MQSD* sd, MQHOBJ** ppHobj, const MQLONG* comp_code) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr || sd == nullptr) return;
  char topic[256];
  take_topic_back(*area, sd->ResObjectString, sd, topic, sizeof topic);
  if (ppHobj == nullptr || *ppHobj == nullptr) return;
  if (comp_code != nullptr && *comp_code == MQCC_FAILED) return;
  if ((sd->Options & MQSO_MANAGED) != 0) {
    insertAnObjHandleNode(area->objectTable, **ppHobj, area->monitorLevel, "", MQOT_Q);
  }
  if (ObjHandleNode* node = getObjHandleNode(area->objectTable, **ppHobj, nullptr)) {
    node->deliversCopies = 1;
    copy_text(node->topicString, sizeof node->topicString, topic);
    copy_charv_text(sd, sd->SubName, false, node->subscriptionName, sizeof node->subscriptionName);
  }
}

}  // namespace

}  // namespace corvane

using corvane::run_guarded;

extern "C" void OpenBefore(PMQAXP pExitParms, PMQAXC, PMQHCONN, PPMQOD ppObjDesc, PMQLONG, PPMQHOBJ,
                           PMQLONG, PMQLONG) {
  run_guarded([&] {
    corvane::debug_banner(pExitParms, {"MQOPEN", " OPEN BEFORE", corvane::kSeparatorLine});
    ExitUserArea* area = corvane::user_area_of(pExitParms);
    MQOD* od = ppObjDesc != nullptr ? *ppObjDesc : nullptr;
    if (area != nullptr && od != nullptr && od->Version >= corvane::kObjectStringVersion) {
      corvane::lend_topic_buffer(*area, od->ResObjectString);
    }
  });
}

extern "C" void OpenAfter(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PPMQOD ppObjDesc,
                          PMQLONG, PPMQHOBJ ppHobj, PMQLONG pCompCode, PMQLONG pReason) {
  run_guarded([&] {
    corvane::open_after(pExitParms, pExitContext, pHconn, ppObjDesc, ppHobj, pCompCode, pReason);
  });
}

extern "C" void SubBefore(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN, PPMQSD ppSubDesc,
                          PPMQHOBJ ppHobj, PPMQHOBJ ppHsub, PMQLONG, PMQLONG) {
  run_guarded([&] {
    corvane::sub_dump(pExitParms, pExitContext, ppHobj, ppHsub, true);
    ExitUserArea* area = corvane::user_area_of(pExitParms);
    MQSD* sd = ppSubDesc != nullptr ? *ppSubDesc : nullptr;
    if (area != nullptr && sd != nullptr) corvane::lend_topic_buffer(*area, sd->ResObjectString);
  });
}

extern "C" void SubAfter(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN, PPMQSD ppSubDesc,
                         PPMQHOBJ ppHobj, PPMQHOBJ ppHsub, PMQLONG pCompCode, PMQLONG) {
  run_guarded([&] {
    corvane::record_subscription_handle(pExitParms, ppSubDesc != nullptr ? *ppSubDesc : nullptr,
                                        ppHobj, pCompCode);
    corvane::sub_dump(pExitParms, pExitContext, ppHobj, ppHsub, false);
  });
}

extern "C" void SubrqBefore(PMQAXP pExitParms, PMQAXC, PMQHCONN, PMQHOBJ, PMQLONG, PPMQSRO, PMQLONG,
                            PMQLONG) {
  run_guarded([&] {
    corvane::debug_banner(pExitParms, {"MQ Subrq", " SubrqBefore", corvane::kSeparatorLine});
  });
}

extern "C" void SubrqAfter(PMQAXP pExitParms, PMQAXC, PMQHCONN, PMQHOBJ, PMQLONG, PPMQSRO, PMQLONG,
                           PMQLONG) {
  run_guarded([&] {
    corvane::debug_banner(pExitParms, {"MQ Subrq", " SubrqAfter", corvane::kSeparatorLine});
  });
}
