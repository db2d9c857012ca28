#include "tracing/put_span_start.h"

#include <cstring>
#include <string>
#include <string_view>

#include "agent/glue.h"
#include "exit/exit_user_area.h"
#include "exit/trace_levels.h"
#include "mq/mq_constants.h"
#include "tracing/agent_answer.h"
#include "tracing/message_properties.h"
#include "tracing/random_id.h"
#include "tracing/reply_correlation.h"
#include "tracing/span_report.h"
#include "tracing/trace_context.h"
#include "util/bounded_format.h"
#include "util/clock.h"
#include "util/malloc_ptr.h"
#include "util/token_list.h"

namespace corvane {

MQHMSG original_message_handle(const MQPMO* pmo) {
  constexpr MQLONG kHandlesVersion = 3;
  return pmo != nullptr && pmo->Version >= kHandlesVersion ? pmo->OriginalMsgHandle : MQHM_NONE;
}

namespace {

constexpr std::size_t kMeridoxIdSize = 32;
constexpr std::size_t kMeridoxLevelSize = 128;
constexpr std::size_t kRandomIdLength = 16;
struct AgentAnswer {
  AgentResult result;
  MallocPtr<char> response;
  explicit AgentAnswer(AgentResult r) : result(r), response(r.response) {}
  const char* text() const { return response ? response.get() : "(null)"; }
};

// A property read into a fixed buffer of Size bytes. MQ may report a length
// beyond the buffer while filling only the buffer: such a value counts as
// absent when the whole value matters (found still says where it was), and
// is otherwise cut to what arrived.
template <std::size_t Size>
struct PropertyText {
  char value[Size + 1] = {};
  MQLONG length = 0;
  MQLONG found = 0;

  void read(MQAXP* parms, MQHCONN* hconn, std::string_view name, MQLONG mode, MQHMSG original,
            bool whole_value = true) {
    length = query_property(parms, hconn, name, static_cast<MQLONG>(Size), value, mode, &found,
                            original);
    if (length < 0) length = 0;
    if (static_cast<std::size_t>(length) >= Size) {
      if (whole_value) {
        length = 0;
      } else {
        length = static_cast<MQLONG>(Size) - 1;
      }
    }
    value[length] = '\0';
  }
  bool present() const { return length > 0; }
};

using IncomingTraceparent = PropertyText<kIncomingTraceparentSize>;

// A traceparent that may be continued, without the blanks around it.
bool usable_traceparent(IncomingTraceparent& incoming) {
  if (!incoming.present()) return false;
  const std::string_view value = continuable_traceparent(
      std::string_view(incoming.value, static_cast<std::size_t>(incoming.length)));
  if (value.empty()) return false;
  std::memmove(incoming.value, value.data(), value.size());
  incoming.length = static_cast<MQLONG>(value.size());
  incoming.value[incoming.length] = '\0';
  return true;
}

// The application's tracestate goes with its traceparent: never does a
// message leave with the application's tracestate beside the exit's
// traceparent.
void delete_applications_tracestate(MQAXP* parms, MQHCONN* hconn, MQHMSG original) {
  char probe[1];
  MQLONG found = 0;
  QueryMsgProperty(parms, hconn, kTracestateProperty, sizeof probe, probe,
                   kQueryOriginalHandleFirst, &found, original);
  if (found == 1) DeleteMsgProperty(parms, hconn, kTracestateProperty, original);
}

// The context that the agent's answers wrote into the buffers.
PutContext put_context(const char* trace_id, const char* put_span_id, const char* parent_span_id,
                       const char* get_span_id, const char* sampled, const PutIdLengths& lengths,
                       int64_t start_time) {
  return {{trace_id, lengths.trace_id},
          {put_span_id, lengths.put_span_id},
          {parent_span_id, lengths.parent_span_id},
          {get_span_id, lengths.get_span_id},
          {sampled, lengths.sampled},
          start_time};
}

void start_new_trace(MQAXP* parms, MQHCONN* hconn, ExitUserArea* area, int32_t propagate) {
  char trace_id[kIdSize] = {}, put_span_id[kIdSize] = {}, parent_span_id[kIdSize] = {},
       get_span_id[kIdSize] = {}, sampled[kSampledSize] = {};
  const int64_t start_time = getMicroTime();
  PutIdLengths lengths;
  if (create_put_get_spans(area, 1, trace_id, put_span_id, parent_span_id, get_span_id, sampled,
                           lengths) != 0) {
    return;
  }
  char context[kExitSpanContextSize], traceparent[kOutgoingTraceparentSize],
      tracestate[kTracestateSize];
  propagate_put_context(
      parms, hconn, propagate, 1,
      put_context(trace_id, put_span_id, parent_span_id, get_span_id, sampled, lengths, start_time),
      context, traceparent, tracestate, 0, nullptr);
}

void continue_from_meridox(MQAXP* parms, MQHCONN* hconn, ExitUserArea* area, char level_flag) {
  // An id of 32 characters fits; only a longer one is left out.
  PropertyText<kMeridoxIdSize + 1> trace, span;
  trace.read(parms, hconn, kMeridoxTraceProperty, kQueryExitHandle, MQHM_NONE);
  span.read(parms, hconn, kMeridoxSpanProperty, kQueryExitHandle, MQHM_NONE);
  char trace_id[kIdSize] = {}, put_span_id[kIdSize] = {}, parent_span_id[kIdSize] = {},
       get_span_id[kIdSize] = {}, sampled[kSampledSize] = {level_flag, '\0'};
  copy_text(trace_id, sizeof trace_id, trace.value);
  copy_text(parent_span_id, sizeof parent_span_id, span.value);
  const int64_t start_time = getMicroTime();
  PutIdLengths lengths;
  if (create_put_get_spans(area, 0, trace_id, put_span_id, parent_span_id, get_span_id, sampled,
                           lengths) != 0) {
    return;
  }
  char context[kExitSpanContextSize], traceparent[kOutgoingTraceparentSize],
      tracestate[kTracestateSize];
  propagate_put_context(
      parms, hconn, area->destTracingLevel != TRACE_LEVEL_QUIET, 0,
      put_context(trace_id, put_span_id, parent_span_id, get_span_id, sampled, lengths, start_time),
      context, traceparent, tracestate, 0, nullptr);
}

void continue_from_traceparent(MQAXP* parms, MQHCONN* hconn, ExitUserArea* area,
                               IncomingTraceparent& incoming, int32_t trace_and_level,
                               MQHMSG original) {
  char trace_id[kIdSize] = {}, put_span_id[kIdSize] = {}, parent_span_id[kIdSize] = {},
       get_span_id[kIdSize] = {}, sampled[kSampledSize] = {}, flags[kSampledSize] = {};
  preparePutSpanParamsFromW3cContext(area, incoming.value, incoming.length, trace_id,
                                     parent_span_id, flags, sampled);
  const int64_t start_time = getMicroTime();
  PutIdLengths lengths;
  if (create_put_get_spans(area, 0, trace_id, put_span_id, parent_span_id, get_span_id, sampled,
                           lengths) != 0) {
    return;
  }
  // The incoming tracestate, read with 255 bytes of its buffer. A longer
  // value keeps the whole members that arrived: those before the last ','
  // among them, since the last one may be cut.
  constexpr MQLONG kStateRead = kTracestateSize - 1;
  char state[kTracestateSize] = {};
  MQLONG state_found = 0;
  MQLONG state_length = QueryMsgProperty(parms, hconn, kTracestateProperty, kStateRead, state,
                                         kQueryOriginalHandleFirst, &state_found, original);
  if (state_length > kStateRead) {
    state_length = static_cast<MQLONG>(whole_members_within(state, kStateRead, kStateRead - 1));
  }
  if (state_length < 0) state_length = 0;
  state[state_length] = '\0';
  // The application's own goes whenever it was there, also when none of
  // it could be kept.
  if (state_found == 1) DeleteMsgProperty(parms, hconn, kTracestateProperty, original);
  char context[kExitSpanContextSize], traceparent[kOutgoingTraceparentSize],
      tracestate[kTracestateSize];
  propagate_put_context(
      parms, hconn, area->destTracingLevel != TRACE_LEVEL_QUIET, trace_and_level,
      put_context(trace_id, put_span_id, parent_span_id, get_span_id, sampled, lengths, start_time),
      context, traceparent, tracestate, state_length, state);
}

// A reply that carries no context of its own continues the trace of the
// get it answers, as a child of that get's span, and says so.
// The get the put under way answers, if any: most connections have
// remembered none, and are done with one test.
const RememberedGet* get_answered(const ExitUserArea& area) {
  if (area.replyCorrelation == nullptr || area.putDescriptor == nullptr) return nullptr;
  return answered_get(area, *area.putDescriptor);
}

void continue_from_answered_get(MQAXP* parms, MQHCONN* hconn, ExitUserArea* area,
                                const RememberedGet* get) {
  char trace_id[kIdSize] = {}, put_span_id[kIdSize] = {}, parent_span_id[kIdSize] = {},
       get_span_id[kIdSize] = {}, sampled[kSampledSize] = {};
  copy_text(trace_id, sizeof trace_id, get->trace_id);
  copy_text(parent_span_id, sizeof parent_span_id, get->span_id);
  copy_text(sampled, sizeof sampled, get->sampled);
  const int64_t start_time = getMicroTime();
  PutIdLengths lengths;
  if (create_put_get_spans(area, 0, trace_id, put_span_id, parent_span_id, get_span_id, sampled,
                           lengths) != 0) {
    return;  // as for a new trace: the agent failed, and said so
  }
  area->putCorrelated = 1;
  if (area->logLevel == 0) {
    mq_i_logf(area->agent, AGENT_LOG_DEBUG,
              "   PutBeforeTraceFunction: The message answers a get by its CorrelId; its trace "
              "%s goes on under span %s.",
              trace_id, get->span_id);
  }
  char context[kExitSpanContextSize], traceparent[kOutgoingTraceparentSize],
      tracestate[kTracestateSize];
  propagate_put_context(
      parms, hconn, area->correlationEnabled, 1,
      put_context(trace_id, put_span_id, parent_span_id, get_span_id, sampled, lengths, start_time),
      context, traceparent, tracestate, 0, nullptr);
}

// A message that asks not to be traced (span format 1, "X_MERIDOX_L" 0 and
// no traceparent) still leaves with a non-sampled traceparent. Its ids are
// hex, as W3C requires: with any other letters the next tracer would take
// the traceparent for none and decide afresh whether to trace.
void suppress_without_traceparent(MQAXP* parms, MQHCONN* hconn) {
  char trace_half[kRandomIdLength + 1], parent[kRandomIdLength + 1];
  random_span_id(trace_half);
  random_span_id(parent);
  char traceparent[kOutgoingTraceparentSize];
  format_into(traceparent, sizeof traceparent, "00-0000000000000000%.16s-%.16s-00", trace_half,
              parent);
  SetStringPropertyForMsg(parms, hconn, kTraceparentProperty, traceparent);
}

// The same with a sampled incoming traceparent: its trace goes on with a
// new parent id, marked not sampled, in version 00 (a later version's
// fields after the flags are not carried on).
void suppress_with_traceparent(MQAXP* parms, MQHCONN* hconn, const IncomingTraceparent& incoming) {
  char parent[kRandomIdLength + 1];
  random_span_id(parent);
  char traceparent[kOutgoingTraceparentSize];
  format_into(traceparent, sizeof traceparent, "00-%.32s-%.16s-00", incoming.value + 3, parent);
  SetStringPropertyForMsg(parms, hconn, kTraceparentProperty, traceparent);
}

// The flags of a valid traceparent say sampled: they end in '1'.
bool sampled_flags(const IncomingTraceparent& incoming) { return incoming.value[54] == '1'; }

void put_before_trace(MQAXP* parms, MQHCONN* hconn, MQPMO** pmo) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  if (parms->Version < MQAXP_VERSION_2) {
    mq_i_logf(area->agent, AGENT_LOG_ERROR,
              "    PutBeforeTraceFunction: MQAXP Structure Version is %d, exit..", parms->Version);
    return;
  }
  if (!is_usable_handle(parms->ExitMsgHandle)) {
    mq_i_log(area->agent, AGENT_LOG_ERROR,
             "    PutBeforeTraceFunction: An ExitMsgHandle was expected and not received, exit..");
    return;
  }
  if (area->logLevel == 0) mq_i_log(area->agent, AGENT_LOG_DEBUG, "  PutBeforeTraceFunction");

  const MQHMSG original = original_message_handle(pmo != nullptr ? *pmo : nullptr);
  IncomingTraceparent incoming;
  incoming.read(parms, hconn, kTraceparentProperty, kQueryOriginalHandleFirst, original);
  // Only a traceparent valid by W3C is continued. Any other (too long to
  // read, malformed, of a version that may not be continued) starts a new
  // trace, and what the application set goes with it from its handle, so
  // that the message leaves with the new context alone.
  if (!usable_traceparent(incoming)) {
    incoming.length = 0;
    if (incoming.found == 1) {
      DeleteMsgProperty(parms, hconn, kTraceparentProperty, original);
      delete_applications_tracestate(parms, hconn, original);
    }
    incoming.found = 0;
  }
  auto delete_applications_traceparent = [&] {
    if (incoming.found == 1) DeleteMsgProperty(parms, hconn, kTraceparentProperty, original);
  };

  if (area->spanFormat != 1) {
    if (!incoming.present()) {
      if (const RememberedGet* get = get_answered(*area)) {
        return continue_from_answered_get(parms, hconn, area, get);
      }
      return start_new_trace(parms, hconn, area, area->correlationEnabled);
    }
    delete_applications_traceparent();
    return continue_from_traceparent(parms, hconn, area, incoming, 0, original);
  }

  if (!incoming.present()) {
    PropertyText<kMeridoxLevelSize> level;
    level.read(parms, hconn, kMeridoxLevelProperty, kQueryExitHandle, MQHM_NONE, false);
    if (!level.present()) {
      if (const RememberedGet* get = get_answered(*area)) {
        return continue_from_answered_get(parms, hconn, area, get);
      }
      return start_new_trace(parms, hconn, area, area->correlationEnabled);
    }
    if (level.value[0] == '1') return continue_from_meridox(parms, hconn, area, level.value[0]);
    if (level.value[0] == '0') return suppress_without_traceparent(parms, hconn);
    return;
  }

  delete_applications_traceparent();
  PropertyText<kMeridoxLevelSize> level;
  level.read(parms, hconn, kMeridoxLevelProperty, kQueryExitHandle, MQHM_NONE, false);
  if (level.present() && level.value[0] == '0') {
    if (sampled_flags(incoming)) suppress_with_traceparent(parms, hconn, incoming);
    return;
  }
  continue_from_traceparent(parms, hconn, area, incoming, 1, original);
}

}  // namespace

int32_t create_put_get_spans(ExitUserArea* area, int32_t new_trace, char* trace_id,
                             char* put_span_id, char* parent_span_id, char* get_span_id,
                             char* sampled, PutIdLengths& lengths) {
  SpanRequest request{};
  request.name = "PUT";
  if (new_trace == 0) {
    request.traceId = trace_id;
    request.parentSpanId = parent_span_id;
    request.sampled = sampled;
  }
  AgentAnswer put(mq_i_alloc_spanctx(area->agent, kTechnology, &request));
  if (put.result.status != 0) {
    mq_i_log(area->agent, AGENT_LOG_ERROR, "   createPutGetSpans: Failed to start a put span.");
    return 1;
  }
  {
    ResponseFields fields(put.response.get());
    if (!fields.complete()) {
      mq_i_log(area->agent, AGENT_LOG_ERROR,
               "   createPutGetSpans: Failed to split the response for creating the put span.");
      return -1;
    }
    std::string_view agent_trace_id = fields[0];
    if (new_trace != 0 && area->spanFormat == 1 && agent_trace_id.size() > 16) {
      agent_trace_id.remove_prefix(agent_trace_id.size() - 16);
    }
    lengths.trace_id = copy_view(trace_id, kIdSize, agent_trace_id);
    lengths.put_span_id = copy_view(put_span_id, kIdSize, fields[1]);
    lengths.parent_span_id = copy_view(parent_span_id, kIdSize, fields[2]);
    lengths.sampled = copy_view(sampled, kSampledSize, fields[3]);
    if (area->logLevel == 0) {
      mq_i_logf(area->agent, AGENT_LOG_DEBUG,
                "   mq_i_alloc_spanctx: [%d] %s; Started a put span, SpanId=%s, TraceId=%s, "
                "ParentSpanId=%s, Sampled=%s",
                put.result.status, put.text(), put_span_id, trace_id, parent_span_id, sampled);
    }
  }

  if (area->objectType == MQOT_TOPIC || area->destinationCopies != 0) {
    // A publication, or a put whose copies reach several queues or
    // subscribers, sets no span aside: every consumer reports its own.
    lengths.get_span_id = copy_view(get_span_id, kIdSize, {put_span_id, lengths.put_span_id});
    return 0;
  }

  request = SpanRequest{};
  request.name = "GET";
  request.traceId = trace_id;
  request.parentSpanId = put_span_id;
  request.sampled = sampled;
  AgentAnswer get(mq_i_alloc_spanctx(area->agent, kTechnology, &request));
  if (get.result.status != 0) {
    mq_i_log(area->agent, AGENT_LOG_ERROR, "   createPutGetSpans: Failed to start a get span.");
    return 2;
  }
  ResponseFields fields(get.response.get());
  if (!fields.complete()) {
    mq_i_log(area->agent, AGENT_LOG_ERROR,
             "  createPutGetSpans: Failed to split the response for creating the get span.");
    return -1;
  }
  lengths.get_span_id = copy_view(get_span_id, kIdSize, fields[1]);
  if (area->logLevel == 0) {
    mq_i_logf(area->agent, AGENT_LOG_DEBUG,
              "   mq_i_alloc_spanctx: [%d] %s; Started a get span, SpanId=%s, TraceId=%s, "
              "ParentSpanId=%s, Sampled=%s",
              get.result.status, get.text(), get_span_id, trace_id, put_span_id, sampled);
  }
  return 0;
}
}  // namespace corvane

using namespace corvane;

extern "C" int32_t createPutGetSpans(ExitUserArea* area, int32_t new_trace, char* trace_id,
                                     char* put_span_id, char* parent_span_id, char* get_span_id,
                                     char* sampled) {
  PutIdLengths lengths;
  return create_put_get_spans(area, new_trace, trace_id, put_span_id, parent_span_id, get_span_id,
                              sampled, lengths);
}

extern "C" void PutBeforeTraceFunction(PMQAXP parms, PMQHCONN hconn, PMQPMO* ppPutMsgOpts) {
  if (parms == nullptr || hconn == nullptr) return;
  put_before_trace(parms, hconn, ppPutMsgOpts);
}
