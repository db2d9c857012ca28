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

inline constexpr int kRegisteredExitFunctions = 20;

// The rows in registration order.
extern const ExitFunctionRow kExitFunctionRows[kRegisteredExitFunctions];

// The options of the first registration: the exit asks MQ for the message
// properties whose names begin with its own prefix "dunrik".
MQXEPO make_registration_options();

enum class RegistrationOutcome {
  kRegistered,
  // MQ refused a row: ExitResponse is MQXCC_FAILED, the row's text is in
  // ExitPDArea, and the rows before it stay registered.
  kRefused,
  // The first row was refused with MQRC_EXIT_PROPS_NOT_SUPPORTED: the exit
  // runs in an MQ client, which has no exit properties. Nothing is
  // registered and the MQAXP is untouched, so the connection goes on
  // without the exit.
  kNoExitPropertiesInClient,
};

// Registers every row, stopping at the first one MQ refuses.
RegistrationOutcome register_exit_functions(MQAXP* parms, MQXEPO* first_options, MQLONG* comp_code,
                                            MQLONG* reason);

}  // namespace corvane
