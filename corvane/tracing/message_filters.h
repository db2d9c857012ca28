// Decisions the exit functions take before any span work: whether a
// message's format is traced, whether a new trace is propagated, and which
// destination an MQPUT1 names.
#pragma once

#include <cstdint>

#include "mq/mq_structs.h"

struct ExitUserArea;

extern "C" {

// Format code of the 8-byte MQMD.Format: 5 MQRFH2, 4 dead-letter header,
// 3 transmission header, 2 string, 1 no format, 0 not traced.
int32_t isSupportedFormat(const char* format);

// 1 when a new trace started by a put is propagated: messages with an MQ
// header at every level but quiet, all messages at debug level.
int32_t isCorrelationEnabled(int32_t format_code, int32_t dest_tracing_level);

// Names the destination of an MQPUT1 from its object descriptor. Returns -1
// (and marks the message untraced) for a topic while topics are not
// traced; 0 otherwise.
int32_t setOperationName(ExitUserArea* area, PMQOD* ppObjDesc);

}  // extern "C"
