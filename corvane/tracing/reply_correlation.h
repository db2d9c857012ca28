// Replies that carry no trace context of their own, joined to the request
// they answer by their descriptors alone. Most request/reply applications
// correlate a reply by MQMD only: the server gets the request and puts the
// reply with CorrelId set to the request's MsgId (MQRO_COPY_MSG_ID_TO_CORREL_ID,
// MQ's default) or to the request's own CorrelId (MQRO_PASS_CORREL_ID),
// without a message handle or properties. A connection remembers its last
// traced gets (ids and span context), and such a put continues the trace
// of the get whose MsgId, or non-zero CorrelId, its CorrelId equals. Only
// exact matches count; nothing is guessed from timing or order.
//
// Per connection: MQ calls a connection's exit functions one at a time, so
// nothing is locked, and a channel agent's many clients never share (or
// push out) each other's requests. A server that gets on one connection
// and replies on another is not joined (the README says so).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mq/mq_structs.h"

struct ExitUserArea;

namespace corvane {

inline constexpr std::size_t kRememberedGets = 32;

struct RememberedGet {
  MQBYTE msg_id[24];
  MQBYTE correl_id[24];
  char trace_id[33];
  char span_id[17];
  char sampled[8];
};

struct ReplyCorrelation {
  RememberedGet gets[kRememberedGets];
  std::size_t next = 0;   // where the next get is remembered
  std::size_t count = 0;  // how many are
};

// Remembers a traced get's message ids with its span's context. Made on
// the first get it remembers (once per connection, never per message);
// nothing when correlation is off or an id does not fit.
void remember_get(ExitUserArea& area, const MQMD& md, std::string_view trace_id,
                  std::string_view span_id, std::string_view sampled);

// The remembered get a put's descriptor answers, the newest first, or
// null: its CorrelId equals a get's MsgId, or a get's non-zero CorrelId.
const RememberedGet* answered_get(const ExitUserArea& area, const MQMD& md);

void release_reply_correlation(ExitUserArea& area);

}  // namespace corvane
