// MQGET and messages delivered to consumer functions: every received
// message whose format is traced and whose destination is not excluded is
// reported as a get span.
#include <algorithm>
#include <cstring>

#include "diag/dumps.h"
#include "diag/enum_names.h"
#include "exit/api_exits.h"
#include "exit/copy_paths.h"
#include "exit/exit_boundary.h"
#include "exit/exit_conventions.h"
#include "exit/object_table.h"
#include "exit/trace_levels.h"
#include "mq/mq_constants.h"
#include "tracing/get_span.h"
#include "tracing/held_delivery.h"
#include "tracing/message_filters.h"
#include "util/blank_fields.h"
#include "util/bounded_format.h"
#include "util/clock.h"

namespace corvane {

namespace {

constexpr MQLONG kMessageRemoved = 6;  // MQCBCT_MSG_REMOVED

// A structure's length as a dump takes it.
uint64_t dump_length(MQLONG length) { return length > 0 ? static_cast<uint64_t>(length) : 0; }

constexpr MQLONG kBrowseOptions =
    MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT | MQGMO_BROWSE_MSG_UNDER_CURSOR;

void get_after(MQAXP* parms, MQAXC* context, MQHCONN* hconn, MQHOBJ* hobj, MQMD** ppMsgDesc,
               MQGMO** ppGetMsgOpts, MQLONG* buffer_length, void** ppBuffer, MQLONG** ppDataLength,
               MQLONG* comp_code, MQLONG* reason) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  const HandlerLog log(*area);
  log.debug_line(" GET AFTER");
  if (ppMsgDesc == nullptr || *ppMsgDesc == nullptr) {
    log.line("  GetAfter: MQMD is NULL, exit...", AGENT_LOG_ERROR);
    return;
  }
  MQMD* md = *ppMsgDesc;
  if (isSupportedFormat(md->Format) == kFormatNotTraced) {
    if (log.kept(AGENT_LOG_DEBUG))
      log.join(AGENT_LOG_DEBUG,
               {"  GetAfter: Message format is '",
                std::string_view(md->Format, strnlen(md->Format, 8)), "'. Skip tracing."});
    return;
  }
  MQGMO* gmo = ppGetMsgOpts != nullptr ? *ppGetMsgOpts : nullptr;
  ObjHandleNode* node =
      hobj != nullptr ? getObjHandleNode(area->objectTable, *hobj, area->operationName) : nullptr;
  area->receivedTopic = nullptr;
  area->receivedSubscription = nullptr;
  if (node != nullptr && node->operationName[0] != '\0') {
    if (node->destTracingLevel != area->destTracingLevel) {
      area->destTracingLevel = node->destTracingLevel;
      area->operationNameSource = kNamedByObjectHandle;
    }
    area->receivedCopy = node->deliversCopies;
    area->receivedTopic = node->topicString;
    area->receivedSubscription = node->subscriptionName;
  } else {
    // A handle MQOPEN did not show us, such as a subscription's queue:
    // learn it from the queue the message came from, keeping what MQSUB
    // told of its subscription.
    const int32_t subscription = node != nullptr ? node->deliversCopies : 0;
    char topic[sizeof node->topicString] = {};
    char subscription_name[sizeof node->subscriptionName] = {};
    if (node != nullptr) {
      copy_text(topic, sizeof topic, node->topicString);
      copy_text(subscription_name, sizeof subscription_name, node->subscriptionName);
    }
    area->operationName[0] = '\0';
    if (gmo != nullptr) {
      copy_field_text(gmo->ResolvedQName, sizeof gmo->ResolvedQName, area->operationName);
    }
    area->destTracingLevel = getMsgDestTraceLevel(area, area->operationName);
    area->receivedCopy =
        subscription != 0 || is_streaming_queue(*area, area->operationName) ? 1 : 0;
    if (hobj != nullptr) {
      insertAnObjHandleNode(area->objectTable, *hobj, area->destTracingLevel, area->operationName,
                            MQOT_Q);
      if (ObjHandleNode* learned = getObjHandleNode(area->objectTable, *hobj, nullptr)) {
        learned->deliversCopies = area->receivedCopy;
        copy_text(learned->topicString, sizeof learned->topicString, topic);
        copy_text(learned->subscriptionName, sizeof learned->subscriptionName, subscription_name);
        area->receivedTopic = learned->topicString;
        area->receivedSubscription = learned->subscriptionName;
      }
    }
    area->operationNameSource = kNamedByObjectHandle;
  }
  const MQLONG data_length =
      ppDataLength != nullptr && *ppDataLength != nullptr ? **ppDataLength : 0;
  const MQLONG buffer = buffer_length != nullptr ? *buffer_length : 0;

  if (log.debug()) {
    log.debug_format("  GetAfter: OperationName = %s.", area->operationName);
    DumpParms(parms);
    DumpContext(log.agent(), context);
    log.debug_format("  MsgDesc       : %s", static_cast<const char*>(PointerText(ppMsgDesc)));
    DumpMQMD(log.agent(), md);
    DumpHex(log.agent(), md, dump_length(getMQMDLength(md)));
    log.debug_format("  GetMsgOpts    : %s", static_cast<const char*>(PointerText(ppGetMsgOpts)));
    DumpHex(log.agent(), gmo, dump_length(getMQGMOLength(gmo)));
    fprint_pint(log.agent(), "DataLength", ppDataLength);
    log.debug_format("  Buffer        : %s", static_cast<const char*>(PointerText(ppBuffer)));
    if (comp_code != nullptr && (*comp_code == MQCC_OK || *comp_code == MQCC_WARNING) &&
        ppBuffer != nullptr) {
      DumpHex(log.agent(), *ppBuffer, buffer_dump_length(std::min(data_length, buffer)));
    }
    fprint_int(log.agent(), "CompCode", comp_code);
    fprint_int(log.agent(), "Reason", reason);
    log.debug_line("  MQ GET AFTER->dumpProperties");
    dumpProperties(parms, hconn);
    log.separator();
  }
  if (area->destTracingLevel == TRACE_LEVEL_OFF) {
    log.line("  GetAfter: Target queue is excluded, skip tracing.");
    return;
  }
  // A browse leaves the message for its consumer, whose get is the
  // delivery: a span for each look of a queue monitor or dispatcher would
  // stand beside it in the trace (consumer functions are not called for
  // browsed messages either).
  if (gmo != nullptr && (gmo->Options & kBrowseOptions) != 0) {
    log.debug_line("  GetAfter: A browse, the message stays on the queue: no get span.");
    return;
  }
  GetAfterTraceFunction(md, gmo, parms, context, data_length, buffer, comp_code, reason, hconn);
}

void callback_before(MQAXP* parms, MQAXC* context, MQHCONN* hconn, MQMD** ppMsgDesc,
                     MQGMO** ppGetMsgOpts, void** ppBuffer, MQCBC** ppMQCBContext) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  const HandlerLog log(*area);
  log.debug_line("MQ Callback");
  log.debug_line(" Callback BEFORE");
  if (ppMsgDesc == nullptr || *ppMsgDesc == nullptr) {
    log.line("  CallbackBefore: MQMD is NULL, exit...", AGENT_LOG_ERROR);
    return;
  }
  MQCBC* cbc = ppMQCBContext != nullptr ? *ppMQCBContext : nullptr;
  if (cbc == nullptr) return;
  if (cbc->CallType != kMessageRemoved) {
    log.format(AGENT_LOG_DEBUG,
               "  CallbackBefore: Call type is %d, not MQCBCT_MSG_REMOVED. Skip tracing",
               cbc->CallType);
    return;
  }
  MQMD* md = *ppMsgDesc;
  if (isSupportedFormat(md->Format) == kFormatNotTraced) {
    if (log.kept(AGENT_LOG_DEBUG))
      log.join(AGENT_LOG_DEBUG,
               {"  CallbackBefore: Message format is '",
                std::string_view(md->Format, strnlen(md->Format, 8)), "'. Skip tracing."});
    return;
  }
  MQGMO* gmo = ppGetMsgOpts != nullptr ? *ppGetMsgOpts : nullptr;
  char queue[sizeof gmo->ResolvedQName + 1];
  const std::size_t queue_length =
      gmo != nullptr ? copy_field_text(gmo->ResolvedQName, sizeof gmo->ResolvedQName, queue) : 0;
  queue[queue_length] = '\0';
  if (std::strcmp(queue, area->operationName) != 0) {
    std::memcpy(area->operationName, queue, queue_length + 1);
    area->destTracingLevel = getMsgDestTraceLevel(area, area->operationName);
    area->operationNameSource = kNamedByCallback;
  }
  // Whether the message may be one of several copies: what the consumer's
  // handle is known for (opened on a streaming queue, a subscription's),
  // else what its queue's name says.
  const ObjHandleNode* node = getObjHandleNode(area->objectTable, cbc->Hobj, nullptr);
  area->receivedCopy = node != nullptr ? node->deliversCopies
                                       : (is_streaming_queue(*area, area->operationName) ? 1 : 0);
  area->receivedTopic = node != nullptr ? node->topicString : nullptr;
  area->receivedSubscription = node != nullptr ? node->subscriptionName : nullptr;

  if (log.debug()) {
    log.debug_format("  CallbackBefore: CallType = %d; OperationName = %s.", cbc->CallType,
                     area->operationName);
    DumpParms(parms);
    DumpContext(log.agent(), context);
    log.debug_format("  MsgDesc       : %s", static_cast<const char*>(PointerText(ppMsgDesc)));
    DumpMQMD(log.agent(), md);
    fprint_hex(log.agent(), "Hconn", hconn);
    log.debug_format("  ppMQCBContext: %s", static_cast<const char*>(PointerText(ppMQCBContext)));
    DumpHex(log.agent(), cbc, dump_length(getMQCBCLength(cbc)));
    log.debug_format("  ppMsgDesc: %s", static_cast<const char*>(PointerText(ppMsgDesc)));
    DumpHex(log.agent(), md, dump_length(getMQMDLength(md)));
    log.debug_format("  ppGetMsgOpts: %s", static_cast<const char*>(PointerText(ppGetMsgOpts)));
    DumpHex(log.agent(), gmo, dump_length(getMQGMOLength(gmo)));
    log.debug_format("  ppBuffer: %s; DataLength: %d.",
                     static_cast<const char*>(PointerText(ppBuffer)), cbc->DataLength);
    if (ppBuffer != nullptr) {
      DumpHex(log.agent(), *ppBuffer,
              buffer_dump_length(std::min(cbc->BufferLength, cbc->DataLength)));
    }
    log.debug_line("  MQ Callback Before->dumpProperties");
    dumpProperties(parms, hconn);
    log.separator();
  }
  if (area->destTracingLevel == TRACE_LEVEL_OFF) {
    log.line("  CallbackBefore: Target queue is excluded, skip tracing.");
    return;
  }
  // The consumer's own outcome is in the MQCBC; the span reports delivery.
  MQLONG comp_code = MQCC_OK;
  MQLONG reason = MQRC_NONE;
  GetAfterTraceFunction(md, gmo, parms, context, cbc->DataLength, cbc->BufferLength, &comp_code,
                        &reason, hconn);
}

}  // namespace

}  // namespace corvane

using corvane::kSeparatorLine;
using corvane::run_guarded;

extern "C" void GetBefore(PMQAXP pExitParms, PMQAXC, PMQHCONN, PMQHOBJ, PPMQMD, PPMQGMO, PMQLONG,
                          PPMQVOID, PPMQLONG, PMQLONG, PMQLONG) {
  run_guarded([&] {
    if (ExitUserArea* area = corvane::user_area_of(pExitParms)) area->getCallStart = getMicroTime();
    corvane::debug_banner(pExitParms, {"MQGET", " GET BEFORE", kSeparatorLine});
  });
}

extern "C" void GetAfter(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PMQHOBJ pHobj,
                         PPMQMD ppMsgDesc, PPMQGMO ppGetMsgOpts, PMQLONG pBufferLength,
                         PPMQVOID ppBuffer, PPMQLONG ppDataLength, PMQLONG pCompCode,
                         PMQLONG pReason) {
  run_guarded([&] {
    corvane::get_after(pExitParms, pExitContext, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts,
                       pBufferLength, ppBuffer, ppDataLength, pCompCode, pReason);
    // The call's start is this call's only.
    if (ExitUserArea* area = corvane::user_area_of(pExitParms)) area->getCallStart = 0;
  });
}

extern "C" void CallbackBefore(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn,
                               PPMQMD ppMsgDesc, PPMQGMO ppGetMsgOpts, PPMQVOID ppBuffer,
                               PPMQCBC ppMQCBContext) {
  run_guarded([&] {
    corvane::callback_before(pExitParms, pExitContext, pHconn, ppMsgDesc, ppGetMsgOpts, ppBuffer,
                             ppMQCBContext);
  });
}

extern "C" void CallbackAfter(PMQAXP pExitParms, PMQAXC, PMQHCONN, PPMQMD, PPMQGMO, PPMQVOID,
                              PPMQCBC ppMQCBContext) {
  run_guarded([&] {
    corvane::debug_banner(pExitParms, {" Callback AFTER", kSeparatorLine});
    // The consumer function has returned: its delivery's span goes now.
    const MQCBC* cbc = ppMQCBContext != nullptr ? *ppMQCBContext : nullptr;
    ExitUserArea* area = corvane::user_area_of(pExitParms);
    if (area != nullptr && cbc != nullptr && cbc->CallType == corvane::kMessageRemoved) {
      corvane::hand_over_delivery(*area, getMicroTime());
    }
  });
}

extern "C" void CbBefore(PMQAXP pExitParms, PMQAXC, PMQHCONN, PMQLONG, PPMQCBD, PMQHOBJ, PPMQMD,
                         PPMQGMO, PMQLONG, PMQLONG) {
  run_guarded([&] { corvane::debug_banner(pExitParms, {"MQ Cb", " CbBefore", kSeparatorLine}); });
}

extern "C" void CbAfter(PMQAXP pExitParms, PMQAXC, PMQHCONN, PMQLONG, PPMQCBD, PMQHOBJ, PPMQMD,
                        PPMQGMO, PMQLONG, PMQLONG) {
  run_guarded([&] { corvane::debug_banner(pExitParms, {" CbAfter", kSeparatorLine}); });
}
