// How EntryPoint reports its own outcome to MQ.
#pragma once

#include "mq/mq_structs.h"

namespace corvane {

// Writes text (with its NUL, cut to the 48-byte area) into ExitPDArea.
void write_problem_text(MQAXP* parms, const char* text);

// Marks the initialisation failed and says why in ExitPDArea.
void fail_entry_point(MQAXP* parms, const char* text);

}  // namespace corvane
