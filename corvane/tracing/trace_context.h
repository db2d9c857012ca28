// The trace context a put carries in its message: the exit's own seven-field
// "dunrik.spanctx", the W3C "traceparent"/"tracestate" pair, and the
// "X_MERIDOX_S"/"X_MERIDOX_T"/"X_MERIDOX_L" properties; and the copy of it
// that a put's before-call leaves for its after-call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mq/mq_structs.h"

struct ExitUserArea;

inline constexpr std::size_t kIdSize = 48;  // trace and span ids
inline constexpr std::size_t kSampledSize = 8;
inline constexpr std::size_t kExitSpanContextSize = 192;
inline constexpr std::size_t kIncomingTraceparentSize = 128;
inline constexpr std::size_t kOutgoingTraceparentSize = 80;
inline constexpr std::size_t kTracestateSize = 256;

inline constexpr char kExitContextProperty[] = "dunrik.spanctx";
inline constexpr char kTraceparentProperty[] = "traceparent";
inline constexpr char kTracestateProperty[] = "tracestate";
inline constexpr char kMeridoxSpanProperty[] = "X_MERIDOX_S";
inline constexpr char kMeridoxTraceProperty[] = "X_MERIDOX_T";
inline constexpr char kMeridoxLevelProperty[] = "X_MERIDOX_L";

extern "C" {

// Fills the cached context of the record, each text cut to its buffer, and
// marks it present.
int cacheExitTraceContext(ExitUserArea* area, const char* trace_id, const char* put_span_id,
                          const char* parent_span_id, const char* get_span_id, const char* sampled,
                          int64_t start_time);

// Writes trace-put-parent-sampled-start-get-sampled into out (192 bytes).
int prepareExitSpanCtx(const char* trace_id, const char* put_span_id, const char* parent_span_id,
                       const char* get_span_id, const char* sampled, int64_t start_time, char* out);

// Builds the outgoing traceparent (80 bytes) and tracestate (256 bytes).
// The exit's "in" member leads the tracestate, followed by the other members
// of the incoming one (incoming_length bytes of incoming, which is at most
// 255); an older "in" member is dropped, and trailing members that would not
// fit are left out whole.
void generateW3CTraceCtx(const char* trace_id, const char* span_id, char* traceparent,
                         int32_t incoming_length, char* incoming, char* tracestate);

// Parses an incoming traceparent (length below its 128-byte buffer, at
// least four '-'-separated fields) into trace id, parent span id, flags
// and sampled.
void preparePutSpanParamsFromW3cContext(ExitUserArea* area, char* traceparent, int32_t length,
                                        char* trace_id, char* parent_span_id, char* flags,
                                        char* sampled);

// Caches the context and writes every outgoing property of one put on the
// exit message handle, which the caller has found usable.
void setPropagationInfo(PMQAXP parms, PMQHCONN hconn, int32_t propagate, int32_t trace_and_level,
                        const char* trace_id, const char* put_span_id, const char* parent_span_id,
                        const char* get_span_id, const char* sampled, int64_t start_time,
                        char* exit_span_context, char* traceparent, char* tracestate,
                        int32_t incoming_length, char* incoming);

}  // extern "C"

namespace corvane {

// A put's context as views of its texts, each one's length found once,
// for the cached copy, the exit's context and the W3C pair.
struct PutContext {
  std::string_view trace_id, put_span_id, parent_span_id, get_span_id, sampled;
  int64_t start_time = 0;
};

// setPropagationInfo for a context whose texts' lengths are known; each
// text ends in a NUL.
void propagate_put_context(MQAXP* parms, MQHCONN* hconn, int32_t propagate, int32_t trace_and_level,
                           const PutContext& context, char* exit_span_context, char* traceparent,
                           char* tracestate, int32_t incoming_length, char* incoming);

// The length of the longest leading run of whole list members (separated
// by ',') of text[0, length) that is at most limit characters.
std::size_t whole_members_within(const char* text, std::size_t length, std::size_t limit);

// A traceparent that may be continued, by the W3C processing model
// (Level 1): a version of two lowercase hex digits other than "ff"; a
// 32-digit trace id and a 16-digit parent id, lowercase hex and not all
// zeros; flags of two lowercase hex digits; for version 00 nothing after
// them, for a later version nothing or a '-' and whatever follows. Blanks
// and tabs around the value are allowed, as around an HTTP header's: the
// result is the value without them; empty when it is not valid.
std::string_view continuable_traceparent(std::string_view value);

// Whether W3C trace flags say "sampled": a bit field of two hex digits
// whose lowest bit is the sampled flag (other bits, such as Level 2's
// random flag, say nothing about it). Flags that are not two hex digits
// are read as sampled.
bool w3c_flags_sampled(std::string_view flags);

}  // namespace corvane
