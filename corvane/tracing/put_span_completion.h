// Finishing a put's span once MQ has completed the put: the span started in
// the before-call, with its tag document, handed to the agent.
#pragma once

#include "mq/mq_structs.h"

extern "C" {

// Reports the put span from the context the before-call cached, once: the
// context is taken whatever happens next. A failed put is reported with an
// error tag.
void PutAfterTraceFunction(PMQMD md, PMQPMO pmo, PMQAXP parms, PMQAXC context,
                           PMQLONG pBufferLength, PMQLONG pCompCode, PMQLONG pReason,
                           PMQHCONN hconn);

}  // extern "C"
