// Decisions the exit functions take before any span work: whether a
// message's format is traced, whether a new trace is propagated, and which
// destination an MQPUT1 names.
#pragma once

#include <cstdint>

#include "mq/mq_structs.h"

struct ExitUserArea;

// isSupportedFormat's answers; above kFormatString, a message that starts
// with an MQ header.
enum FormatCode : int32_t {
  kFormatNotTraced = 0,
  kFormatNone = 1,
  kFormatString = 2,
  kFormatTransmissionHeader = 3,
  kFormatDeadLetterHeader = 4,
  kFormatRfh2 = 5,
};

extern "C" {

// Format code of the 8-byte MQMD.Format (FormatCode).
int32_t isSupportedFormat(const char* format);

// 1 when a new trace started by a put is propagated: messages with an MQ
// header at every level but quiet, all messages at debug level.
int32_t isCorrelationEnabled(int32_t format_code, int32_t dest_tracing_level);

// Names the destination of an MQPUT1 from its object descriptor. Returns -1
// (and marks the message untraced) for a topic while topics are not
// traced; 0 otherwise.
int32_t setOperationName(ExitUserArea* area, PMQOD* ppObjDesc);

}  // extern "C"
