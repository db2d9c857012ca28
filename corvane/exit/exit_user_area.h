// The state the exit keeps for one MQ connection. EntryPoint creates it and
// stores its address in the first eight bytes of MQAXP.ExitUserArea; every
// exit function of the connection finds it there; Terminate frees it.
//
// Threading: MQ calls the exit functions of one connection one at a time,
// so the record is not locked.
#pragma once

#include <cstdint>
#include <cstring>

#include "agent/agent_interface.h"
#include "exit/dest_regex.h"
#include "mq/mq_structs.h"

struct ObjectTable;
namespace corvane {
struct HeldDelivery;
struct ReplyCorrelation;
struct TagRuns;
}  // namespace corvane

inline constexpr int kDestRegexSlots = 5;

// operationNameSource: which kind of handler last named the destination (0
// none yet). MQPUT1's after-function names it again when another did.
inline constexpr int32_t kNamedByObjectHandle = 1;  // OpenAfter, GetAfter
inline constexpr int32_t kNamedByPut1 = 2;
inline constexpr int32_t kNamedByCallback = 3;

extern "C" {

struct ExitUserArea {
  int32_t logLevel;             // 0 = debug lines and structure dumps
  int32_t monitorLevel;         // default destination trace level
  int32_t destTracingLevel;     // level of the destination of the current call
  int32_t spanFormat;           // 1 or 2
  int32_t msgTraced;            // 1 while the current put is traced
  int32_t pubsubSupport;        // 1 = puts to topics are traced
  int32_t objectType;           // MQOT_Q or MQOT_TOPIC of the current destination
  char** headersToExpose;       // token list of property names, or null; owned
  char operationName[256];      // current destination name
  int32_t operationNameSource;  // kNamedBy...
  char qmgrHost[256];
  int32_t correlationEnabled;
  ObjectTable* objectTable;  // owned
  AgentHandle agent;
  const char* destRegexOffDefault;  // built-in pattern, not owned
  char* destRegexOff;               // the four configured patterns, owned
  char* destRegexQuiet;
  char* destRegexNormal;
  char* destRegexDebug;
  DestRegex destRegex[kDestRegexSlots];
  int32_t destRegexUsable[kDestRegexSlots];
  // New names matched since the patterns were last compiled, and which
  // names were seen since (one bit a name's hash).
  uint32_t namesMatched;
  uint64_t namesSeen[64];
  // Queues MQ fills with copies of another's messages (its STREAMQ), as
  // the agent's configuration names them.
  char* streamingQueues;  // owned; null when none are named
  DestRegex streamingRegex;
  int32_t streamingRegexUsable;
  // 1 when the current put's destination delivers copies of one message
  // to several consumers: no span id is set aside for "the" consumer.
  int32_t destinationCopies;
  // 1 when the current get's message may be one of several copies: its
  // span takes an id of its own.
  int32_t receivedCopy;
  // The topic string the current put's destination resolved to (empty:
  // none, or a queue), and what the current get's handle knows of its
  // subscription: the topic string and name (null: nothing).
  char resolvedTopic[256];
  const char* receivedTopic;
  const char* receivedSubscription;
  // The buffer the exit lends an MQOPEN, MQPUT1 or MQSUB for the topic
  // string MQ resolves, when the application gave none (exit/topic_buffer.h).
  char topicBuffer[256];
  int32_t topicBufferLent;
  // The trace context a put's before-call leaves for its after-call.
  char cachedTraceId[48];
  char cachedPutSpanId[48];
  char cachedParentSpanId[48];
  char cachedGetSpanId[48];
  char cachedSampled[8];
  int64_t cachedStartTime;  // microseconds since 1970
  int32_t cacheEmpty;       // 1 = no cached context
  // The handle an MQCLOSE's before-call saw: MQ makes the application's
  // handle unusable when the close succeeds, so the after-call cannot
  // read it there.
  MQHOBJ closingHobj;
  int32_t closePending;  // 1 between a close's before- and after-call
  // Runs of tags as last written (see tracing/tag_runs.h); made on first use.
  corvane::TagRuns* tagRuns;  // owned
  // When the connection's MQGET under way began (its before-call's clock,
  // microseconds since 1970): how long the call took goes with its span.
  // 0 when none is under way.
  int64_t getCallStart;
  // A consumer function's delivery span while the function works on the
  // message (see tracing/held_delivery.h); made on first use.
  corvane::HeldDelivery* heldDelivery;  // owned
  // The connection's recent traced gets, for replies that carry no
  // context of their own (see tracing/reply_correlation.h); made on first
  // use, and never when the agent's configuration turns it off (0).
  corvane::ReplyCorrelation* replyCorrelation;  // owned
  int32_t replyCorrelationEnabled;
  // The descriptor of the put under way, while its before-call decides
  // where its trace comes from; 1 in putCorrelated when from a get it
  // answers (its after-call says so in the tags).
  const MQMD* putDescriptor;
  int32_t putCorrelated;
};

}  // extern "C"

namespace corvane {

// The connection's record, or null when EntryPoint stored none. Inline:
// every handler and every step of a span asks for it.
inline ExitUserArea* user_area_of(const MQAXP* parms) {
  if (parms == nullptr) return nullptr;
  ExitUserArea* area = nullptr;
  std::memcpy(&area, parms->ExitUserArea, sizeof area);
  return area;
}

void store_user_area(MQAXP* parms, ExitUserArea* area);

}  // namespace corvane
