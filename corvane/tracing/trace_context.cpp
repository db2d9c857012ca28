#include "tracing/trace_context.h"

#include <cstring>
#include <string>

#include "agent/glue.h"
#include "exit/exit_user_area.h"
#include "tracing/message_properties.h"
#include "util/bounded_format.h"
#include "util/decimal_text.h"
#include "util/token_list.h"

namespace corvane {

std::size_t whole_members_within(const char* text, std::size_t length, std::size_t limit) {
  if (length <= limit) return length;
  // Cut at the last separator that keeps the text within the limit.
  for (std::size_t i = limit + 1; i-- > 0;) {
    if (i < length && text[i] == ',') return i;
  }
  return 0;
}

namespace {

bool lowercase_hex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool nonzero_id(std::string_view id) {
  return lowercase_hex(id) && id.find_first_not_of('0') != std::string_view::npos;
}

// The W3C fields of a value without blanks around it.
bool valid_traceparent_trimmed(std::string_view value) {
  // version "-" trace-id "-" parent-id "-" flags: 2 + 1 + 32 + 1 + 16 + 1 + 2.
  constexpr std::size_t kLength = 55;
  if (value.size() < kLength || value[2] != '-' || value[35] != '-' || value[52] != '-') {
    return false;
  }
  const std::string_view version = value.substr(0, 2);
  if (!lowercase_hex(version) || version == "ff") return false;
  if (!nonzero_id(value.substr(3, 32)) || !nonzero_id(value.substr(36, 16)) ||
      !lowercase_hex(value.substr(53, 2))) {
    return false;
  }
  if (version == "00") return value.size() == kLength;
  return value.size() == kLength || value[kLength] == '-';
}

}  // namespace

std::string_view continuable_traceparent(std::string_view value) {
  constexpr std::string_view kBlanks = " \t";
  const auto first = value.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  value = value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
  return valid_traceparent_trimmed(value) ? value : std::string_view{};
}

bool w3c_flags_sampled(std::string_view flags) {
  auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  if (flags.size() != 2 || !hex(flags[0]) || !hex(flags[1])) return true;
  const char low = flags[1];
  const int value = low <= '9' ? low - '0' : (low | 0x20) - 'a' + 10;
  return (value & 1) != 0;
}

namespace {

// Position of the first member whose key is "in": at the start or right
// after a ','.
const char* find_in_member(const char* value) {
  if (std::strncmp(value, "in=", 3) == 0) return value;
  for (const char* c = std::strchr(value, ','); c != nullptr; c = std::strchr(c + 1, ',')) {
    if (std::strncmp(c + 1, "in=", 3) == 0) return c + 1;
  }
  return nullptr;
}

// The other members of an incoming tracestate, without an "in" member.
std::string other_members(const char* incoming) {
  const char* in = find_in_member(incoming);
  if (in == nullptr) return incoming;
  std::string others;
  // The separator before "in" goes, the members around it stay, empty
  // ones included.
  const bool members_before = in != incoming;
  if (members_before) others.assign(incoming, static_cast<std::size_t>(in - incoming - 1));
  if (const char* after = std::strchr(in, ',')) {
    if (members_before) others += ',';
    others += after + 1;
  }
  return others;
}

std::string_view view_of(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

std::size_t cache_context(ExitUserArea& area, const PutContext& context) {
  copy_view(area.cachedTraceId, sizeof area.cachedTraceId, context.trace_id);
  copy_view(area.cachedPutSpanId, sizeof area.cachedPutSpanId, context.put_span_id);
  copy_view(area.cachedParentSpanId, sizeof area.cachedParentSpanId, context.parent_span_id);
  copy_view(area.cachedGetSpanId, sizeof area.cachedGetSpanId, context.get_span_id);
  const auto written = copy_view(area.cachedSampled, sizeof area.cachedSampled, context.sampled);
  area.cachedStartTime = context.start_time;
  area.cacheEmpty = 0;
  return written;
}

// The usual context, in fixed-size moves: ids of 32 or 16 and 16 digits,
// a one-character decision and a time of sixteen digits (104 characters).
bool write_usual_exit_context(const PutContext& context, char* out, std::size_t& length) {
  const std::size_t trace = context.trace_id.size();
  if ((trace != 32 && trace != 16) || context.put_span_id.size() != 16 ||
      context.parent_span_id.size() != 16 || context.get_span_id.size() != 16 ||
      context.sampled.size() != 1) {
    return false;
  }
  char start[kDecimalSize];
  if (write_decimal(context.start_time, start) != 16) return false;
  const char sampled = context.sampled[0];
  char* at = out;
  const auto id = [&](std::string_view digits, char then) {
    std::memcpy(at, digits.data(), 16);
    at[16] = then;
    at += 17;
  };
  if (trace == 32) {
    std::memcpy(at, context.trace_id.data(), 16);
    at += 16;
  }
  id(context.trace_id.substr(trace - 16), '-');
  id(context.put_span_id, '-');
  id(context.parent_span_id, '-');
  at[0] = sampled;
  at[1] = '-';
  at += 2;
  id(std::string_view(start, 16), '-');
  id(context.get_span_id, '-');
  at[0] = sampled;
  at[1] = '\0';
  length = static_cast<std::size_t>(at + 1 - out);
  return true;
}

std::size_t write_exit_context(const PutContext& context, char* out) {
  if (std::size_t length = 0; write_usual_exit_context(context, out, length)) return length;
  char start[kDecimalSize];
  const std::size_t digits = write_decimal(context.start_time, start);
  return join_pieces(out, kExitSpanContextSize, context.trace_id, '-', context.put_span_id, '-',
                     context.parent_span_id, '-', context.sampled, '-',
                     std::string_view(start, digits), '-', context.get_span_id, '-',
                     context.sampled);
}

// The lengths of the W3C pair written.
struct W3cLengths {
  std::size_t traceparent = 0;
  std::size_t tracestate = 0;
};

W3cLengths write_w3c_context(std::string_view trace_id, std::string_view span_id, char* traceparent,
                             int32_t incoming_length, char* incoming, char* tracestate) {
  constexpr std::string_view kZeros = "0000000000000000";
  W3cLengths lengths;
  if (trace_id.size() == 16) {
    lengths.traceparent = join_pieces(traceparent, kOutgoingTraceparentSize, "00-", kZeros,
                                      trace_id, '-', span_id, "-01");
  } else {
    lengths.traceparent = join_pieces(traceparent, kOutgoingTraceparentSize, "00-",
                                      trace_id.substr(0, kIdSize - 1), '-', span_id, "-01");
  }

  if (incoming_length <= 0 || incoming == nullptr) {
    lengths.tracestate = join_pieces(tracestate, kTracestateSize, "in=", trace_id, ';', span_id);
    return lengths;
  }
  std::string value = "in=";
  value.append(trace_id).append(";").append(span_id);
  {
    const auto length = static_cast<std::size_t>(incoming_length) < kTracestateSize - 1
                            ? static_cast<std::size_t>(incoming_length)
                            : kTracestateSize - 1;
    incoming[length] = '\0';
    const std::string others = other_members(incoming);
    if (!others.empty()) {
      const std::size_t room = kTracestateSize - 1 - value.size() - 1;
      const std::size_t kept = whole_members_within(others.c_str(), others.size(), room);
      if (kept > 0) value += "," + others.substr(0, kept);
    }
  }
  lengths.tracestate = copy_view(tracestate, kTracestateSize, value);
  return lengths;
}

}  // namespace

void propagate_put_context(MQAXP* parms, MQHCONN* hconn, int32_t propagate, int32_t trace_and_level,
                           const PutContext& context, char* exit_span_context, char* traceparent,
                           char* tracestate, int32_t incoming_length, char* incoming) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  cache_context(*area, context);
  const W3cLengths w3c = write_w3c_context(context.trace_id, context.get_span_id, traceparent,
                                           incoming_length, incoming, tracestate);
  const std::size_t exit_length = write_exit_context(context, exit_span_context);

  set_string_property(parms, hconn, kExitContextProperty,
                      std::string_view(exit_span_context, exit_length));
  if (propagate == 0) return;
  set_string_property(parms, hconn, kTraceparentProperty,
                      std::string_view(traceparent, w3c.traceparent));
  set_string_property(parms, hconn, kTracestateProperty,
                      std::string_view(tracestate, w3c.tracestate));
  if (area->spanFormat != 1) return;
  set_string_property(parms, hconn, kMeridoxSpanProperty, context.get_span_id);
  if (trace_and_level == 0) return;
  const std::string_view trace = context.trace_id;
  set_string_property(parms, hconn, kMeridoxTraceProperty,
                      trace.size() > 16 ? trace.substr(trace.size() - 16) : trace);
  set_string_property(parms, hconn, kMeridoxLevelProperty, "1");
}
}  // namespace corvane

using namespace corvane;

extern "C" int cacheExitTraceContext(ExitUserArea* area, const char* trace_id,
                                     const char* put_span_id, const char* parent_span_id,
                                     const char* get_span_id, const char* sampled,
                                     int64_t start_time) {
  if (area == nullptr) return 0;
  return static_cast<int>(
      cache_context(*area, {view_of(trace_id), view_of(put_span_id), view_of(parent_span_id),
                            view_of(get_span_id), view_of(sampled), start_time}));
}

extern "C" int prepareExitSpanCtx(const char* trace_id, const char* put_span_id,
                                  const char* parent_span_id, const char* get_span_id,
                                  const char* sampled, int64_t start_time, char* out) {
  return static_cast<int>(write_exit_context(
      {trace_id, put_span_id, parent_span_id, get_span_id, sampled, start_time}, out));
}

extern "C" void generateW3CTraceCtx(const char* trace_id, const char* span_id, char* traceparent,
                                    int32_t incoming_length, char* incoming, char* tracestate) {
  write_w3c_context(trace_id, span_id, traceparent, incoming_length, incoming, tracestate);
}

extern "C" void preparePutSpanParamsFromW3cContext(ExitUserArea* area, char* traceparent,
                                                   int32_t length, char* trace_id,
                                                   char* parent_span_id, char* flags,
                                                   char* sampled) {
  if (traceparent == nullptr || length < 0 ||
      static_cast<std::size_t>(length) >= kIncomingTraceparentSize) {
    return;
  }
  traceparent[length] = '\0';
  // Split in a copy on the stack: the caller's traceparent stays whole.
  char copy[kIncomingTraceparentSize];
  std::memcpy(copy, traceparent, static_cast<std::size_t>(length) + 1);
  constexpr int kFields = 4;
  char* fields[kFields] = {};
  if (split_in_place(copy, '-', fields, kFields) < kFields) {
    if (area != nullptr) {
      mq_i_log(area->agent, AGENT_LOG_ERROR, "  Spliting w3c trace parent failed");
    }
    return;
  }
  copy_text(trace_id, kIdSize, fields[1]);
  copy_text(parent_span_id, kIdSize, fields[2]);
  copy_text(flags, kSampledSize, fields[3]);
  // The native format continues a trace as sampled whatever its flags.
  const bool not_sampled = area != nullptr && area->spanFormat != 1 && !w3c_flags_sampled(flags);
  copy_text(sampled, kSampledSize, not_sampled ? "0" : "1");
}

extern "C" void setPropagationInfo(PMQAXP parms, PMQHCONN hconn, int32_t propagate,
                                   int32_t trace_and_level, const char* trace_id,
                                   const char* put_span_id, const char* parent_span_id,
                                   const char* get_span_id, const char* sampled, int64_t start_time,
                                   char* exit_span_context, char* traceparent, char* tracestate,
                                   int32_t incoming_length, char* incoming) {
  propagate_put_context(parms, hconn, propagate, trace_and_level,
                        {view_of(trace_id), view_of(put_span_id), view_of(parent_span_id),
                         view_of(get_span_id), view_of(sampled), start_time},
                        exit_span_context, traceparent, tracestate, incoming_length, incoming);
}
