// MQSTAT: the outcome of the connection's asynchronous puts.
#include <cstring>

#include "charv_output.h"
#include "mqi_common.h"

namespace mqsim {

using namespace mqi;

void AsyncPutStatus::report_and_reset(MQSTS& status) {
  status.CompCode = comp_code_;
  status.Reason = reason_;
  status.PutSuccessCount = successes_;
  status.PutWarningCount = warnings_;
  status.PutFailureCount = failures_;
  status.ObjectType = object_.type;
  fill_blank_padded(status.ObjectName, object_.name);
  fill_blank_padded(status.ObjectQMgrName, object_.qmgr);
  fill_blank_padded(status.ResolvedObjectName, object_.resolved_name);
  fill_blank_padded(status.ResolvedQMgrName, object_.resolved_qmgr);
  if (status.Version >= MQSTS_VERSION_2) {
    // The failing topic's string.
    set_charv_text(status.ObjectString, &status, object_.object_string);
    status.SubName.VSLength = 0;
    status.OpenOptions = 0;
    status.SubOptions = 0;
  }
  *this = AsyncPutStatus{};
}

void Connection::MQSTAT(MQLONG Type, MQSTS* pStatus, PMQLONG pCompCode, PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  MQLONG type = Type;
  MQSTS* status = pStatus;
  const Chain chain =
      run_before<MQ_STAT_EXIT>(MQXF_STAT, &hconn, &type, &status, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    if (status == nullptr || std::memcmp(status->StrucId, "STAT", 4) != 0 ||
        status->Version < MQSTS_VERSION_1 || status->Version > MQSTS_VERSION_2) {
      set_result(pCompCode, pReason, MQCC_FAILED, MQRC_STS_ERROR);
    } else if (type == MQSTAT_TYPE_ASYNC_ERROR) {
      async_status_.report_and_reset(*status);
      set_result(pCompCode, pReason, MQCC_OK, MQRC_NONE);
    } else if (type == MQSTAT_TYPE_RECONNECTION || type == MQSTAT_TYPE_RECONNECTION_ERROR) {
      // Reconnection is a client's; the stand-in's connections do not
      // reconnect, so a client's is always connected.
      if (qmgr_.exit_settings_.host != ExitHost::kClient) {
        set_result(pCompCode, pReason, MQCC_FAILED, MQRC_ENVIRONMENT_ERROR);
      } else {
        AsyncPutStatus{}.report_and_reset(*status);
        set_result(pCompCode, pReason, MQCC_OK, MQRC_NONE);
      }
    } else {
      set_result(pCompCode, pReason, MQCC_FAILED, MQRC_STAT_TYPE_ERROR);
    }
  }
  after_response(
      run_after<MQ_STAT_EXIT>(MQXF_STAT, chain, &hconn, &type, &status, pCompCode, pReason),
      pCompCode, pReason);
}

}  // namespace mqsim
