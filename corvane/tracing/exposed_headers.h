// Message properties that operators name in the configuration, reported as
// tags of the put span.
#pragma once

#include <cstdint>

#include "mq/mq_structs.h"

inline constexpr int kHeaderTextSize = 3072;

extern "C" {

// Appends the tag of one property ("name":"value",) to the exposed-header
// text (kHeaderTextSize bytes) when the exit message handle, or else the
// fallback handle, has it. An entry that does not fit is left out whole.
void dumpAMsgHeader(PMQAXP parms, PMQHCONN hconn, const char* name, char* text, MQHMSG fallback);

// Puts the collected entries into the tag document, before its closing: as
// the object "rfh2" in the native tag format, as top-level keys in the
// messaging one. Whole entries that do not fit are left out.
int32_t CatMQRFH2Headers(char* document, const char* text, int32_t span_format);

}  // extern "C"
