// MQCMIT and MQBACK: the end of a unit of work.
#include "mqi_common.h"

namespace mqsim {

using namespace mqi;

void Connection::commit() {
  for (auto& held : held_puts_) held.queue->put(held.message);
  held_puts_.clear();
  // What was got in the unit of work is delivered now: its COD reports go.
  const std::vector<Held> delivered = std::move(held_gets_);
  held_gets_.clear();
  for (const auto& held : delivered) report_delivery(held.message);
}

void Connection::back_out() {
  held_puts_.clear();
  for (auto& held : held_gets_) {
    ++held.message.md.BackoutCount;
    held.queue->reinstate(held.message, qmgr_.reinstatement_);
  }
  held_gets_.clear();
}

// MQCMIT and MQBACK: one exit type, MQ_CMIT_EXIT being MQ_BACK_EXIT.
void Connection::end_unit_of_work(MQLONG function, PMQLONG pCompCode, PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  const Chain chain = run_before<MQ_CMIT_EXIT>(function, &hconn, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    if (function == MQXF_CMIT) {
      commit();
    } else {
      back_out();
    }
    set_result(pCompCode, pReason, MQCC_OK, MQRC_NONE);
  }
  after_response(run_after<MQ_CMIT_EXIT>(function, chain, &hconn, pCompCode, pReason), pCompCode,
                 pReason);
}

void Connection::MQCMIT(PMQLONG pCompCode, PMQLONG pReason) {
  end_unit_of_work(MQXF_CMIT, pCompCode, pReason);
}

void Connection::MQBACK(PMQLONG pCompCode, PMQLONG pReason) {
  end_unit_of_work(MQXF_BACK, pCompCode, pReason);
}

}  // namespace mqsim
