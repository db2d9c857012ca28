// MQOPEN and MQCLOSE: queues (local, remote, alias, made from a model),
// distribution lists and topics.
#include <cstring>
#include "mqi_common.h"

namespace mqsim {

using namespace mqi;

std::optional<std::string> Connection::resolve_topic(const MQOD& od) const {
  const std::string object = field_text(od.ObjectName);
  std::string topic;
  if (!object.empty()) {
    auto administered = qmgr_.topics_.topic_of_object(object);
    if (!administered) return std::nullopt;
    topic = *administered;
  }
  if (od.Version >= 4) {
    const std::string string = charv_text(od.ObjectString, &od);
    if (!string.empty()) topic = topic.empty() ? string : topic + "/" + string;
  }
  if (topic.empty()) return std::nullopt;
  return topic;
}

void Connection::open(MQOD* od, MQLONG options, MQHOBJ* hobj, MQLONG* comp_code, MQLONG* reason,
                      bool for_put1) {
  *hobj = MQHO_UNUSABLE_HOBJ;
  if (od == nullptr || std::memcmp(od->StrucId, "OD  ", 4) != 0) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_OD_ERROR);
  }
  // At most one of the input options.
  const MQLONG input = options & kInputOptions;
  if ((input & (input - 1)) != 0) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  }
  OpenObject object;
  object.options = options;
  Outcome opened;
  const bool list = od->Version >= 2 && od->RecsPresent != 0;
  if (list && (od->RecsPresent < 0 || od->ObjectType != MQOT_Q)) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_RECS_PRESENT_ERROR);
  }
  if (list) {
    opened = open_distribution_list(*od, options, object);
    if (opened.comp_code == MQCC_FAILED) {
      return set_result(comp_code, reason, opened.comp_code, opened.reason);
    }
  } else if (od->ObjectType == MQOT_Q) {
    object.name = field_text(od->ObjectName);
    object.object_name = object.name;
    const std::string qmgr_name = field_text(od->ObjectQMgrName);
    const auto remote = qmgr_.remote_queues_.find(object.name);
    const auto model = qmgr_.models_.find(object.name);
    const auto alias = qmgr_.aliases_.find(object.name);
    if (!qmgr_name.empty() && qmgr_name != qmgr_.name_) {
      // A queue of another queue manager: only for putting, through the
      // transmission queue named after it.
      if ((options & (kInputOptions | MQOO_BROWSE)) != 0) {
        return set_result(comp_code, reason, MQCC_FAILED, MQRC_OPTIONS_ERROR);
      }
      object.remote = remote_by_qmgr(object.name, qmgr_name);
      if (!object.remote) {
        return set_result(comp_code, reason, MQCC_FAILED, MQRC_UNKNOWN_REMOTE_Q_MGR);
      }
      if (od->Version >= 3) {
        fill_blank_padded(od->ResolvedQName, object.name);
        fill_blank_padded(od->ResolvedQMgrName, qmgr_name);
      }
    } else if (model != qmgr_.models_.end()) {
      // A model queue cannot take messages itself.
      if (for_put1) return set_result(comp_code, reason, MQCC_FAILED, MQRC_Q_TYPE_ERROR);
      if (const MQLONG r = create_dynamic_queue(model->second, od, object); r != MQRC_NONE) {
        return set_result(comp_code, reason, MQCC_FAILED, r);
      }
      if (od->Version >= 3) fill_blank_padded(od->ResolvedQName, object.name);
    } else if (remote != qmgr_.remote_queues_.end()) {
      // Only for putting: MQ sends it on through the transmission queue.
      if ((options & (kInputOptions | MQOO_BROWSE)) != 0) {
        return set_result(comp_code, reason, MQCC_FAILED, MQRC_OPTIONS_ERROR);
      }
      if (!qmgr_.queues_.find(remote->second.transmission_queue)) {
        return set_result(comp_code, reason, MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME);
      }
      object.remote = remote->second;
      if (od->Version >= 3) {
        fill_blank_padded(od->ResolvedQName, remote->second.remote_queue);
        fill_blank_padded(od->ResolvedQMgrName, remote->second.remote_qmgr);
      }
    } else if (alias != qmgr_.aliases_.end()) {
      if (const MQLONG r = open_alias(alias->second, od, options, object); r != MQRC_NONE) {
        return set_result(comp_code, reason, MQCC_FAILED, r);
      }
    } else if (!qmgr_.queues_.find(object.name)) {
      return set_result(comp_code, reason, MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME);
    } else if (od->Version >= 3) {
      fill_blank_padded(od->ResolvedQName, object.name);
    }
    if (input != 0 && !object.remote && !object.topic) {
      if (const MQLONG r = claim_for_input(object, input); r != MQRC_NONE) {
        return set_result(comp_code, reason, MQCC_FAILED, r);
      }
    }
    // A single queue is counted as a list of one would be.
    if (od->Version >= 2 && !object.topic) {
      od->KnownDestCount = object.remote ? 0 : 1;
      od->UnknownDestCount = object.remote ? 1 : 0;
      od->InvalidDestCount = 0;
    }
    if (od->Version >= 4) od->ResolvedType = object.topic ? MQOT_TOPIC : MQOT_Q;
  } else if (od->ObjectType == MQOT_TOPIC) {
    auto topic = resolve_topic(*od);
    if (!topic) return set_result(comp_code, reason, MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME);
    if ((options & kInputOptions) != 0) {
      return set_result(comp_code, reason, MQCC_FAILED, MQRC_OPTIONS_ERROR);
    }
    object.topic = true;
    object.name = *topic;
    object.object_name = field_text(od->ObjectName);
    describe_resolved_topic(*od, *topic);
  } else {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_OBJECT_TYPE_ERROR);
  }
  *hobj = new_handle();
  objects_[*hobj] = object;
  set_result(comp_code, reason, opened.comp_code, opened.reason);
}

MQLONG Connection::claim_for_input(OpenObject& object, MQLONG input_option) {
  const auto queue = qmgr_.queues_.find(object.name);
  if (queue == nullptr) return MQRC_UNKNOWN_OBJECT_NAME;
  const bool exclusive =
      input_option == MQOO_INPUT_EXCLUSIVE ||
      (input_option == MQOO_INPUT_AS_Q_DEF && queue->attributes.default_input_exclusive);
  object.input_claim =
      queue->claim_input(exclusive ? InputSharing::kExclusive : InputSharing::kShared);
  return object.input_claim ? MQRC_NONE : MQRC_OBJECT_IN_USE;
}

void Connection::MQOPEN(PMQOD pObjDesc, MQLONG Options, PMQHOBJ pHobj, PMQLONG pCompCode,
                        PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  PMQOD od = pObjDesc;
  MQLONG options = Options;
  MQHOBJ local = MQHO_UNUSABLE_HOBJ;
  PMQHOBJ hobj = pHobj != nullptr ? pHobj : &local;
  const Chain chain =
      run_before<MQ_OPEN_EXIT>(MQXF_OPEN, &hconn, &od, &options, &hobj, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    open(od, options, hobj, pCompCode, pReason);
  }
  after_response(
      run_after<MQ_OPEN_EXIT>(MQXF_OPEN, chain, &hconn, &od, &options, &hobj, pCompCode, pReason),
      pCompCode, pReason);
}

MQHOBJ Connection::new_handle() {
  if (qmgr_.object_handles_reused_ && !free_handles_.empty()) {
    const MQHOBJ reused = *free_handles_.begin();
    free_handles_.erase(free_handles_.begin());
    return reused;
  }
  return next_handle_++;
}

void Connection::close(MQHOBJ* hobj, MQLONG options, MQLONG* comp_code, MQLONG* reason) {
  if (hobj == nullptr) return set_result(comp_code, reason, MQCC_FAILED, MQRC_HOBJ_ERROR);
  const MQHOBJ closed = *hobj;
  const auto object = objects_.find(closed);
  if (object != objects_.end()) {
    if (!object->second.topic && !object->second.remote) {
      // A close that cannot delete what it was asked to leaves the handle
      // open.
      if (const MQLONG r = close_queue(object->second, options); r != MQRC_NONE) {
        return set_result(comp_code, reason, MQCC_FAILED, r);
      }
    }
    objects_.erase(object);
    // IBM (MQCB): "If the associated handle is closed, the callback is
    // automatically deregistered."
    consumers_.erase(closed);
  } else {
    const auto sub = subscriptions_.find(closed);
    if (sub == subscriptions_.end()) {
      return set_result(comp_code, reason, MQCC_FAILED, MQRC_HOBJ_ERROR);
    }
    end_subscription(sub->second);  // subscriptions here are not durable
    subscriptions_.erase(sub);
  }
  free_handles_.insert(closed);
  *hobj = MQHO_UNUSABLE_HOBJ;
  set_result(comp_code, reason, MQCC_OK, MQRC_NONE);
}

void Connection::MQCLOSE(PMQHOBJ pHobj, MQLONG Options, PMQLONG pCompCode, PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  PMQHOBJ hobj = pHobj;
  MQLONG options = Options;
  const Chain chain =
      run_before<MQ_CLOSE_EXIT>(MQXF_CLOSE, &hconn, &hobj, &options, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    close(hobj, options, pCompCode, pReason);
  }
  after_response(
      run_after<MQ_CLOSE_EXIT>(MQXF_CLOSE, chain, &hconn, &hobj, &options, pCompCode, pReason),
      pCompCode, pReason);
}

}  // namespace mqsim
