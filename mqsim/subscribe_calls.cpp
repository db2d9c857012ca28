// MQSUB and MQSUBRQ.
#include <cstring>

#include "charv_output.h"
#include "mqi_common.h"

namespace mqsim {

using namespace mqi;

// NOLINTBEGIN(bugprone-easily-swappable-parameters): MQSUB's own argument list
void Connection::subscribe(MQSD* sd, MQHOBJ* hobj, MQHOBJ* hsub, MQLONG* comp_code,
                           MQLONG* reason) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  *hsub = MQHO_UNUSABLE_HOBJ;
  if (sd == nullptr || std::memcmp(sd->StrucId, "SD  ", 4) != 0 ||
      (sd->Options & MQSO_CREATE) == 0) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_SD_ERROR);
  }
  std::string topic;
  const std::string object = field_text(sd->ObjectName);
  if (!object.empty()) {
    auto administered = qmgr_.topics_.topic_of_object(object);
    if (!administered) return set_result(comp_code, reason, MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME);
    topic = *administered;
  }
  const std::string string = charv_text(sd->ObjectString, sd);
  if (!string.empty()) topic = topic.empty() ? string : topic + "/" + string;
  if (topic.empty()) return set_result(comp_code, reason, MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME);

  std::string queue;
  if ((sd->Options & MQSO_MANAGED) != 0) {
    queue = qmgr_.queues_.define_managed();
    *hobj = new_handle();
    objects_[*hobj] = OpenObject{false, queue, MQOO_INPUT_AS_Q_DEF, {}, {}, {}};
  } else {
    const auto given = objects_.find(*hobj);
    if (given == objects_.end() || given->second.topic) {
      return set_result(comp_code, reason, MQCC_FAILED, MQRC_HOBJ_ERROR);
    }
    queue = given->second.name;
  }
  const Subscription subscription = qmgr_.topics_.subscribe(topic, queue);
  *hsub = new_handle();
  subscriptions_[*hsub] =
      HeldSubscription{subscription.id, (sd->Options & MQSO_MANAGED) != 0 ? queue : std::string()};
  set_charv_text(sd->ResObjectString, sd, topic);
  set_result(comp_code, reason, MQCC_OK, MQRC_NONE);
}

void Connection::end_subscription(const HeldSubscription& subscription) {
  qmgr_.topics_.unsubscribe(subscription.id);
  if (!subscription.managed_queue.empty()) qmgr_.queues_.remove(subscription.managed_queue);
}

// NOLINTBEGIN(bugprone-easily-swappable-parameters): MQSUB's own argument list
void Connection::MQSUB(MQSD* pSubDesc, PMQHOBJ pHobj, PMQHOBJ pHsub, PMQLONG pCompCode,
                       PMQLONG pReason) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  begin_call();
  MQHCONN hconn = hconn_;
  MQSD* sd = pSubDesc;
  MQHOBJ local_hobj = MQHO_NONE, local_hsub = MQHO_NONE;
  PMQHOBJ hobj = pHobj != nullptr ? pHobj : &local_hobj;
  PMQHOBJ hsub = pHsub != nullptr ? pHsub : &local_hsub;
  const Chain chain =
      run_before<MQ_SUB_EXIT>(MQXF_SUB, &hconn, &sd, &hobj, &hsub, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    subscribe(sd, hobj, hsub, pCompCode, pReason);
  }
  after_response(
      run_after<MQ_SUB_EXIT>(MQXF_SUB, chain, &hconn, &sd, &hobj, &hsub, pCompCode, pReason),
      pCompCode, pReason);
}

void Connection::MQSUBRQ(MQHOBJ Hsub, MQLONG Action, MQSRO* pSubRqOpts, PMQLONG pCompCode,
                         PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  MQHOBJ hsub = Hsub;
  MQLONG action = Action;
  MQSRO* sro = pSubRqOpts;
  const Chain chain =
      run_before<MQ_SUBRQ_EXIT>(MQXF_SUBRQ, &hconn, &hsub, &action, &sro, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    if (subscriptions_.count(hsub) == 0) {
      // Hsub is an object handle that MQSUB returned: MQ has no reason of
      // its own for one it did not.
      set_result(pCompCode, pReason, MQCC_FAILED, MQRC_HOBJ_ERROR);
    } else {
      // The stand-in keeps no retained publications.
      if (sro != nullptr) sro->NumPubs = 0;
      set_result(pCompCode, pReason, MQCC_FAILED, MQRC_NO_RETAINED_MSG);
    }
  }
  after_response(
      run_after<MQ_SUBRQ_EXIT>(MQXF_SUBRQ, chain, &hconn, &hsub, &action, &sro, pCompCode, pReason),
      pCompCode, pReason);
}

}  // namespace mqsim
