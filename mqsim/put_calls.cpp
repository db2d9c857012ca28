// MQPUT and MQPUT1: the message as MQ stores it, to a queue, through a
// transmission queue, or to a topic's subscribers.
#include <cstring>
#include "message_handles.h"
#include "mqi_common.h"
#include "publication.h"
#include "put_composition.h"
#include "rfh2.h"
#include "transmission_header.h"

namespace mqsim {

using namespace mqi;

StoredMessage Connection::build_message(ComposedPut composed, MQMD* md, const MQPMO* pmo,
                                        MQLONG length, const void* buffer) {
  StoredMessage message;
  MQMD& stored = message.md;
  stored = composed.md;
  if (all_zero(stored.MsgId, sizeof stored.MsgId) ||
      (pmo != nullptr && (pmo->Options & MQPMO_NEW_MSG_ID) != 0)) {
    new_message_id(stored.MsgId, qmgr_.name_);
  }
  if (pmo != nullptr && (pmo->Options & MQPMO_NEW_CORREL_ID) != 0) {
    new_message_id(stored.CorrelId, qmgr_.name_);
  }
  // MQPRI_PRIORITY_AS_Q_DEF stays for the queue to resolve: its DEFPRTY.
  if (stored.Persistence == 2) stored.Persistence = MQPER_NOT_PERSISTENT;
  // The context is MQ's, unless the putter sets all of it (a channel
  // agent passing on a message does).
  if (pmo == nullptr || (pmo->Options & MQPMO_SET_ALL_CONTEXT) == 0) {
    fill_blank_padded(stored.UserIdentifier, identity_.user_id);
    std::memset(stored.AccountingToken, 0, sizeof stored.AccountingToken);
    fill_blank_padded(stored.ApplIdentityData, "");
    stored.PutApplType = identity_.appl_type;
    fill_blank_padded(stored.PutApplName, identity_.appl_name);
    put_date_and_time(stored);
    fill_blank_padded(stored.ApplOriginData, "");
  }

  // MQ hands the filled-in fields back in the application's descriptor.
  if (md != nullptr) copy_descriptor_out(stored, *md);

  if (length > 0 && buffer != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    message.data.assign(bytes, bytes + length);
  }
  // The properties of the application's handles, then those the exits set
  // on theirs; an exit that left MQHM_NONE in its MQAXP adds nothing.
  message.properties = std::move(composed.properties);
  auto& handles = MessageHandles::instance();
  for (auto& exit_instance : exits_) {
    for (auto& property : handles.properties(exit_instance->current_message_handle())
                              .value_or(std::vector<Property>{})) {
      set_or_replace(message.properties, std::move(property));
    }
  }
  // On return the new handle reflects the message put, as an application
  // getting it would see it: without the exits' own properties.
  if (pmo != nullptr && pmo->Version >= 3 && pmo->NewMsgHandle != MQHM_NONE &&
      pmo->NewMsgHandle != MQHM_UNUSABLE_HMSG) {
    std::vector<Property> reflected;
    for (const auto& property : message.properties) {
      if (!exit_property(property.name)) reflected.push_back(property);
    }
    handles.replace_all(pmo->NewMsgHandle, reflected);
    handles.set_descriptor(pmo->NewMsgHandle, stored);
  }
  return message;
}

bool Connection::exit_property(const std::string& name) const {
  return std::any_of(exits_.begin(), exits_.end(), [&](const auto& exit_instance) {
    return property_under(name, exit_instance->exit_property_prefix());
  });
}

void Connection::take_property_folders(StoredMessage& message) {
  if (std::memcmp(message.md.Format, "MQHRF2  ", 8) != 0) return;
  // MQ takes the property folders of an MQRFH2 the application put out of
  // the data; a property also set through the API keeps the API's value.
  Rfh2Contents contents;
  if (read_rfh2(message.data.data(), message.data.size(), contents) != MQRC_NONE) return;
  for (auto& property : contents.properties) {
    const bool set_by_api = std::any_of(message.properties.begin(), message.properties.end(),
                                        [&](const Property& p) { return p.name == property.name; });
    if (!set_by_api) message.properties.push_back(std::move(property));
  }
  DataWithoutProperties rest =
      without_property_folders(contents, message.data.data(), message.data.size(),
                               message.md.Encoding, message.md.CodedCharSetId);
  message.data = std::move(rest.data);
  fill_blank_padded(message.md.Format, rest.format);
  message.md.Encoding = rest.encoding;
  message.md.CodedCharSetId = rest.ccsid;
}

void Connection::store(const std::shared_ptr<Queue>& queue, StoredMessage message, bool syncpoint) {
  if (queue->attributes.property_control != MQPROP_V6COMPAT) take_property_folders(message);
  put_or_hold(queue, std::move(message), syncpoint);
}

void Connection::put_or_hold(const std::shared_ptr<Queue>& queue, StoredMessage message,
                             bool syncpoint) {
  if (syncpoint) {
    held_puts_.push_back({queue, std::move(message)});
  } else {
    queue->put(message);
  }
}

void Connection::send_on(const RemoteQueue& remote, StoredMessage message, bool syncpoint) {
  // The message as it would be stored, then wrapped in a transmission
  // header for the channel; its properties travel beside it.
  take_property_folders(message);
  StoredMessage transmitted;
  transmitted.md = message.md;
  fill_blank_padded(transmitted.md.Format, "MQXMIT  ");
  transmitted.data =
      wrap_for_transmission(remote.remote_queue, remote.remote_qmgr, message.md, message.data);
  transmitted.properties = std::move(message.properties);
  put_or_hold(qmgr_.queues_.find(remote.transmission_queue), std::move(transmitted), syncpoint);
}

void Connection::publish(const std::string& topic, const StoredMessage& message, bool syncpoint) {
  // Each copy tells its subscriber the topic it was published on, as MQ's
  // MQTopicString property (mqps.Top).
  StoredMessage publication = message;
  publication.properties = published_properties(message.properties);
  publication.properties.push_back(string_property("mqps.Top", topic));
  for (const auto& subscription : qmgr_.topics_.matching(topic)) {
    if (auto queue = qmgr_.queues_.find(subscription.queue)) store(queue, publication, syncpoint);
  }
}

void Connection::put(MQHOBJ hobj, MQMD* md, MQPMO* pmo, MQLONG length, const void* buffer,
                     MQLONG* comp_code, MQLONG* reason) {
  const auto found = objects_.find(hobj);
  if (found == objects_.end()) return set_result(comp_code, reason, MQCC_FAILED, MQRC_HOBJ_ERROR);
  const OpenObject& object = found->second;
  if ((object.options & MQOO_OUTPUT) == 0) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_NOT_OPEN_FOR_OUTPUT);
  }
  if (md != nullptr && std::memcmp(md->StrucId, "MD  ", 4) != 0) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_MD_ERROR);
  }
  if (pmo == nullptr || std::memcmp(pmo->StrucId, "PMO ", 4) != 0) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_PMO_ERROR);
  }
  if (length < 0 || (length > 0 && buffer == nullptr)) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_BUFFER_LENGTH_ERROR);
  }
  ComposedPut composed = compose_put(md, *pmo);
  if (composed.reason != MQRC_NONE) {
    return set_result(comp_code, reason, MQCC_FAILED, composed.reason);
  }
  std::shared_ptr<Queue> queue;
  if (!object.topic && !object.remote) {
    queue = qmgr_.queues_.find(object.name);
    if (queue == nullptr) return set_result(comp_code, reason, MQCC_FAILED, MQRC_Q_DELETED);
    if (queue->attributes.definition_type == MQQDT_TEMPORARY_DYNAMIC &&
        composed.md.Persistence == MQPER_PERSISTENT) {
      return set_result(comp_code, reason, MQCC_FAILED, MQRC_PERSISTENT_NOT_ALLOWED);
    }
  }
  const StoredMessage message = build_message(std::move(composed), md, pmo, length, buffer);
  // Outside a unit of work unless asked: the default of every platform
  // but z/OS.
  const bool syncpoint = (pmo->Options & MQPMO_SYNCPOINT) != 0;
  if (object.topic) {
    publish(object.name, message, syncpoint);
    fill_blank_padded(pmo->ResolvedQName, "");
  } else if (object.remote) {
    send_on(*object.remote, message, syncpoint);
    fill_blank_padded(pmo->ResolvedQName, object.remote->remote_queue);
    fill_blank_padded(pmo->ResolvedQMgrName, object.remote->remote_qmgr);
    return set_result(comp_code, reason, MQCC_OK, MQRC_NONE);
  } else {
    store(queue, message, syncpoint);
    fill_blank_padded(pmo->ResolvedQName, object.name);
  }
  fill_blank_padded(pmo->ResolvedQMgrName, qmgr_.name_);
  set_result(comp_code, reason, MQCC_OK, MQRC_NONE);
}

void Connection::MQPUT(MQHOBJ Hobj, PMQMD pMsgDesc, PMQPMO pPutMsgOpts, MQLONG BufferLength,
                       PMQVOID pBuffer, PMQLONG pCompCode, PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  MQHOBJ hobj = Hobj;
  PMQMD md = pMsgDesc;
  PMQPMO pmo = pPutMsgOpts;
  MQLONG length = BufferLength;
  PMQVOID buffer = pBuffer;
  const Chain chain = run_before<MQ_PUT_EXIT>(MQXF_PUT, &hconn, &hobj, &md, &pmo, &length, &buffer,
                                              pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    put(hobj, md, pmo, length, buffer, pCompCode, pReason);
  }
  after_response(run_after<MQ_PUT_EXIT>(MQXF_PUT, chain, &hconn, &hobj, &md, &pmo, &length, &buffer,
                                        pCompCode, pReason),
                 pCompCode, pReason);
}

void Connection::put1(MQOD* od, MQMD* md, MQPMO* pmo, MQLONG length, const void* buffer,
                      MQLONG* comp_code, MQLONG* reason) {
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  open(od, MQOO_OUTPUT, &hobj, comp_code, reason, true);
  if (hobj == MQHO_UNUSABLE_HOBJ) return;
  put(hobj, md, pmo, length, buffer, comp_code, reason);
  objects_.erase(hobj);
}

void Connection::MQPUT1(PMQOD pObjDesc, PMQMD pMsgDesc, PMQPMO pPutMsgOpts, MQLONG BufferLength,
                        PMQVOID pBuffer, PMQLONG pCompCode, PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  PMQOD od = pObjDesc;
  PMQMD md = pMsgDesc;
  PMQPMO pmo = pPutMsgOpts;
  MQLONG length = BufferLength;
  PMQVOID buffer = pBuffer;
  const Chain chain = run_before<MQ_PUT1_EXIT>(MQXF_PUT1, &hconn, &od, &md, &pmo, &length, &buffer,
                                               pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    put1(od, md, pmo, length, buffer, pCompCode, pReason);
  }
  after_response(run_after<MQ_PUT1_EXIT>(MQXF_PUT1, chain, &hconn, &od, &md, &pmo, &length, &buffer,
                                         pCompCode, pReason),
                 pCompCode, pReason);
}

}  // namespace mqsim
