#include "tracing/get_span.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/glue.h"
#include "agent/ngx_dem_utl.h"
#include "diag/enum_names.h"
#include "diag/mq_code_names.h"
#include "exit/exit_user_area.h"
#include "mq/mq_constants.h"
#include "tracing/agent_answer.h"
#include "tracing/held_delivery.h"
#include "tracing/message_properties.h"
#include "tracing/random_id.h"
#include "tracing/reply_correlation.h"
#include "tracing/span_report.h"
#include "tracing/span_tags.h"
#include "tracing/tag_document.h"
#include "tracing/tag_runs.h"
#include "tracing/trace_context.h"
#include "util/blank_fields.h"
#include "util/bounded_format.h"
#include "util/clock.h"
#include "util/decimal_text.h"
#include "util/malloc_ptr.h"
#include "util/token_list.h"

namespace corvane {

MQHMSG application_message_handle(const MQGMO* gmo) {
  constexpr MQLONG kHandleVersion = 4;
  return gmo != nullptr && gmo->Version >= kHandleVersion ? gmo->MsgHandle : MQHM_NONE;
}

namespace {

constexpr std::size_t kContextSize = 128;
constexpr std::size_t kSpanNameSize = 64;
constexpr int kContextFields = 7;
constexpr std::size_t kComparedIdLength = 16;
constexpr std::size_t kTimeDigits = 16;  // the put's start, in the usual context

// The fields of a context, split in its own buffer.
class ContextFields {
 public:
  explicit ContextFields(char* context) {
    const std::size_t size = std::strlen(context);
    if (LongTrace::in_place(context, size, '-', fields_) ||
        ShortTrace::in_place(context, size, '-', fields_)) {
      count_ = kContextFields;
      usual_ = true;
    } else {
      count_ = split_in_place(context, '-', fields_, kContextFields);
    }
  }
  int count() const { return count_; }
  const char* operator[](int i) const { return fields_[i]; }
  // The usual shape: the ids after the trace's and the time are sixteen
  // characters each, none of them a NUL.
  bool usual() const { return usual_; }

 private:
  // The usual contexts, as the exit writes them: a trace id of 32 or 16
  // digits, ids of 16, a one-character decision and a time of 16.
  using LongTrace = FixedShapeSplit<104, 32, 49, 66, 68, 85, 102>;
  using ShortTrace = FixedShapeSplit<88, 16, 33, 50, 52, 69, 86>;
  char* fields_[kContextFields];
  int count_ = 0;
  bool usual_ = false;
};

// The put's start time in the context: the exit's own digits, read by
// from_chars; anything else as strtoll reads it (blanks, a sign, digits up
// to the first other character, the nearest value when out of range).
int64_t start_time_of(const char* field, std::size_t length) {
  std::int64_t value = 0;
  if (read_sixteen_digits(field, length, value)) return value;
  const char* end = field + length;
  const auto [stop, error] = std::from_chars(field, end, value);
  if (error == std::errc() && stop == end) return value;
  return std::strtoll(field, nullptr, 10);
}

// What kind of report: its feedback's name, an exception's reason code's
// name, else the number.
const char* report_kind(MQLONG feedback, char* buffer) {
  const char* name = strFeedback(feedback, buffer);
  if (name != buffer) return name;
  const char* reason = reason_code_name(feedback);
  return reason[0] != '\0' ? reason : buffer;
}

// What a get span's head says, all of it: the key of the head's run.
struct GetHeadNumbers {
  int32_t span_format;
  int32_t data_length;
  int32_t buffer_length;
  MQLONG comp_code;
  MQLONG reason;
  bool delivered_to_callback;
  bool redelivered;
  bool report;
  MQLONG report_feedback;
};
#define CORVANE_GET_HEAD_TEXTS(X) X(queue) X(subject) X(subscription) X(qmgr_name) X(qmgr_host)
struct GetHead {
  CORVANE_RUN_INPUTS(GetHeadNumbers, CORVANE_GET_HEAD_TEXTS)
};

// A message delivered to a consumer function says so: the messaging
// conventions make its span a "process" span, where MQGET's is "receive".
// Written from the head's inputs alone, and the endpoint id made of its
// destination, manager and host (so not compared again).
void write_head(TagWriter& w, const GetHead& head, std::string_view endpoint_id) {
  char report_name[kEnumNameBufferSize];
  const char* report =
      head.numbers.report ? report_kind(head.numbers.report_feedback, report_name) : nullptr;
  w.structure("{");
  if (messaging_format(head.numbers.span_format)) {
    w.tag(tag_key<"messaging.system">, "ibmmq");
    w.tag(tag_key<"messaging.operation.name">, "GET");
    if (head.numbers.delivered_to_callback) w.tag(tag_key<"messaging.operation.type">, "process");
    if (head.numbers.redelivered) w.tag(tag_key<"messaging.ibmmq.redelivered">, "true");
    if (report != nullptr) w.tag(tag_key<"messaging.ibmmq.report">, report);
    // A subscription's queue by its topic, as the publication names it;
    // the queue stays in the get options' resolved name.
    w.tag(tag_key<"messaging.destination.name">, head.subject.empty() ? head.queue : head.subject);
    if (!head.subscription.empty()) {
      w.tag(tag_key<"messaging.destination.subscription.name">, head.subscription);
    }
    w.tag(tag_key<"peer.service">, head.qmgr_name);
    w.tag(tag_key<"messaging.ibmmq.qmgr.name">, head.qmgr_name);
    w.tag(tag_key<"messaging.ibmmq.qmgr.host">, head.qmgr_host);
    w.tag(number_key<"messaging.ibmmq.buffer_data_length">, head.numbers.data_length);
    w.tag(number_key<"messaging.ibmmq.buffer_length">, head.numbers.buffer_length);
    w.tag(number_key<"messaging.ibmmq.completion_code">, head.numbers.comp_code);
    w.tag(number_key<"messaging.ibmmq.reason_code">, head.numbers.reason);
    w.tag(tag_key<"messaging.ibmmq.exit.version">, kExitBuildIdentity);
    return;
  }
  char manager[kEndpointIdSize];
  join_pieces(manager, sizeof manager, head.qmgr_name, '@', head.qmgr_host);
  w.structure("\"ibm-mq\":{");
  w.tag(tag_key<"manager">, manager);
  w.tag(tag_key<"operation">, "GET");
  w.tag(tag_key<"queue">, head.queue);
  if (!head.subject.empty()) w.tag(tag_key<"topic">, head.subject);
  if (!head.subscription.empty()) w.tag(tag_key<"subscription">, head.subscription);
  w.tag(tag_key<"destination.kind">, "queue");
  w.tag(tag_key<"id">, endpoint_id);
  if (head.numbers.delivered_to_callback) w.tag(tag_key<"delivery">, "callback");
  if (head.numbers.redelivered) w.tag(tag_key<"redelivered">, "true");
  if (report != nullptr) w.tag(tag_key<"report">, report);
  w.end_object("},");
  w.structure("\"sdk.custom.tags\":{");
  w.tag(tag_key<"message_bus_operation">, "GET");
  w.tag(tag_key<"spanType">, "msgReceived");
  w.tag(tag_key<"serviceName">, head.qmgr_name);
  w.tag(tag_key<"operationName">, head.queue);
  w.tag(number_key<"generalDataLength">, head.numbers.data_length);
  w.tag(number_key<"generalBufferLength">, head.numbers.buffer_length);
  w.tag(number_key<"generalCompCode">, head.numbers.comp_code);
  w.tag(number_key<"generalReasonCode">, head.numbers.reason);
  w.tag(tag_key<"userExitVersion">, kExitBuildIdentity);
}

constexpr std::string_view kManagedQueuePrefix = "SYSTEM.MANAGED.";
constexpr std::size_t kTopicSize = 256;

// What a get span is named after: the queue, except for a managed
// subscription's queue, whose generated name would give every subscriber
// its own span name: then the topic the message was published on (MQ's
// MQTopicString property), when the application's handle or the exit's
// has it. The queue's name stays in the tags either way.
bool is_managed_queue(std::string_view queue) { return queue.starts_with(kManagedQueuePrefix); }

std::string_view subject_of(MQAXP* parms, MQHCONN* hconn, MQGMO* gmo, std::string_view queue,
                            char (&topic)[kTopicSize + 1]) {
  if (!is_managed_queue(queue)) return queue;
  MQLONG found = 0;
  const MQLONG length =
      QueryMsgProperty(parms, hconn, "MQTopicString", kTopicSize, topic, kQueryOriginalHandleFirst,
                       &found, application_message_handle(gmo));
  if (length <= 0 || length > static_cast<MQLONG>(kTopicSize)) return queue;
  return std::string_view(topic, static_cast<std::size_t>(length));
}

// Where a get span belongs: the trace, the parent span, the span's own id
// (when the sender set one aside), sampled, and when it started.
struct GetSpanContext {
  const char* trace_id = nullptr;
  const char* parent_span_id = nullptr;
  const char* span_id = nullptr;
  const char* sampled = nullptr;
  int64_t start_time = 0;
};

// The get or delivery being traced, as GetAfterTraceFunction is given it.
struct GetCall {
  MQMD* md;
  MQGMO* gmo;
  MQAXP* parms;
  MQAXC* context;
  int32_t data_length;
  int32_t buffer_length;
  MQLONG* comp_code;
  MQLONG* reason;
  MQHCONN* hconn;
};

void report_get_span(const GetCall& call, const GetSpanContext& where);

// A message that comes again: backed out after an earlier get.
bool redelivered(const MQMD* md) { return md != nullptr && md->BackoutCount > 0; }

// A report (confirmation of arrival or delivery, expiry, exception, an
// application's positive or negative action) may carry the original's
// properties, and with them the id its sender set aside for the
// original's consumer.
bool is_report(const MQMD* md) { return md != nullptr && md->MsgType == MQMT_REPORT; }

// Whether the get took the message off the queue: a message too long for
// the buffer, without MQGMO_ACCEPT_TRUNCATED_MSG, stays there (2080).
bool removed_from_queue(const MQLONG* comp_code, const MQLONG* reason) {
  const MQLONG cc = comp_code != nullptr ? *comp_code : MQCC_OK;
  const MQLONG rc = reason != nullptr ? *reason : MQRC_NONE;
  return cc == MQCC_OK || (cc == MQCC_WARNING && rc != MQRC_TRUNCATED_MSG_FAILED);
}

// A message without the exit's context may carry a W3C traceparent put
// there by other instrumentation (an OpenTelemetry-instrumented producer,
// MQ's own propagation): its get span joins that trace, as a child of the
// producer's span, with a span id from the agent.
void join_foreign_trace(const GetCall& call, ExitUserArea* area) {
  char value[kIncomingTraceparentSize + 1] = {};
  MQLONG found = 0;
  const MQLONG length = QueryMsgProperty(call.parms, call.hconn, kTraceparentProperty,
                                         kIncomingTraceparentSize, value, kQueryOriginalHandleFirst,
                                         &found, application_message_handle(call.gmo));
  if (length <= 0 || length >= static_cast<MQLONG>(kIncomingTraceparentSize)) return;
  // Valid: version, trace id, parent id and flags sit at fixed places.
  const std::string_view valid =
      continuable_traceparent(std::string_view(value, static_cast<std::size_t>(length)));
  if (valid.empty()) return;
  const char* traceparent = valid.data();
  char trace_id[33] = {}, parent_span_id[17] = {};
  char sampled[2] = {w3c_flags_sampled(std::string_view(traceparent + 53, 2)) ? '1' : '0', '\0'};
  std::memcpy(trace_id, traceparent + 3, 32);
  std::memcpy(parent_span_id, traceparent + 36, 16);

  SpanRequest ask{};
  ask.name = "GET";
  ask.traceId = trace_id;
  ask.parentSpanId = parent_span_id;
  ask.sampled = sampled;
  const AgentResult answer = mq_i_alloc_spanctx(area->agent, kTechnology, &ask);
  const MallocPtr<char> response(answer.response);
  const ResponseFields fields(response.get());
  if (answer.status != 0 || !fields.complete()) {
    mq_i_log(area->agent, AGENT_LOG_ERROR,
             "   GetAfterTraceFunction: Failed to start a get span for a W3C trace context.");
    return;
  }
  char span_id[kIdSize], span_sampled[kSampledSize];
  copy_view(span_id, sizeof span_id, fields[1]);
  copy_view(span_sampled, sizeof span_sampled, fields[3]);
  if (area->logLevel == 0) {
    mq_i_logf(area->agent, AGENT_LOG_DEBUG,
              "   GetAfterTraceFunction: continuing W3C trace %s from span %s as span %s.",
              trace_id, parent_span_id, span_id);
  }
  GetSpanContext where;
  where.trace_id = trace_id;
  where.parent_span_id = parent_span_id;
  where.span_id = span_id;
  where.sampled = span_sampled;
  where.start_time = getMicroTime();  // no earlier moment is known
  report_get_span(call, where);
}

void get_after_trace(const GetCall& call) {
  MQAXP* parms = call.parms;
  if (parms->Version <= MQAXP_VERSION_1 || !is_usable_handle(parms->ExitMsgHandle)) return;
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  AgentHandle agent = area->agent;

  // A delivery's span is made in its holder's buffers, which it keeps while
  // the consumer function runs.
  HeldDelivery* holder =
      parms->Function == MQXF_CALLBACK ? delivery_holder(*area, area->heldDelivery) : nullptr;
  char own_value[kContextSize + 1] = {};
  static_assert(sizeof holder->context == sizeof own_value);
  char* value = holder != nullptr ? holder->context : own_value;
  MQLONG found = 0;
  const MQLONG length = query_property(parms, call.hconn, kExitContextProperty, kContextSize, value,
                                       kQueryExitHandle, &found, MQHM_NONE);
  if (length <= 0) {
    if (area->logLevel == 0) {
      mq_i_log(agent, AGENT_LOG_DEBUG, "   GetAfterTraceFunction: Internal trace context not set.");
    }
    join_foreign_trace(call, area);
    return;
  }
  // The handle stays in MQAXP.ExitMsgHandle: a queue manager that keeps what
  // an exit leaves there, rather than supplying it again at the next call,
  // would otherwise give this connection no handle for any later put or get.
  // A context that does not fit its buffer cannot be read whole: it is not
  // this exit's, or it was damaged on the way.
  if (static_cast<std::size_t>(length) >= kContextSize) {
    mq_i_log(agent, AGENT_LOG_ERROR,
             "   GetAfterTraceFunction: Failed to split the trace context token.");
    return;
  }
  value[length] = '\0';
  const ContextFields fields(value);
  if (fields.count() != kContextFields) {
    mq_i_logf(agent, AGENT_LOG_ERROR,
              "   GetAfterTraceFunction: Invalid trace context tokens, len: %d, call free",
              fields.count());
    return;
  }

  // The id the sender set aside is the first delivery's: a message that
  // comes again after a backout, or a get that left it on the queue, has a
  // span of its own, whose id the agent chooses. One span id, one span.
  const bool own_span_id = fields.usual()
                               ? std::memcmp(fields[1], fields[5], kComparedIdLength) != 0
                               : std::strncmp(fields[1], fields[5], kComparedIdLength) != 0;
  // A copy of a message that others get too (a subscription's queue, a
  // streaming queue) and a report made from it are no first delivery.
  const bool first_delivery = !redelivered(call.md) &&
                              removed_from_queue(call.comp_code, call.reason) &&
                              area->receivedCopy == 0 && !is_report(call.md);
  GetSpanContext where;
  where.trace_id = fields[0];
  where.parent_span_id = fields[1];
  where.span_id = own_span_id && first_delivery ? fields[5] : nullptr;
  where.sampled = fields[3];
  where.start_time =
      start_time_of(fields[4], fields.usual() ? kTimeDigits : std::strlen(fields[4]));
  report_get_span(call, where);
}

void report_get_span(const GetCall& call, const GetSpanContext& where) {
  MQMD* md = call.md;
  MQGMO* gmo = call.gmo;
  MQAXP* parms = call.parms;
  ExitUserArea* area = user_area_of(parms);
  char queue[sizeof gmo->ResolvedQName + 1] = {};
  std::size_t queue_length = 0;
  if (gmo != nullptr) {
    queue_length = copy_field_text(gmo->ResolvedQName, sizeof gmo->ResolvedQName, queue);
  }
  // A delivery's span is made where it is held, its record too.
  HeldDelivery* holder = parms->Function == MQXF_CALLBACK ? area->heldDelivery : nullptr;
  SpanRequest own_request;
  SpanRequest& request = holder != nullptr ? holder->request : own_request;
  request = SpanRequest{};
  char own_name[kSpanNameSize];
  static_assert(sizeof holder->name == sizeof own_name);
  char* span_name = holder != nullptr ? holder->name : own_name;
  char topic[kTopicSize + 1];
  const std::string_view queue_view(queue, queue_length);
  const std::string_view named = subject_of(parms, call.hconn, gmo, queue_view, topic);
  join_pieces(span_name, kSpanNameSize, "GET ", named);
  // Without the message's topic, a subscription's queue is still named by
  // the topic string its MQSUB resolved.
  // (subject_of gives the queue itself, not a copy, when it found no topic.)
  const bool found_none = named.data() == queue_view.data();
  const std::string_view subject = found_none && area->receivedTopic != nullptr &&
                                           area->receivedTopic[0] != '\0' &&
                                           is_managed_queue(queue_view)
                                       ? std::string_view(area->receivedTopic)
                                       : named;
  char qmgr_name[sizeof parms->QMgrName + 1];
  const std::size_t qmgr_length =
      copy_field_text(parms->QMgrName, sizeof parms->QMgrName, qmgr_name);
  request.name = span_name;
  request.kind = SPAN_KIND_GET;
  request.startTime = where.start_time;
  request.endTime = getMicroTime();
  request.traceId = where.trace_id;
  request.parentSpanId = where.parent_span_id;
  request.spanId = where.span_id;
  request.sampled = where.sampled;
  // A request may be answered: the reply's put continues this span's trace
  // under this span, whose id the exit then must know. A request is what
  // MQ calls one, or any message that names a queue for its reply.
  char own_span_id[17];
  const bool answerable =
      area->replyCorrelationEnabled != 0 && md != nullptr &&
      (md->MsgType == MQMT_REQUEST || (md->ReplyToQ[0] != ' ' && md->ReplyToQ[0] != '\0')) &&
      (call.comp_code == nullptr || *call.comp_code != MQCC_FAILED);
  if (answerable) {
    if (request.spanId == nullptr) {
      random_span_id(own_span_id);
      request.spanId = own_span_id;
    }
    remember_get(*area, *md, request.traceId != nullptr ? request.traceId : "", request.spanId,
                 request.sampled != nullptr ? std::string_view(request.sampled) : "");
  }
  // How long MQGET itself took goes beside the span, which covers the
  // message's time in MQ.
  if (parms->Function == MQXF_GET && area->getCallStart > 0 &&
      area->getCallStart <= request.endTime) {
    request.callStartTime = area->getCallStart;
  }
  const std::string_view queue_name(queue, queue_length), manager_name(qmgr_name, qmgr_length),
      host(area->qmgrHost);
  char own_endpoint_id[kEndpointIdSize];
  char* endpoint_id = holder != nullptr ? holder->endpoint_id : own_endpoint_id;
  join_pieces(endpoint_id, kEndpointIdSize, queue_name, '-', manager_name, '-', host);
  request.endpointId = endpoint_id;

  // The connection's kept document, or one on the stack without it:
  // nothing to allocate, nothing that can fail.
  char stack_document[kTagDocumentSize];
  TagRuns* runs = tag_runs_of(*area);
  char* doc = runs != nullptr ? runs->get_document.text : stack_document;
  if (runs != nullptr) keep_held_document(area->heldDelivery, doc);
  doc[0] = '\0';
  const MQLONG cc = call.comp_code != nullptr ? *call.comp_code : 0;
  const MQLONG rc = call.reason != nullptr ? *call.reason : 0;
  TagWriter w = runs != nullptr ? runs->get_document.begin() : TagWriter(doc);
  GetHead head;
  head.numbers.span_format = area->spanFormat;
  head.queue = queue_name;
  // Empty unless it differs: the run compares less for most gets.
  head.subject = subject.data() == queue_view.data() ? std::string_view() : subject;
  head.subscription = area->receivedSubscription != nullptr && area->receivedSubscription[0] != '\0'
                          ? std::string_view(area->receivedSubscription)
                          : std::string_view();
  head.qmgr_name = manager_name;
  head.qmgr_host = host;
  head.numbers.data_length = call.data_length;
  head.numbers.buffer_length = call.buffer_length;
  head.numbers.comp_code = cc;
  head.numbers.reason = rc;
  head.numbers.delivered_to_callback = parms->Function == MQXF_CALLBACK;
  head.numbers.redelivered = redelivered(md);
  head.numbers.report = is_report(md);
  head.numbers.report_feedback = head.numbers.report ? md->Feedback : 0;
  RunInputs inputs;
  head.add_to(inputs);
  write_head_run(*area, w, inputs, false, [&] { write_head(w, head, endpoint_id); });
  if (md != nullptr) write_descriptor_tags(*area, w, *md, false);
  if (gmo != nullptr) write_get_options_tags(*area, w, *gmo);
  write_context_tags(*area, w, call.context, false);
  // The writer's length, unless a tag was written past it.
  std::size_t doc_length = w.length();
  if (cc == MQCC_FAILED || cc == MQCC_UNKNOWN) {
    CatErrorTag(cc, rc, doc, area->spanFormat);
    doc_length = 0;
  }

  // A consumer function's delivery waits for the function's return.
  if (head.numbers.delivered_to_callback) {
    request.tags = doc;
    request.tagsLength = doc_length;
    if (hold_delivery(*area, request, runs != nullptr ? runs->get_document.text : nullptr)) return;
  }
  report_finished_span(*area, request, doc, doc_length,
                       {"   GetAfterTraceFunction: Failed to finish a get span.",
                        "   GetAfterTraceFunction: mqget_json = ",
                        "   GetAfterTraceFunction: mq_i_alloc_span : ", ""});
}

}  // namespace

}  // namespace corvane

extern "C" void GetAfterTraceFunction(PMQMD md, PMQGMO gmo, PMQAXP parms, PMQAXC context,
                                      int32_t data_length, int32_t buffer_length, PMQLONG pCompCode,
                                      PMQLONG pReason, PMQHCONN hconn) {
  if (parms == nullptr || hconn == nullptr) return;
  corvane::get_after_trace(
      {md, gmo, parms, context, data_length, buffer_length, pCompCode, pReason, hconn});
}
