#include "exit/exit_response.h"

#include "mq/mq_constants.h"
#include "util/bounded_format.h"

namespace corvane {

void write_problem_text(MQAXP* parms, const char* text) {
  copy_text(reinterpret_cast<char*>(parms->ExitPDArea), sizeof parms->ExitPDArea, text);
}

void fail_entry_point(MQAXP* parms, const char* text) {
  parms->ExitResponse = MQXCC_FAILED;
  write_problem_text(parms, text);
}

}  // namespace corvane
