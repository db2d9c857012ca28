// Names of MQ completion and reason codes, as the error tag of a span shows
// them. A value without a name gives the empty string.
#pragma once

#include "mq/mq_types.h"

namespace corvane {

const char* completion_code_name(MQLONG comp_code);
const char* reason_code_name(MQLONG reason);

}  // namespace corvane
