// MQOPEN of an alias queue, and the queues of other queue managers that an
// object descriptor or a distribution list names.
#include "alias_queues.h"

#include "charv_output.h"
#include "mqi_common.h"

namespace mqsim {

using namespace mqi;

void describe_resolved_topic(MQOD& od, const std::string& topic) {
  if (od.Version >= 3) {
    fill_blank_padded(od.ResolvedQName, "");
    fill_blank_padded(od.ResolvedQMgrName, "");
  }
  if (od.Version < 4) return;
  od.ResolvedType = MQOT_TOPIC;
  set_charv_text(od.ResObjectString, &od, topic);
}

std::optional<RemoteQueue> Connection::remote_by_qmgr(const std::string& queue,
                                                      const std::string& qmgr) const {
  if (!qmgr_.queues_.find(qmgr)) return std::nullopt;
  return RemoteQueue{queue, qmgr, qmgr};
}

MQLONG Connection::open_alias(const AliasQueue& alias, MQOD* od, MQLONG options,
                              OpenObject& object) {
  if (alias.type == AliasTarget::kTopic) {
    // A topic takes publications only: nothing to get or browse.
    if ((options & (kInputOptions | MQOO_BROWSE)) != 0) return MQRC_OPTION_NOT_VALID_FOR_TYPE;
    const auto topic = qmgr_.topics_.topic_of_object(alias.target);
    if (!topic) return MQRC_UNKNOWN_ALIAS_BASE_Q;
    object.topic = true;
    object.name = *topic;
    describe_resolved_topic(*od, *topic);
    return MQRC_NONE;
  }
  // The target is a local queue or a remote definition of this queue
  // manager; never another alias or a model.
  if (qmgr_.aliases_.count(alias.target) != 0 || qmgr_.models_.count(alias.target) != 0) {
    return MQRC_ALIAS_BASE_Q_TYPE_ERROR;
  }
  if (const auto remote = qmgr_.remote_queues_.find(alias.target);
      remote != qmgr_.remote_queues_.end()) {
    if ((options & (kInputOptions | MQOO_BROWSE)) != 0) return MQRC_OPTIONS_ERROR;
    if (!qmgr_.queues_.find(remote->second.transmission_queue)) return MQRC_UNKNOWN_OBJECT_NAME;
    object.remote = remote->second;
    if (od->Version >= 3) {
      fill_blank_padded(od->ResolvedQName, remote->second.remote_queue);
      fill_blank_padded(od->ResolvedQMgrName, remote->second.remote_qmgr);
    }
    return MQRC_NONE;
  }
  if (!qmgr_.queues_.find(alias.target)) return MQRC_UNKNOWN_ALIAS_BASE_Q;
  object.name = alias.target;
  if (od->Version >= 3) {
    fill_blank_padded(od->ResolvedQName, alias.target);
    fill_blank_padded(od->ResolvedQMgrName, qmgr_.name_);
  }
  return MQRC_NONE;
}

}  // namespace mqsim
