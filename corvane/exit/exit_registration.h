// Registration of the exit's functions with MQ through MQXEP.
#pragma once

#include "mq/mq_iep.h"
#include "mq/mq_structs.h"

namespace corvane {

struct ExitFunctionRow {
  MQLONG reason;
  MQLONG function;
  PMQFUNC entry;
  const char* failure_text;  // written into ExitPDArea when MQ refuses it
};

inline constexpr int kRegisteredExitFunctions = 18;

// The rows in registration order.
extern const ExitFunctionRow kExitFunctionRows[kRegisteredExitFunctions];

// The options of the first registration: the exit asks MQ for the message
// properties whose names begin with its own prefix "dunrik".
MQXEPO make_registration_options();

// Registers every row, stopping at the first one MQ refuses: that sets
// ExitResponse to MQXCC_FAILED and writes the row's text into ExitPDArea.
// Rows already registered stay registered. Returns false on a refusal.
bool register_exit_functions(MQAXP* parms, MQXEPO* first_options,
                             MQLONG* comp_code, MQLONG* reason);

}  // namespace corvane
