// The exits around every MQI call: what a before-function's answer does to
// the call, and what an after-function's does to its outcome.
#include "mqi_common.h"

namespace mqsim {

using namespace mqi;

bool Connection::before_allows(MQLONG response, MQLONG* comp_code, MQLONG* reason) {
  switch (response) {
    case MQXCC_OK: return true;
    case kRefusedWhileStarted:
      set_result(comp_code, reason, MQCC_FAILED, MQRC_HCONN_ASYNC_ACTIVE);
      return false;
    case MQXCC_SUPPRESS_FUNCTION:
      set_result(comp_code, reason, MQCC_FAILED, MQRC_SUPPRESSED_BY_EXIT);
      return false;
    case MQXCC_SKIP_FUNCTION: return false;  // the exit set the outcome
    default: set_result(comp_code, reason, MQCC_FAILED, MQRC_API_EXIT_ERROR); return false;
  }
}

void Connection::after_response(MQLONG response, MQLONG* comp_code, MQLONG* reason) {
  if (response != MQXCC_FAILED || comp_code == nullptr) return;
  set_result(comp_code, reason, std::max(*comp_code, MQCC_WARNING), MQRC_API_EXIT_ERROR);
}

// While the consumers are started the connection is theirs: a call from
// any other thread fails, and reaches no exit, so that the exits of one
// connection never run on two threads at once.
bool Connection::refused_while_started() const {
  return consumers_started_.load() && consumer_thread_.load() != std::this_thread::get_id();
}

void Connection::begin_call() {
  if (refused_while_started()) return;
  for (auto& exit_instance : exits_) exit_instance->begin_api_call();
}

}  // namespace mqsim
