#include "exit/exit_registration.h"

#include "exit/api_exits.h"
#include "exit/exit_response.h"
#include "mq/mq_constants.h"

namespace corvane {

namespace {

template <typename ExitType>
PMQFUNC as_mq_function(ExitType* exit_function) {
  return reinterpret_cast<PMQFUNC>(exit_function);
}

char kExitPropertyPrefix[] = "dunrik";

}  // namespace

const ExitFunctionRow kExitFunctionRows[kRegisteredExitFunctions] = {
    {MQXR_CONNECTION, MQXF_INIT, as_mq_function(&Initialize),
     "DUNRIK:Failed to register Initialize."},
    {MQXR_BEFORE, MQXF_CALLBACK, as_mq_function(&CallbackBefore),
     "DUNRIK:Failed to register CallbackBefore."},
    {MQXR_AFTER, MQXF_CALLBACK, as_mq_function(&CallbackAfter),
     "DUNRIK:Failed to register CallbackAfter."},
    {MQXR_BEFORE, MQXF_CB, as_mq_function(&CbBefore), "DUNRIK:Failed to register CbBefore."},
    {MQXR_AFTER, MQXF_CB, as_mq_function(&CbAfter), "DUNRIK:Failed to register CbAfter."},
    {MQXR_BEFORE, MQXF_OPEN, as_mq_function(&OpenBefore), "DUNRIK:Failed to register OpenBefore."},
    {MQXR_AFTER, MQXF_OPEN, as_mq_function(&OpenAfter), "DUNRIK:Failed to register OpenAfter."},
    {MQXR_BEFORE, MQXF_CLOSE, as_mq_function(&CloseBefore),
     "DUNRIK:Failed to register CloseBefore."},
    {MQXR_AFTER, MQXF_CLOSE, as_mq_function(&CloseAfter), "DUNRIK:Failed to register CloseAfter."},
    {MQXR_BEFORE, MQXF_PUT, as_mq_function(&PutBefore), "DUNRIK:Failed to register PutBefore."},
    {MQXR_AFTER, MQXF_PUT, as_mq_function(&PutAfter), "DUNRIK:Failed to register PutAfter."},
    {MQXR_BEFORE, MQXF_PUT1, as_mq_function(&Put1Before), "DUNRIK:Failed to register Put1Before."},
    {MQXR_AFTER, MQXF_PUT1, as_mq_function(&Put1After), "DUNRIK:Failed to register Put1After."},
    {MQXR_BEFORE, MQXF_GET, as_mq_function(&GetBefore), "DUNRIK:Failed to register GetBefore."},
    {MQXR_AFTER, MQXF_GET, as_mq_function(&GetAfter), "DUNRIK:Failed to register GetAfter."},
    {MQXR_BEFORE, MQXF_SUB, as_mq_function(&SubBefore), "DUNRIK:Failed to register SubBefore."},
    {MQXR_AFTER, MQXF_SUB, as_mq_function(&SubAfter), "DUNRIK:Failed to register SubAfter."},
    {MQXR_BEFORE, MQXF_SUBRQ, as_mq_function(&SubrqBefore),
     "DUNRIK:Failed to register SubrqBefore."},
    {MQXR_AFTER, MQXF_SUBRQ, as_mq_function(&SubrqAfter), "DUNRIK:Failed to register SubrqAfter."},
    {MQXR_CONNECTION, MQXF_TERM, as_mq_function(&Terminate),
     "DUNRIK:Failed to register Terminate."},
};

MQXEPO make_registration_options() {
  MQXEPO options{};
  options.StrucId[0] = 'X';
  options.StrucId[1] = 'E';
  options.StrucId[2] = 'P';
  options.StrucId[3] = 'O';
  options.Version = MQXEPO_VERSION_1;
  options.Options = MQXEPO_NONE;
  options.ExitProperties.VSPtr = kExitPropertyPrefix;
  options.ExitProperties.VSOffset = 0;
  options.ExitProperties.VSBufSize = 0;
  options.ExitProperties.VSLength = sizeof kExitPropertyPrefix - 1;
  options.ExitProperties.VSCCSID = MQCCSI_APPL;
  return options;
}

RegistrationOutcome register_exit_functions(MQAXP* parms, MQXEPO* first_options, MQLONG* comp_code,
                                            MQLONG* reason) {
  MQXEP_CALL* mqxep = parms->Hconfig->MQXEP_Call;
  const MQLONG comp_code_before = *comp_code;
  const MQLONG reason_before = *reason;
  for (int row = 0; row < kRegisteredExitFunctions; ++row) {
    const ExitFunctionRow& entry = kExitFunctionRows[row];
    if (mqxep != nullptr) {
      mqxep(parms->Hconfig, entry.reason, entry.function, entry.entry,
            row == 0 ? first_options : nullptr, comp_code, reason);
    }
    if (mqxep != nullptr && row == 0 && *reason == MQRC_EXIT_PROPS_NOT_SUPPORTED) {
      // The client's refusal is not the application's failure: leave MQ's
      // fields as they came, so that the connection goes on untraced.
      *comp_code = comp_code_before;
      *reason = reason_before;
      return RegistrationOutcome::kNoExitPropertiesInClient;
    }
    if (mqxep == nullptr || *reason != MQRC_NONE) {
      fail_entry_point(parms, entry.failure_text);
      return RegistrationOutcome::kRefused;
    }
  }
  return RegistrationOutcome::kRegistered;
}

}  // namespace corvane
