// MQPUT and MQPUT1: the before-functions decide whether the message is
// traced and start its span; the after-functions finish it.
#include <charconv>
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
#include "tracing/message_filters.h"
#include "tracing/message_properties.h"
#include "tracing/put_span_completion.h"
#include "tracing/put_span_start.h"
#include "util/bounded_format.h"

namespace corvane {

namespace {

// An MQPUT's or MQPUT1's arguments as MQ passes them to the exit, for its
// dumps: the handle for MQPUT, the object descriptor for MQPUT1; the
// outcome only after the call.
struct PutCall {
  MQAXP* parms;
  MQAXC* context;
  MQHCONN* hconn;
  MQHOBJ* hobj;
  MQOD** ppObjDesc;
  MQMD** ppMsgDesc;
  MQPMO** ppPutMsgOpts;
  MQLONG* buffer_length;
  void** ppBuffer;
  MQLONG* comp_code;
  MQLONG* reason;
};

bool excluded_put(int32_t level) {
  return level == TRACE_LEVEL_OFF || level == TRACE_LEVEL_UNTRACED;
}

// An MQPUT1's destination, its level and whether it delivers copies, from
// its MQOD; -1 when it is a topic and puts to topics are not traced.
int32_t name_put1_destination(ExitUserArea& area, MQOD** ppObjDesc) {
  area.resolvedTopic[0] = '\0';  // known once MQ has put the message
  if (setOperationName(&area, ppObjDesc) < 0) return -1;
  area.destTracingLevel = getMsgDestTraceLevel(&area, area.operationName);
  const MQOD* od = ppObjDesc != nullptr ? *ppObjDesc : nullptr;
  area.destinationCopies = od != nullptr && delivers_copies(*od) ? 1 : 0;
  if (od != nullptr && is_distribution_list(*od)) name_distribution_list(area, *od);
  return 0;
}

void format_lines_before_conversion(const HandlerLog& log, const char* handler, const MQMD& md) {
  log.debug_format("  %s: Message format before MQBUFMH Call", handler);
  log.debug_format("    Encoding : %d", md.Encoding);
  log.debug_format("    CodedCharSetId : %d", md.CodedCharSetId);
  log.debug_format("    Format : '%.8s'", md.Format);
}

// The buffer and its length, common to the four dumps.
void dump_buffer(const HandlerLog& log, MQLONG* buffer_length, void** ppBuffer) {
  if (buffer_length == nullptr) return;
  log.debug_format("  BufferLength  : %d", *buffer_length);
  log.debug_format("  Buffer        : %s", static_cast<const char*>(PointerText(ppBuffer)));
  if (ppBuffer != nullptr) DumpHex(log.agent(), *ppBuffer, buffer_dump_length(*buffer_length));
}

// The properties under their title; the dump's end.
void dump_properties(const HandlerLog& log, MQAXP* parms, MQHCONN* hconn, const char* title) {
  log.debug_line(title);
  dumpProperties(parms, hconn);
  log.separator();
}

void dump_put(const HandlerLog& log, const ExitUserArea& area, const PutCall& c, bool before) {
  if (before) {
    log.debug_format(
        "  PutBefore: DestTracingLevel = %d; CorrelationEnabled = %d; Hobj = %d; OperationName = "
        "%s.",
        area.destTracingLevel, area.correlationEnabled, c.hobj != nullptr ? *c.hobj : 0,
        area.operationName);
  } else if (c.hobj != nullptr) {
    log.debug_format("  PutAfter: OperationName = %s; Hobj = %d. ", area.operationName, *c.hobj);
  }
  DumpParms(c.parms);
  DumpContext(log.agent(), c.context);
  if (before) {
    fprint_hex(log.agent(), "Hconn", c.hconn);
    fprint_hex(log.agent(), "Hobj", c.hobj);
  }
  MQMD* md = *c.ppMsgDesc;
  log.debug_format("  MsgDesc       : %s", static_cast<const char*>(PointerText(c.ppMsgDesc)));
  DumpMQMD(log.agent(), md);
  DumpHex(log.agent(), md, static_cast<uint64_t>(getMQMDLength(md)));
  MQPMO* pmo = c.ppPutMsgOpts != nullptr ? *c.ppPutMsgOpts : nullptr;
  log.debug_format("  PutMsgOpts    : %s", static_cast<const char*>(PointerText(c.ppPutMsgOpts)));
  DumpHex(log.agent(), pmo, static_cast<uint64_t>(getMQPMOLength(pmo)));
  if (!before) {
    fprint_int(log.agent(), "CompCode", c.comp_code);
    fprint_int(log.agent(), "Reason", c.reason);
  }
  dump_buffer(log, c.buffer_length, c.ppBuffer);
  dump_properties(log, c.parms, c.hconn,
                  before ? "  MQ PutBefore->dumpProperties" : "  MQ PutAfter->dumpProperties");
}

void put_before(MQAXP* parms, MQAXC* context, MQHCONN* hconn, MQHOBJ* hobj, MQMD** ppMsgDesc,
                MQPMO** ppPutMsgOpts, MQLONG* buffer_length, void** ppBuffer) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  const HandlerLog log(*area);
  log.debug_line("MQPUT");
  log.debug_line(" PUT BEFORE");
  if (ppMsgDesc == nullptr || *ppMsgDesc == nullptr) {
    log.line("  PutBefore: MQMD is NULL, exit...", AGENT_LOG_ERROR);
    return;
  }
  MQMD& md = **ppMsgDesc;
  const ObjHandleNode* node =
      hobj != nullptr ? getObjHandleNode(area->objectTable, *hobj, area->operationName) : nullptr;
  if (node != nullptr) area->objectType = node->objectType;
  area->destinationCopies = node != nullptr ? node->deliversCopies : 0;
  // Most destinations are queues: nothing to copy.
  if (node != nullptr && node->topicString[0] != '\0') {
    copy_text(area->resolvedTopic, sizeof area->resolvedTopic, node->topicString);
  } else {
    area->resolvedTopic[0] = '\0';
  }
  if (node != nullptr && node->objectType == MQOT_TOPIC && area->pubsubSupport != 1) {
    area->msgTraced = 0;
    log.line("  PutBefore: PubSub supported is turned off.  Skip tracing.");
    return;
  }
  const int32_t format_code = isSupportedFormat(md.Format);
  area->msgTraced = format_code != kFormatNotTraced ? 1 : 0;
  if (format_code == kFormatNotTraced) {
    if (log.kept(AGENT_LOG_DEBUG))
      log.join(AGENT_LOG_DEBUG, {"  PutBefore: Message format is '",
                                 std::string_view(md.Format, strnlen(md.Format, sizeof md.Format)),
                                 "'. Skip tracing."});
    return;
  }
  area->destTracingLevel = node != nullptr ? node->destTracingLevel : TRACE_LEVEL_NORMAL;
  area->correlationEnabled = isCorrelationEnabled(format_code, area->destTracingLevel);
  if (!excluded_put(area->destTracingLevel)) {
    if (log.debug()) format_lines_before_conversion(log, "PutBefore", md);
    ConvertBufferToMessageHandle(parms, hconn, &md, buffer_length != nullptr ? *buffer_length : 0,
                                 ppBuffer != nullptr ? *ppBuffer : nullptr);
  }
  if (log.debug()) {
    dump_put(log, *area,
             {parms, context, hconn, hobj, nullptr, ppMsgDesc, ppPutMsgOpts, buffer_length,
              ppBuffer, nullptr, nullptr},
             true);
  }
  if (excluded_put(area->destTracingLevel)) {
    log.line("  PutBefore: Message destination is excluded, skip tracing.");
    return;
  }
  // Its descriptor says whether it answers a get (reply_correlation.h).
  area->putCorrelated = 0;
  area->putDescriptor = &md;
  PutBeforeTraceFunction(parms, hconn, ppPutMsgOpts);
  area->putDescriptor = nullptr;
}

void put_after(MQAXP* parms, MQAXC* context, MQHCONN* hconn, MQHOBJ* hobj, MQMD** ppMsgDesc,
               MQPMO** ppPutMsgOpts, MQLONG* buffer_length, void** ppBuffer, MQLONG* comp_code,
               MQLONG* reason) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  const HandlerLog log(*area);
  log.debug_line(" PUT AFTER");
  if (ppMsgDesc == nullptr || *ppMsgDesc == nullptr) {
    log.line("  PutAfter: MQMD is NULL, exit...", AGENT_LOG_ERROR);
    return;
  }
  if (area->msgTraced != 1) {
    log.line("  PutAfter: This message is not traced");
    return;
  }
  if (log.debug()) {
    dump_put(log, *area,
             {parms, context, hconn, hobj, nullptr, ppMsgDesc, ppPutMsgOpts, buffer_length,
              ppBuffer, comp_code, reason},
             false);
  }
  if (excluded_put(area->destTracingLevel)) {
    if (!log.kept(AGENT_LOG_DEBUG)) return;
    char handle[16];
    const auto end = std::to_chars(handle, handle + sizeof handle, hobj != nullptr ? *hobj : 0).ptr;
    log.join(AGENT_LOG_DEBUG,
             {"  PutAfter: Target queue ", area->operationName, " accessed by object handle ",
              std::string_view(handle, static_cast<std::size_t>(end - handle)),
              " is excluded, skip tracing."});
    return;
  }
  PutAfterTraceFunction(*ppMsgDesc, ppPutMsgOpts != nullptr ? *ppPutMsgOpts : nullptr, parms,
                        context, buffer_length, comp_code, reason, hconn);
}

void dump_put1(const HandlerLog& log, const ExitUserArea& area, const PutCall& c, bool before) {
  MQOD* od = c.ppObjDesc != nullptr ? *c.ppObjDesc : nullptr;
  MQMD* md = *c.ppMsgDesc;
  MQPMO* pmo = c.ppPutMsgOpts != nullptr ? *c.ppPutMsgOpts : nullptr;
  if (before) {
    log.debug_format(
        "  Put1Before: DestTracingLevel = %d; ObjectType = %d; OperationName = %s; "
        "CorrelationEnabled = %d.",
        area.destTracingLevel, od != nullptr ? od->ObjectType : 0, area.operationName,
        area.correlationEnabled);
  } else {
    log.debug_format(
        "  Put1After: DestTracingLevel = %d; OperationName = %s; CorrelationEnabled = %d.",
        area.destTracingLevel, area.operationName, area.correlationEnabled);
  }
  DumpParms(c.parms);
  DumpContext(log.agent(), c.context);
  if (before) {
    fprint_hex(log.agent(), "Hconn", c.hconn);
    log.debug_format("  pObjDesc      : %s", static_cast<const char*>(PointerText(c.ppObjDesc)));
  } else {
    log.debug_format("  pObjDesc      : 0x%p", static_cast<void*>(od));
  }
  DumpHex(log.agent(), od, static_cast<uint64_t>(getMQODLength(od)));
  if (before) {
    log.debug_format("  MsgDesc       : %s", static_cast<const char*>(PointerText(c.ppMsgDesc)));
  } else {
    log.debug_format("  MsgDesc       : 0x%p", static_cast<void*>(md));
  }
  DumpMQMD(log.agent(), md);
  DumpHex(log.agent(), md, static_cast<uint64_t>(getMQMDLength(md)));
  if (before) {
    log.debug_format("  Put1MsgOpts    : %s",
                     static_cast<const char*>(PointerText(c.ppPutMsgOpts)));
  } else {
    log.debug_format("  Put1MsgOpts    : 0x%p", static_cast<void*>(pmo));
  }
  DumpHex(log.agent(), pmo, static_cast<uint64_t>(getMQPMOLength(pmo)));
  dump_buffer(log, c.buffer_length, c.ppBuffer);
  if (!before) {
    fprint_int(log.agent(), "CompCode", c.comp_code);
    fprint_int(log.agent(), "Reason", c.reason);
  }
  dump_properties(log, c.parms, c.hconn,
                  before ? "  MQ PUT1Before->dumpProperties" : "  MQ PUT1After->dumpProperties");
}

void put1_before(MQAXP* parms, MQAXC* context, MQHCONN* hconn, MQOD** ppObjDesc, MQMD** ppMsgDesc,
                 MQPMO** ppPut1MsgOpts, MQLONG* buffer_length, void** ppBuffer) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  MQOD* od = ppObjDesc != nullptr ? *ppObjDesc : nullptr;
  if (od != nullptr && od->Version >= kObjectStringVersion) {
    lend_topic_buffer(*area, od->ResObjectString);
  }
  const HandlerLog log(*area);
  log.debug_line("MQPUT1");
  log.debug_line(" PUT1 BEFORE");
  if (ppMsgDesc == nullptr || *ppMsgDesc == nullptr) {
    log.line("  Put1Before: MQMD is NULL, exit...", AGENT_LOG_ERROR);
    return;
  }
  MQMD& md = **ppMsgDesc;
  const int32_t format_code = isSupportedFormat(md.Format);
  area->msgTraced = format_code != kFormatNotTraced ? 1 : 0;
  if (format_code == kFormatNotTraced) {
    if (log.kept(AGENT_LOG_DEBUG))
      log.join(AGENT_LOG_DEBUG,
               {"  Put1Before: Message format is '",
                std::string_view(md.Format, strnlen(md.Format, 8)), "'. Skip tracing."});
    return;
  }
  if (name_put1_destination(*area, ppObjDesc) < 0) {
    log.line("  Put1Before: PubSub supported is turned off.  Skip tracing.");
    return;
  }
  area->operationNameSource = kNamedByPut1;
  area->correlationEnabled = isCorrelationEnabled(format_code, area->destTracingLevel);
  if (!excluded_put(area->destTracingLevel)) {
    if (log.debug()) format_lines_before_conversion(log, "Put1Before", md);
    ConvertBufferToMessageHandle(parms, hconn, &md, buffer_length != nullptr ? *buffer_length : 0,
                                 ppBuffer != nullptr ? *ppBuffer : nullptr);
  }
  if (log.debug()) {
    dump_put1(log, *area,
              {parms, context, hconn, nullptr, ppObjDesc, ppMsgDesc, ppPut1MsgOpts, buffer_length,
               ppBuffer, nullptr, nullptr},
              true);
  }
  if (excluded_put(area->destTracingLevel)) {
    log.line("  Put1Before: Message destination is excluded, skip tracing.");
    return;
  }
  // Its descriptor says whether it answers a get (reply_correlation.h).
  area->putCorrelated = 0;
  area->putDescriptor = &md;
  PutBeforeTraceFunction(parms, hconn, ppPut1MsgOpts);
  area->putDescriptor = nullptr;
}

void put1_after(MQAXP* parms, MQAXC* context, MQHCONN* hconn, MQOD** ppObjDesc, MQMD** ppMsgDesc,
                MQPMO** ppPut1MsgOpts, MQLONG* buffer_length, void** ppBuffer, MQLONG* comp_code,
                MQLONG* reason) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  // The topic string MQ resolved a publication's topic to, and the buffer
  // lent for it back first, whatever follows.
  MQOD* od = ppObjDesc != nullptr ? *ppObjDesc : nullptr;
  char topic[sizeof area->resolvedTopic] = {};
  if (od != nullptr && od->Version >= kObjectStringVersion) {
    take_topic_back(*area, od->ResObjectString, od, topic, sizeof topic);
  }
  const HandlerLog log(*area);
  log.debug_line(" PUT1 AFTER");
  if (ppMsgDesc == nullptr || *ppMsgDesc == nullptr) {
    log.line("  Put1After: MQMD is NULL, exit...", AGENT_LOG_ERROR);
    return;
  }
  if (area->msgTraced != 1) {
    log.line("  Put1After: This message is not traced");
    return;
  }
  // An object-handle call or a callback of the connection may have taken
  // over the destination since the before-call: take the MQPUT1's again.
  if (area->operationNameSource == kNamedByObjectHandle ||
      area->operationNameSource == kNamedByCallback) {
    const int32_t named = name_put1_destination(*area, ppObjDesc);
    area->operationNameSource = kNamedByPut1;
    if (named < 0) {
      log.line("  Put1After: PubSub supported is turned off.  Skip tracing.");
      return;
    }
  }
  if (log.debug()) {
    dump_put1(log, *area,
              {parms, context, hconn, nullptr, ppObjDesc, ppMsgDesc, ppPut1MsgOpts, buffer_length,
               ppBuffer, comp_code, reason},
              false);
  }
  if (excluded_put(area->destTracingLevel)) {
    log.line("  Put1After: Target queue is excluded, skip tracing.");
    return;
  }
  // ResolvedType is in an MQOD of Version 4 on, as ResObjectString is.
  if (od != nullptr && (od->ObjectType == MQOT_TOPIC ||
                        (od->Version >= kObjectStringVersion && od->ResolvedType == MQOT_TOPIC))) {
    copy_text(area->resolvedTopic, sizeof area->resolvedTopic, topic);
  }
  PutAfterTraceFunction(*ppMsgDesc, ppPut1MsgOpts != nullptr ? *ppPut1MsgOpts : nullptr, parms,
                        context, buffer_length, comp_code, reason, hconn);
}

}  // namespace

}  // namespace corvane

using corvane::run_guarded;

extern "C" void PutBefore(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PMQHOBJ pHobj,
                          PPMQMD ppMsgDesc, PPMQPMO ppPutMsgOpts, PMQLONG pBufferLength,
                          PPMQVOID ppBuffer, PMQLONG, PMQLONG) {
  run_guarded([&] {
    corvane::put_before(pExitParms, pExitContext, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts,
                        pBufferLength, ppBuffer);
  });
}

extern "C" void PutAfter(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PMQHOBJ pHobj,
                         PPMQMD ppMsgDesc, PPMQPMO ppPutMsgOpts, PMQLONG pBufferLength,
                         PPMQVOID ppBuffer, PMQLONG pCompCode, PMQLONG pReason) {
  run_guarded([&] {
    corvane::put_after(pExitParms, pExitContext, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts,
                       pBufferLength, ppBuffer, pCompCode, pReason);
  });
}

extern "C" void Put1Before(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn,
                           PPMQOD ppObjDesc, PPMQMD ppMsgDesc, PPMQPMO ppPut1MsgOpts,
                           PMQLONG pBufferLength, PPMQVOID ppBuffer, PMQLONG, PMQLONG) {
  run_guarded([&] {
    corvane::put1_before(pExitParms, pExitContext, pHconn, ppObjDesc, ppMsgDesc, ppPut1MsgOpts,
                         pBufferLength, ppBuffer);
  });
}

extern "C" void Put1After(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PPMQOD ppObjDesc,
                          PPMQMD ppMsgDesc, PPMQPMO ppPut1MsgOpts, PMQLONG pBufferLength,
                          PPMQVOID ppBuffer, PMQLONG pCompCode, PMQLONG pReason) {
  run_guarded([&] {
    corvane::put1_after(pExitParms, pExitContext, pHconn, ppObjDesc, ppMsgDesc, ppPut1MsgOpts,
                        pBufferLength, ppBuffer, pCompCode, pReason);
  });
}
