// The receiving side of a traced message: the get span, in the sender's
// trace, as the child of the sender's put span.
#pragma once

#include <cstdint>

#include "mq/mq_structs.h"

extern "C" {

// Reads "dunrik.spanctx" from the exit message handle and reports the get
// span: same trace, the put span as parent, the span id the sender set
// aside, starting when the put span started. A message without that context
// is reported only when it carries a valid W3C traceparent, whose trace the
// get span joins.
void GetAfterTraceFunction(PMQMD md, PMQGMO gmo, PMQAXP parms, PMQAXC context, int32_t data_length,
                           int32_t buffer_length, PMQLONG pCompCode, PMQLONG pReason,
                           PMQHCONN hconn);

}  // extern "C"

namespace corvane {

// The application's message handle of a get, which exists from Version 4
// of the get-message options; MQHM_NONE otherwise.
MQHMSG application_message_handle(const MQGMO* gmo);

}  // namespace corvane
