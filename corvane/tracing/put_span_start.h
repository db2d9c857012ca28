// Starting a put's span before MQ performs the put: continue the trace the
// message already carries or begin one, ask the agent to start the put span
// and to set a span id aside for the consumer, and write the context into
// the outgoing message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mq/mq_structs.h"

struct ExitUserArea;

extern "C" {

// Runs in the before-call of MQPUT and MQPUT1 for a message that is traced.
// Reads only OriginalMsgHandle of the put-message options.
void PutBeforeTraceFunction(PMQAXP parms, PMQHCONN hconn, PMQPMO* ppPutMsgOpts);

// Asks the agent for the put span (continuing trace_id/parent_span_id/
// sampled unless new_trace) and, for a queue, the consumer's span id.
// Returns 0 on success, 1 when the put span was refused, 2 when the get span
// was refused, -1 for an answer that is not four non-empty ':'-separated
// fields. The ids are 48-byte buffers, sampled 8 bytes.
int32_t createPutGetSpans(ExitUserArea* area, int32_t new_trace, char* trace_id, char* put_span_id,
                          char* parent_span_id, char* get_span_id, char* sampled);

}  // extern "C"

namespace corvane {

// The lengths of the texts that createPutGetSpans wrote.
struct PutIdLengths {
  std::size_t trace_id = 0, put_span_id = 0, parent_span_id = 0, get_span_id = 0, sampled = 0;
};

// createPutGetSpans, telling the lengths of what it wrote.
int32_t create_put_get_spans(ExitUserArea* area, int32_t new_trace, char* trace_id,
                             char* put_span_id, char* parent_span_id, char* get_span_id,
                             char* sampled, PutIdLengths& lengths);

// The application's own message handle of a put, which exists from Version
// 3 of the put-message options; MQHM_NONE otherwise.
MQHMSG original_message_handle(const MQPMO* pmo);

}  // namespace corvane
