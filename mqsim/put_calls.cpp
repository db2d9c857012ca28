// MQPUT and MQPUT1: the message as MQ stores it, to a queue, through a
// transmission queue, to a topic's subscribers, or to each queue of a
// distribution list; synchronously, or with MQPMO_ASYNC_RESPONSE
// answered at once and told later by MQSTAT.
#include <algorithm>
#include <cstring>
#include <optional>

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
  // The message carries the queue manager's true character set for
  // MQCCSI_Q_MGR; the putter's descriptor keeps what it gave, an input
  // field.
  if (stored.CodedCharSetId == MQCCSI_Q_MGR) stored.CodedCharSetId = qmgr_.ccsid_;
  // On the queue a reply-to queue names its queue manager: this one,
  // unless the putter named another or the queue is a remote definition.
  if (!field_text(stored.ReplyToQ).empty() && field_text(stored.ReplyToQMgr).empty()) {
    const auto remote = qmgr_.remote_queues_.find(field_text(stored.ReplyToQ));
    if (remote != qmgr_.remote_queues_.end()) {
      fill_blank_padded(stored.ReplyToQ, remote->second.remote_queue);
      fill_blank_padded(stored.ReplyToQMgr, remote->second.remote_qmgr);
    } else {
      fill_blank_padded(stored.ReplyToQMgr, qmgr_.name_);
    }
  }
  // Expiry counts from the put, in tenths of a second, under syncpoint too.
  if (stored.Expiry > 0) message.expires_at_millis = now_millis() + stored.Expiry * 100LL;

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
  DataWithoutProperties rest = without_property_folders(contents, message.data, message.md.Encoding,
                                                        message.md.CodedCharSetId);
  message.data = std::move(rest.data);
  fill_blank_padded(message.md.Format, rest.format);
  message.md.Encoding = rest.encoding;
  message.md.CodedCharSetId = rest.ccsid;
}

void Connection::store(const std::shared_ptr<Queue>& queue, StoredMessage message, bool syncpoint) {
  if (queue->attributes.property_control != MQPROP_V6COMPAT) take_property_folders(message);
  put_or_hold(queue, message, syncpoint);
  stream(queue, message, syncpoint);
  report_arrival(queue, message, syncpoint);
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

std::size_t Connection::publish(const std::string& topic, const StoredMessage& message,
                                bool syncpoint) {
  // Each copy tells its subscriber the topic it was published on, as MQ's
  // MQTopicString property (mqps.Top).
  StoredMessage publication = message;
  publication.properties = published_properties(message.properties);
  publication.properties.push_back(string_property("mqps.Top", topic));
  const auto subscriptions = qmgr_.topics_.matching(topic);
  for (const auto& subscription : subscriptions) {
    if (auto queue = qmgr_.queues_.find(subscription.queue)) store(queue, publication, syncpoint);
  }
  return subscriptions.size();
}

MQLONG Connection::refusal(const std::shared_ptr<Queue>& queue) const {
  if (queue->attributes.put_inhibited) return MQRC_PUT_INHIBITED;
  if (queue->attributes.max_depth) {
    const auto held = std::count_if(held_puts_.begin(), held_puts_.end(),
                                    [&](const Held& h) { return h.queue == queue; });
    if (queue->depth() + static_cast<std::size_t>(held) >= *queue->attributes.max_depth) {
      return MQRC_Q_FULL;
    }
  }
  return MQRC_NONE;
}

MQLONG Connection::refusal_with_stream(const std::shared_ptr<Queue>& queue) const {
  if (const MQLONG r = refusal(queue); r != MQRC_NONE) return r;
  const QueueAttributes& attributes = queue->attributes;
  if (attributes.stream_queue.empty() ||
      attributes.stream_quality != StreamQuality::kMustDuplicate) {
    return MQRC_NONE;
  }
  const auto copy_to = qmgr_.queues_.find(attributes.stream_queue);
  return copy_to ? refusal(copy_to) : MQRC_UNKNOWN_OBJECT_NAME;
}

namespace {

// A put that asks for a reply or a report needs a queue to send it to.
bool needs_reply_queue(const MQMD& md) {
  constexpr MQLONG kReports =
      MQRO_COA | MQRO_COD | MQRO_EXPIRATION | MQRO_EXCEPTION | MQRO_PAN | MQRO_NAN;
  return md.MsgType == MQMT_REQUEST || (md.Report & kReports) != 0;
}

// What an asynchronous put hands back of the descriptor: the origin
// context and identity data it set, and the ids it was asked to make.
void keep_async_subset(const MQMD& put, MQMD& md, MQLONG options) {
  std::memcpy(md.ApplIdentityData, put.ApplIdentityData, sizeof md.ApplIdentityData);
  md.PutApplType = put.PutApplType;
  std::memcpy(md.PutApplName, put.PutApplName, sizeof md.PutApplName);
  std::memcpy(md.ApplOriginData, put.ApplOriginData, sizeof md.ApplOriginData);
  if ((options & MQPMO_NEW_MSG_ID) != 0) std::memcpy(md.MsgId, put.MsgId, sizeof md.MsgId);
  if ((options & MQPMO_NEW_CORREL_ID) != 0) {
    std::memcpy(md.CorrelId, put.CorrelId, sizeof md.CorrelId);
  }
}

}  // namespace

Connection::Outcome Connection::put_to_one(const OpenObject& object, ComposedPut composed, MQMD* md,
                                           MQPMO& pmo, MQLONG length, const void* buffer) {
  pmo.KnownDestCount = pmo.UnknownDestCount = pmo.InvalidDestCount = 0;
  std::shared_ptr<Queue> queue;
  if (!object.topic && !object.remote) {
    queue = qmgr_.queues_.find(object.name);
    MQLONG refused = queue == nullptr ? MQRC_Q_DELETED : refusal_with_stream(queue);
    if (refused == MQRC_NONE && queue->attributes.definition_type == MQQDT_TEMPORARY_DYNAMIC &&
        composed.md.Persistence == MQPER_PERSISTENT) {
      refused = MQRC_PERSISTENT_NOT_ALLOWED;
    }
    if (refused != MQRC_NONE) {
      pmo.InvalidDestCount = 1;
      return {MQCC_FAILED, refused};
    }
  }
  const StoredMessage message = build_message(std::move(composed), md, &pmo, length, buffer);
  // Outside a unit of work unless asked: the default of every platform
  // but z/OS.
  const bool syncpoint = (pmo.Options & MQPMO_SYNCPOINT) != 0;
  if (object.topic) {
    const std::size_t matched = publish(object.name, message, syncpoint);
    fill_blank_padded(pmo.ResolvedQName, "");
    fill_blank_padded(pmo.ResolvedQMgrName, qmgr_.name_);
    // Published all the same; the warning only when the putter asked.
    if (matched == 0 && (pmo.Options & MQPMO_WARN_IF_NO_SUBS_MATCHED) != 0) {
      return {MQCC_WARNING, MQRC_NO_SUBS_MATCHED};
    }
  } else if (object.remote) {
    send_on(*object.remote, message, syncpoint);
    fill_blank_padded(pmo.ResolvedQName, object.remote->remote_queue);
    fill_blank_padded(pmo.ResolvedQMgrName, object.remote->remote_qmgr);
    pmo.UnknownDestCount = 1;
  } else {
    store(queue, message, syncpoint);
    fill_blank_padded(pmo.ResolvedQName, object.name);
    fill_blank_padded(pmo.ResolvedQMgrName, qmgr_.name_);
    pmo.KnownDestCount = 1;
  }
  return {};
}

void Connection::put(MQHOBJ hobj, MQMD* md, MQPMO* pmo, MQLONG length, const void* buffer,
                     MQLONG* comp_code, MQLONG* reason) {
  const auto found = objects_.find(hobj);
  if (found == objects_.end()) return set_result(comp_code, reason, MQCC_FAILED, MQRC_HOBJ_ERROR);
  OpenObject& object = found->second;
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
  // Records are for the queues of a distribution list only.
  const bool list = !object.list.empty();
  if (pmo->Version >= 2 && (pmo->RecsPresent < 0 || (pmo->RecsPresent > 0 && !list))) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_RECS_PRESENT_ERROR);
  }
  if (list) {
    if (const MQLONG r = check_put_message_records(*pmo); r != MQRC_NONE) {
      return set_result(comp_code, reason, MQCC_FAILED, r);
    }
  }
  ComposedPut composed = compose_put(md, *pmo);
  if (composed.reason != MQRC_NONE) {
    return set_result(comp_code, reason, MQCC_FAILED, composed.reason);
  }
  if (needs_reply_queue(composed.md) && field_text(composed.md.ReplyToQ).empty()) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_MISSING_REPLY_TO_Q);
  }
  // What the application's descriptor held, for an asynchronous put that
  // hands back only part of what MQ filled in.
  const bool async = (pmo->Options & MQPMO_ASYNC_RESPONSE) != 0;
  const std::optional<MQMD> given =
      md != nullptr ? std::optional<MQMD>(full_descriptor(*md)) : std::nullopt;
  const Outcome outcome = list ? put_to_list(object, std::move(composed), md, *pmo, length, buffer)
                               : put_to_one(object, std::move(composed), md, *pmo, length, buffer);
  if (!async) return set_result(comp_code, reason, outcome.comp_code, outcome.reason);

  // The application goes on at once; MQSTAT tells it later how the put
  // went, a list's destinations each counted.
  if (list) {
    for (std::size_t i = 0; i < object.list.size(); ++i) {
      const ListEntry& entry = object.list[i];
      async_status_.record(object.put_outcomes[i].CompCode, object.put_outcomes[i].Reason,
                           {MQOT_Q,
                            entry.queue_name,
                            entry.qmgr_name,
                            entry.remote ? entry.remote->remote_queue : entry.local_queue,
                            entry.remote ? entry.remote->remote_qmgr : qmgr_.name_,
                            {}});
    }
  } else {
    async_status_.record(outcome.comp_code, outcome.reason,
                         {object.topic ? MQOT_TOPIC : MQOT_Q, object.object_name,
                          object.remote ? object.remote->remote_qmgr : qmgr_.name_,
                          object.topic    ? std::string()
                          : object.remote ? object.remote->remote_queue
                                          : object.name,
                          object.remote ? object.remote->remote_qmgr : qmgr_.name_,
                          object.topic ? object.name : std::string()});
  }
  if (given && qmgr_.copy_settings_.async_put_returns_descriptor_subset) {
    MQMD kept = *given;
    if (outcome.comp_code != MQCC_FAILED) {
      keep_async_subset(full_descriptor(*md), kept, pmo->Options);
    }
    copy_descriptor_out(kept, *md);
  }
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
  // MQPUT1 answers for a list's destinations in the MQOD's records only.
  if (pmo != nullptr && pmo->Version >= 2 && pmo->RecsPresent > 0 &&
      (pmo->ResponseRecOffset != 0 || pmo->ResponseRecPtr != nullptr)) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_RESPONSE_RECORDS_ERROR);
  }
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  open(od, MQOO_OUTPUT, &hobj, comp_code, reason, true);
  if (hobj == MQHO_UNUSABLE_HOBJ) return;
  put(hobj, md, pmo, length, buffer, comp_code, reason);
  const OpenObject& object = objects_.at(hobj);
  if (!object.list.empty() && reason != nullptr && *reason == MQRC_MULTIPLE_REASONS) {
    if (auto* records = record_array(od, od->ResponseRecOffset, od->ResponseRecPtr)) {
      const std::size_t count =
          std::min(object.put_outcomes.size(), static_cast<std::size_t>(od->RecsPresent));
      std::memcpy(records, object.put_outcomes.data(), count * sizeof(MQRR));
    }
  }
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
