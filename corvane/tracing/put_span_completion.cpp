#include "tracing/put_span_completion.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/glue.h"
#include "agent/ngx_dem_utl.h"
#include "exit/exit_user_area.h"
#include "mq/mq_constants.h"
#include "tracing/exposed_headers.h"
#include "tracing/put_span_start.h"
#include "tracing/span_report.h"
#include "tracing/span_tags.h"
#include "tracing/tag_document.h"
#include "tracing/tag_runs.h"
#include "util/blank_fields.h"
#include "util/bounded_format.h"
#include "util/clock.h"
#include "util/malloc_ptr.h"

namespace corvane {

namespace {

constexpr std::size_t kSpanNameSize = 272;

MQLONG value_or_zero(const MQLONG* value) { return value != nullptr ? *value : 0; }

// The exposed-header text of the put, or null when no names are configured.
MallocPtr<char> collect_headers(const ExitUserArea& area, MQAXP* parms, MQHCONN* hconn,
                                const MQPMO* pmo) {
  if (area.headersToExpose == nullptr || area.headersToExpose[0] == nullptr) return nullptr;
  MallocPtr<char> text(static_cast<char*>(std::calloc(1, kHeaderTextSize)));
  if (!text) return nullptr;
  const MQHMSG fallback = original_message_handle(pmo);
  for (char** name = area.headersToExpose; *name != nullptr; ++name) {
    dumpAMsgHeader(parms, hconn, *name, text.get(), fallback);
  }
  return text;
}

// What a put span's head says, all of it: the key of the head's run.
struct PutHeadNumbers {
  int32_t span_format;
  bool publication;
  MQLONG buffer_length;
  MQLONG comp_code;
  MQLONG reason;
  bool async_response;
  bool put1;
  bool correlated;
};
#define CORVANE_PUT_HEAD_TEXTS(X) X(destination) X(topic) X(qmgr_name) X(qmgr_host)
struct PutHead {
  CORVANE_RUN_INPUTS(PutHeadNumbers, CORVANE_PUT_HEAD_TEXTS)
};

// Written from the head's inputs alone, and the endpoint id made of its
// destination, manager and host (so not compared again).
void write_head(TagWriter& w, const PutHead& head, std::string_view endpoint_id) {
  const char* operation = head.numbers.publication ? "PUB" : "PUT";
  const char* kind = head.numbers.publication ? "topic" : "queue";
  w.structure("{");
  if (messaging_format(head.numbers.span_format)) {
    w.tag(tag_key<"messaging.system">, "ibmmq");
    w.tag(tag_key<"messaging.operation.name">, operation);
    // MQPUT1 opens, puts and closes in one call: its time is not an
    // MQPUT's, and a reader tells the two apart by this.
    if (head.numbers.put1) w.tag(tag_key<"messaging.ibmmq.call">, "MQPUT1");
    // Why a reply without context of its own is in its request's trace.
    if (head.numbers.correlated) {
      w.tag(tag_key<"messaging.ibmmq.context_source">, "correlation");
    }
    // A topic by the string MQ resolved it to, which its subscribers'
    // spans name too; the object or string the application opened beside.
    if (head.topic.empty()) {
      w.tag(tag_key<"messaging.destination.name">, head.destination);
    } else {
      w.tag(tag_key<"messaging.destination.name">, head.topic);
      if (head.topic != head.destination) {
        w.tag(tag_key<"messaging.ibmmq.topic.object">, head.destination);
      }
    }
    w.tag(tag_key<"messaging.ibmmq.destination.type">, kind);
    w.tag(tag_key<"messaging.ibmmq.qmgr.name">, head.qmgr_name);
    w.tag(tag_key<"messaging.ibmmq.qmgr.host">, head.qmgr_host);
    w.tag(number_key<"messaging.ibmmq.buffer_length">, head.numbers.buffer_length);
    w.tag(number_key<"messaging.ibmmq.completion_code">, head.numbers.comp_code);
    w.tag(number_key<"messaging.ibmmq.reason_code">, head.numbers.reason);
    if (head.numbers.async_response) w.tag(tag_key<"messaging.ibmmq.async_response">, "true");
    w.tag(tag_key<"messaging.ibmmq.exit.version">, kExitBuildIdentity);
    return;
  }
  w.structure("\"ibm-mq\":{");
  char manager[kEndpointIdSize];
  join_pieces(manager, sizeof manager, head.qmgr_name, '@', head.qmgr_host);
  w.tag(tag_key<"manager">, manager);
  w.tag(tag_key<"operation">, operation);
  if (head.numbers.put1) w.tag(tag_key<"call">, "MQPUT1");
  if (head.numbers.correlated) w.tag(tag_key<"context_source">, "correlation");
  w.tag(tag_key<"queue">, head.destination);
  if (!head.topic.empty()) w.tag(tag_key<"topic">, head.topic);
  w.tag(tag_key<"destination.kind">, kind);
  w.tag(tag_key<"id">, endpoint_id);
  if (head.numbers.async_response) w.tag(tag_key<"async_response">, "true");
  w.end_object("},");
  w.structure("\"sdk.custom.tags\": {");
  w.tag(tag_key<"message_bus_operation">, operation);
  w.tag(tag_key<"spanType">, "msgSent");
  w.tag(tag_key<"serviceName">, head.qmgr_name);
  w.tag(tag_key<"operationName">, head.destination);
  w.tag(number_key<"generalBufferLength">, head.numbers.buffer_length);
  w.tag(number_key<"generalCompCode">, head.numbers.comp_code);
  w.tag(number_key<"generalReasonCode">, head.numbers.reason);
  w.tag(tag_key<"userExitVersion">, kExitBuildIdentity);
}

// Whether the put has a span to report: the context its before-call
// cached, unless another exit of the chain stopped the put (no message
// left: nothing to report, and the context is not carried over).
bool has_span_to_report(ExitUserArea& area, const MQLONG* reason) {
  if (area.cacheEmpty == 1) {
    if (area.logLevel == 0) {
      mq_i_log(area.agent, AGENT_LOG_DEBUG,
               "   PutAfterTraceFunction internal trace context not available.");
    }
    return false;
  }
  if (reason != nullptr && *reason == MQRC_SUPPRESSED_BY_EXIT) {
    area.cacheEmpty = 1;
    if (area.logLevel == 0) {
      mq_i_log(area.agent, AGENT_LOG_DEBUG,
               "   PutAfterTraceFunction: The put was suppressed by an exit; no span.");
    }
    return false;
  }
  return true;
}

// What the put's span is named after: its destination (the queue manager
// when the put named none), its manager and host.
struct PutNames {
  char qmgr[sizeof(MQAXP::QMgrName) + 1];
  std::string_view manager;
  std::string_view destination;
  std::string_view host;
  bool publication;

  PutNames(const ExitUserArea& area, const MQAXP& parms)
      : manager(qmgr, copy_field_text(parms.QMgrName, sizeof parms.QMgrName, qmgr)),
        destination(area.operationName[0] != '\0' ? std::string_view(area.operationName) : manager),
        host(area.qmgrHost),
        publication(area.objectType == MQOT_TOPIC) {}
  PutNames(const PutNames&) = delete;
};

// The span's record from the context the before-call cached, which is
// taken now, whatever happens next.
void take_cached_context(ExitUserArea& area, SpanRequest& request) {
  request.kind = SPAN_KIND_PUT;
  request.startTime = area.cachedStartTime;
  request.endTime = getMicroTime();
  request.traceId = area.cachedTraceId;
  request.parentSpanId = area.cachedParentSpanId;
  request.spanId = area.cachedPutSpanId;
  request.sampled = area.cachedSampled;
  area.cacheEmpty = 1;
}

// Where the put's tags are written: the connection's kept document, one
// on the stack without it, or, when exposed headers make the tags longer,
// one on the heap.
class PutDocument {
 public:
  PutDocument(ExitUserArea& area, std::size_t header_length) {
    runs_ = header_length == 0 ? tag_runs_of(area) : nullptr;
    text_ = runs_ != nullptr ? runs_->put_document.text : stack_;
    if (header_length != 0) {
      heap_.reset(static_cast<char*>(std::malloc(header_length + kTagDocumentSize)));
      text_ = heap_.get();
    }
    if (text_ != nullptr) text_[0] = '\0';
  }
  char* text() const { return text_; }
  TagWriter writer() { return runs_ != nullptr ? runs_->put_document.begin() : TagWriter(text_); }

 private:
  char stack_[kTagDocumentSize];
  MallocPtr<char> heap_;
  TagRuns* runs_ = nullptr;
  char* text_ = nullptr;
};

void put_after_trace(MQMD* md, MQPMO* pmo, MQAXP* parms, MQAXC* context, MQLONG* buffer_length,
                     MQLONG* comp_code, MQLONG* reason, MQHCONN* hconn) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr || !has_span_to_report(*area, reason)) return;

  MallocPtr<char> headers = collect_headers(*area, parms, hconn, pmo);
  const std::size_t header_length = headers ? std::strlen(headers.get()) : 0;
  const PutNames names(*area, *parms);

  SpanRequest request{};
  char span_name[kSpanNameSize];
  join_pieces(span_name, sizeof span_name, names.publication ? "PUB" : "PUT", ' ',
              names.destination);
  request.name = span_name;
  take_cached_context(*area, request);

  PutDocument document(*area, header_length);
  char* doc = document.text();
  if (doc == nullptr) {
    mq_i_log(area->agent, AGENT_LOG_ERROR,
             "   PutAfterTraceFunction: Failed to malloc mqput_json.");
    return;
  }
  // The queue manager name ends at its first blank, in place (where its
  // copy ended).
  if (names.manager.size() < sizeof parms->QMgrName) parms->QMgrName[names.manager.size()] = '\0';

  char endpoint_id[kEndpointIdSize];
  join_pieces(endpoint_id, sizeof endpoint_id, names.destination, '-', names.manager, '-',
              names.host);
  request.endpointId = endpoint_id;

  const MQLONG cc = value_or_zero(comp_code);
  const MQLONG rc = value_or_zero(reason);
  PutHead head;
  head.numbers.span_format = area->spanFormat;
  head.numbers.publication = names.publication;
  head.destination = names.destination;
  head.topic = area->resolvedTopic;
  head.qmgr_name = names.manager;
  head.qmgr_host = names.host;
  head.numbers.buffer_length = value_or_zero(buffer_length);
  head.numbers.comp_code = cc;
  head.numbers.reason = rc;
  // An asynchronous put's completion code is the queue manager's first
  // answer, given before it has the message: what became of it the
  // application learns later, from MQSTAT. The span says so, so that a
  // reader does not take its success for the message's arrival.
  head.numbers.async_response =
      pmo != nullptr && (pmo->Options & MQPMO_ASYNC_RESPONSE) != 0 && cc != MQCC_FAILED;
  head.numbers.put1 = parms->Function == MQXF_PUT1;
  head.numbers.correlated = area->putCorrelated == 1;
  area->putCorrelated = 0;
  RunInputs inputs;
  head.add_to(inputs);
  TagWriter w = document.writer();
  write_head_run(*area, w, inputs, true, [&] { write_head(w, head, endpoint_id); });
  if (md != nullptr) write_descriptor_tags(*area, w, *md, true);
  if (pmo != nullptr) write_put_options_tags(*area, w, *pmo);
  write_context_tags(*area, w, context, true);
  // The writer's length, unless a tag was written past it.
  std::size_t doc_length = w.length();
  if (cc == MQCC_FAILED || cc == MQCC_UNKNOWN) {
    CatErrorTag(cc, rc, doc, area->spanFormat);
    doc_length = 0;
  }
  if (header_length != 0) {
    CatMQRFH2Headers(doc, headers.get(), area->spanFormat);
    doc_length = 0;
  }
  headers.reset();

  report_finished_span(*area, request, doc, doc_length,
                       {"   PutAfterTraceFunction: Failed to finish a put span.",
                        "   PutAfterTraceFunction: mqput_json =  ",
                        "   PutAfterTraceFunction: mq_i_alloc_span : ", "."});
}

}  // namespace

}  // namespace corvane

extern "C" void PutAfterTraceFunction(PMQMD md, PMQPMO pmo, PMQAXP parms, PMQAXC context,
                                      PMQLONG pBufferLength, PMQLONG pCompCode, PMQLONG pReason,
                                      PMQHCONN hconn) {
  if (parms == nullptr) return;
  corvane::put_after_trace(md, pmo, parms, context, pBufferLength, pCompCode, pReason, hconn);
}
