// Dynamic queues, as IBM documents them: MQOPEN of a model queue creates a
// local queue with the model's attributes, under the name DynamicQName
// gives; a temporary one is deleted when the handle that created it is
// closed or its connection ends, a permanent one only when a close asks
// for it.
#include <algorithm>

#include "blank_padded.h"
#include "dynamic_queue_name.h"
#include "queue_manager.h"

namespace mqsim {

MQLONG Connection::create_dynamic_queue(const QueueAttributes& model, MQOD* od,
                                        OpenObject& object) {
  const auto name = dynamic_queue_name(field_text(od->DynamicQName), [&](const std::string& n) {
    return qmgr_.queues_.find(n) != nullptr || qmgr_.models_.count(n) != 0;
  });
  if (!name) return MQRC_DYNAMIC_Q_NAME_ERROR;
  if (qmgr_.queues_.find(*name) != nullptr) return MQRC_OBJECT_ALREADY_EXISTS;
  qmgr_.queues_.define(*name, model);
  object.name = *name;
  if (model.definition_type == MQQDT_TEMPORARY_DYNAMIC) {
    object.created_temporary = true;
    temporary_queues_.insert(*name);
  }
  // The application learns the name in its object descriptor.
  fill_blank_padded(od->ObjectName, *name);
  fill_blank_padded(od->ObjectQMgrName, qmgr_.name_);
  return MQRC_NONE;
}

MQLONG Connection::close_queue(const OpenObject& object, MQLONG options) {
  const bool delete_asked = (options & (MQCO_DELETE | MQCO_DELETE_PURGE)) != 0;
  if (object.created_temporary) {
    // Deleted with its messages, whatever the options.
    temporary_queues_.erase(object.name);
    qmgr_.queues_.remove(object.name);
    return MQRC_NONE;
  }
  if (!delete_asked) return MQRC_NONE;
  const auto queue = qmgr_.queues_.find(object.name);
  if (queue == nullptr || queue->attributes.definition_type != MQQDT_PERMANENT_DYNAMIC) {
    return MQRC_OPTION_NOT_VALID_FOR_TYPE;
  }
  const auto uncommitted = [&](const std::vector<Held>& held) {
    return std::any_of(held.begin(), held.end(), [&](const Held& h) { return h.queue == queue; });
  };
  if (uncommitted(held_puts_) || uncommitted(held_gets_) ||
      ((options & MQCO_DELETE_PURGE) == 0 && queue->depth() > 0)) {
    return MQRC_Q_NOT_EMPTY;
  }
  qmgr_.queues_.remove(object.name);
  return MQRC_NONE;
}

}  // namespace mqsim
