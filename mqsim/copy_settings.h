// How the stand-in makes the copies of a message (distribution lists,
// reports, asynchronous puts) where IBM's documentation leaves the choice
// open. Each choice is a switch, so that the tests can run an exit under
// either reading; QueueManager's setters change them for later calls.
#pragma once

#include <chrono>
#include <functional>

#include "mq/mq_constants.h"

namespace mqsim {

// The time message expiry counts by.
using Clock = std::function<std::chrono::system_clock::time_point()>;

struct CopySettings {
  // Undocumented: the MQOD ResolvedType that MQOPEN of a distribution list
  // returns: MQOT_Q (a list of queues) or MQOT_NONE.
  MQLONG distribution_list_resolved_type = MQOT_Q;
  // Documented only for z/OS: the origin context of the reports the queue
  // manager makes (COA, COD, expiration): the queue manager's own
  // (PutApplType MQAT_QMGR, PutApplName its name) when true; the
  // application whose put or get caused the report when false.
  bool report_origin_from_queue_manager = true;
  // Not found in the documentation's stored copies ("returning a subset of
  // MQMD fields"): true hands back, of an asynchronous put's descriptor,
  // only ApplIdentityData, PutApplType, PutApplName and ApplOriginData,
  // and the MsgId and CorrelId that MQPMO_NEW_MSG_ID and
  // MQPMO_NEW_CORREL_ID asked for; false every field, as a synchronous put.
  bool async_put_returns_descriptor_subset = true;
};

}  // namespace mqsim
