// The MQI of the stand-in queue manager: each call runs the registered
// before-functions of every exit, performs the call with the arguments as
// the exits left them, and runs the after-functions.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "blank_padded.h"
#include "message_handles.h"
#include "mq/mq_constants.h"
#include "mqi_defaults.h"
#include "property_delivery.h"
#include "put_composition.h"
#include "queue_manager.h"
#include "rfh2.h"
#include "transmission_header.h"

namespace mqsim {

namespace {

constexpr MQLONG kInputOptions = MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE;

bool all_zero(const MQBYTE* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](MQBYTE b) { return b == 0; });
}

void set_result(MQLONG* comp_code, MQLONG* reason, MQLONG cc, MQLONG rc) {
  if (comp_code != nullptr) *comp_code = cc;
  if (reason != nullptr) *reason = rc;
}

// A message id as MQ makes them: "AMQ ", the queue manager name and a
// number unique in the process.
void new_message_id(MQBYTE (&id)[24], const std::string& qmgr) {
  static std::atomic<unsigned long long> counter{0};
  std::memcpy(id, "AMQ ", 4);
  fill_blank_padded(reinterpret_cast<char*>(id) + 4, 12, qmgr);
  const unsigned long long unique =
      (static_cast<unsigned long long>(getpid()) << 40) ^ (++counter) ^
      static_cast<unsigned long long>(
          std::chrono::steady_clock::now().time_since_epoch().count() << 20);
  std::memcpy(id + 16, &unique, 8);
}


std::string id_text(const MQBYTE (&id)[24]) {
  return std::string(reinterpret_cast<const char*>(id), sizeof id);
}

bool has_message_handle(const MQGMO* gmo) {
  return gmo != nullptr && gmo->Version >= 4 && gmo->MsgHandle != MQHM_NONE &&
         gmo->MsgHandle != MQHM_UNUSABLE_HMSG;
}

bool property_under(const std::string& name, const std::string& prefix) {
  if (prefix.empty()) return false;
  return name == prefix || name.compare(0, prefix.size() + 1, prefix + ".") == 0;
}

std::string charv_text(const MQCHARV& value, const void* base) {
  const char* text = value.VSOffset > 0 ? static_cast<const char*>(base) + value.VSOffset
                                        : static_cast<const char*>(value.VSPtr);
  if (text == nullptr) return {};
  if (value.VSLength == MQVS_NULL_TERMINATED) return text;
  if (value.VSLength <= 0) return {};
  return std::string(text, strnlen(text, static_cast<std::size_t>(value.VSLength)));
}

}  // namespace

// --- Exits around the calls ----------------------------------------------

// The before-functions run in the order of the exits' configuration, the
// after-functions in the reverse order, and only for the exits the
// before-chain reached. A before-function's ExitResponse decides whether
// the call is made and, with its ExitResponse2, whether the chain goes on:
// SKIP_FUNCTION and SUPPRESS_FUNCTION end it unless CONTINUE_CHAIN is
// given, SUPPRESS_CHAIN ends it after this exit, FAILED (or a value MQ does
// not know) ends it and fails the call. SUPPRESS_EXIT takes the exit out of
// the rest of the connection, the after-function of this call included.
template <typename ExitType, typename... Args>
Connection::Chain Connection::run_before(MQLONG function, Args... args) {
  Chain chain;
  chain.reached.assign(exits_.size(), false);
  for (std::size_t i = 0; i < exits_.size(); ++i) {
    ExitInstance& exit_instance = *exits_[i];
    if (exit_instance.suppressed()) continue;
    chain.reached[i] = true;
    PMQFUNC entry = exit_instance.registered(MQXR_BEFORE, function);
    if (entry == nullptr) continue;
    MQAXP& parms = exit_instance.prepare_call(MQXR_BEFORE, function);
    reinterpret_cast<ExitType*>(entry)(&parms, &exit_instance.context(), args...);
    const MQLONG response = parms.ExitResponse;
    const MQLONG response2 = parms.ExitResponse2;
    if (response != MQXCC_OK) exit_responses_.push_back(response);
    bool go_on = response2 != MQXR2_SUPPRESS_CHAIN;
    switch (response) {
      case MQXCC_OK: break;
      case MQXCC_SUPPRESS_EXIT:
        exit_instance.suppress();
        chain.reached[i] = false;
        break;
      case MQXCC_SKIP_FUNCTION:
      case MQXCC_SUPPRESS_FUNCTION:
        if (chain.response == MQXCC_OK) chain.response = response;
        go_on = response2 == MQXR2_CONTINUE_CHAIN;
        break;
      default:
        chain.response = MQXCC_FAILED;
        go_on = false;
    }
    if (!go_on) break;
  }
  return chain;
}

// After the call every after-function of the chain runs, whatever an
// earlier one answered. SUPPRESS_FUNCTION and SKIP_FUNCTION mean nothing
// once the call is made; FAILED, or a value MQ does not know, makes the
// call end with at least a warning and MQRC_API_EXIT_ERROR, as IBM
// documents for an after-function's unsupported response.
template <typename ExitType, typename... Args>
MQLONG Connection::run_after(MQLONG function, const Chain& chain, Args... args) {
  MQLONG outcome = MQXCC_OK;
  for (std::size_t i = exits_.size(); i-- > 0;) {
    ExitInstance& exit_instance = *exits_[i];
    if (!chain.reached[i] || exit_instance.suppressed()) continue;
    PMQFUNC entry = exit_instance.registered(MQXR_AFTER, function);
    if (entry == nullptr) continue;
    MQAXP& parms = exit_instance.prepare_call(MQXR_AFTER, function);
    reinterpret_cast<ExitType*>(entry)(&parms, &exit_instance.context(), args...);
    if (parms.ExitResponse == MQXCC_OK) continue;
    exit_responses_.push_back(parms.ExitResponse);
    switch (parms.ExitResponse) {
      case MQXCC_SUPPRESS_EXIT: exit_instance.suppress(); break;
      case MQXCC_SUPPRESS_FUNCTION:
      case MQXCC_SKIP_FUNCTION: break;
      default: outcome = MQXCC_FAILED;
    }
  }
  return outcome;
}

bool Connection::before_allows(MQLONG response, MQLONG* comp_code, MQLONG* reason) {
  switch (response) {
    case MQXCC_OK: return true;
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

void Connection::begin_call() {
  for (auto& exit_instance : exits_) exit_instance->begin_api_call();
}

// --- MQOPEN / MQCLOSE ---------------------------------------------------------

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
  OpenObject object;
  object.options = options;
  if (od->ObjectType == MQOT_Q) {
    object.name = field_text(od->ObjectName);
    const auto remote = qmgr_.remote_queues_.find(object.name);
    const auto model = qmgr_.models_.find(object.name);
    if (model != qmgr_.models_.end()) {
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
    } else if (!qmgr_.queues_.find(object.name)) {
      return set_result(comp_code, reason, MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME);
    } else if (od->Version >= 3) {
      fill_blank_padded(od->ResolvedQName, object.name);
    }
  } else if (od->ObjectType == MQOT_TOPIC) {
    auto topic = resolve_topic(*od);
    if (!topic) return set_result(comp_code, reason, MQCC_FAILED, MQRC_UNKNOWN_OBJECT_NAME);
    if ((options & kInputOptions) != 0) {
      return set_result(comp_code, reason, MQCC_FAILED, MQRC_OPTIONS_ERROR);
    }
    object.topic = true;
    object.name = *topic;
  } else {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_OBJECT_TYPE_ERROR);
  }
  *hobj = next_handle_++;
  objects_[*hobj] = object;
  set_result(comp_code, reason, MQCC_OK, MQRC_NONE);
}

void Connection::MQOPEN(PMQOD pObjDesc, MQLONG Options, PMQHOBJ pHobj, PMQLONG pCompCode,
                        PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  PMQOD od = pObjDesc;
  MQLONG options = Options;
  MQHOBJ local = MQHO_UNUSABLE_HOBJ;
  PMQHOBJ hobj = pHobj != nullptr ? pHobj : &local;
  const Chain chain = run_before<MQ_OPEN_EXIT>(MQXF_OPEN,&hconn, &od, &options, &hobj, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    open(od, options, hobj, pCompCode, pReason);
  }
  after_response(run_after<MQ_OPEN_EXIT>(MQXF_OPEN, chain,&hconn, &od, &options, &hobj, pCompCode, pReason), pCompCode, pReason);
}

void Connection::MQCLOSE(PMQHOBJ pHobj, MQLONG Options, PMQLONG pCompCode, PMQLONG pReason) {
  if (pHobj == nullptr) return set_result(pCompCode, pReason, MQCC_FAILED, MQRC_HOBJ_ERROR);
  const auto object = objects_.find(*pHobj);
  if (object != objects_.end()) {
    if (!object->second.topic && !object->second.remote) {
      // A close that cannot delete what it was asked to leaves the handle
      // open.
      if (const MQLONG r = close_queue(object->second, Options); r != MQRC_NONE) {
        return set_result(pCompCode, pReason, MQCC_FAILED, r);
      }
    }
    objects_.erase(object);
  } else {
    const auto sub = subscriptions_.find(*pHobj);
    if (sub == subscriptions_.end()) {
      return set_result(pCompCode, pReason, MQCC_FAILED, MQRC_HOBJ_ERROR);
    }
    qmgr_.topics_.unsubscribe(sub->second);  // subscriptions here are not durable
    subscriptions_.erase(sub);
  }
  *pHobj = MQHO_UNUSABLE_HOBJ;
  set_result(pCompCode, pReason, MQCC_OK, MQRC_NONE);
}

// --- MQPUT / MQPUT1 ---------------------------------------------------------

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
  if (stored.Priority == MQPRI_PRIORITY_AS_Q_DEF) stored.Priority = 0;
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
    const bool set_by_api =
        std::any_of(message.properties.begin(), message.properties.end(),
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

void Connection::store(const std::shared_ptr<Queue>& queue, StoredMessage message,
                       bool syncpoint) {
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

void Connection::commit() {
  for (auto& held : held_puts_) held.queue->put(held.message);
  held_puts_.clear();
  held_gets_.clear();
}

void Connection::back_out() {
  held_puts_.clear();
  for (auto& held : held_gets_) {
    ++held.message.md.BackoutCount;
    held.queue->reinstate(held.message);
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

void Connection::publish(const std::string& topic, const StoredMessage& message,
                         bool syncpoint) {
  // Each copy tells its subscriber the topic it was published on, as MQ's
  // MQTopicString property (mqps.Top).
  StoredMessage publication = message;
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
  const Chain chain = run_before<MQ_PUT_EXIT>(MQXF_PUT,&hconn, &hobj, &md, &pmo, &length, &buffer, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    put(hobj, md, pmo, length, buffer, pCompCode, pReason);
  }
  after_response(run_after<MQ_PUT_EXIT>(MQXF_PUT, chain,&hconn, &hobj, &md, &pmo, &length, &buffer, pCompCode, pReason), pCompCode, pReason);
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
  const Chain chain = run_before<MQ_PUT1_EXIT>(MQXF_PUT1,&hconn, &od, &md, &pmo, &length, &buffer, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    put1(od, md, pmo, length, buffer, pCompCode, pReason);
  }
  after_response(run_after<MQ_PUT1_EXIT>(MQXF_PUT1, chain,&hconn, &od, &md, &pmo, &length, &buffer, pCompCode, pReason), pCompCode, pReason);
}

// --- MQGET ------------------------------------------------------------------

void Connection::hand_out_properties(StoredMessage& message, const MQGMO* gmo,
                                     MQLONG property_control) {
  auto& handles = MessageHandles::instance();
  // First the exits take what is under their prefixes, unless they opted
  // out for this call: then MQ leaves it with the message.
  std::vector<Property> for_application;
  struct ForExit {
    const ExitInstance* exit;
    Property property;
  };
  std::vector<ForExit> for_exits;
  for (const auto& property : message.properties) {
    bool taken = false;
    for (auto& exit_instance : exits_) {
      const MQHMSG handle = exit_instance->current_message_handle();
      if (handle != MQHM_NONE && handle != MQHM_UNUSABLE_HMSG &&
          property_under(property.name, exit_instance->exit_property_prefix())) {
        for_exits.push_back({exit_instance.get(), property});
        taken = true;
      }
    }
    if (!taken) for_application.push_back(property);
  }
  const MQLONG options = gmo != nullptr ? gmo->Options : MQGMO_PROPERTIES_AS_Q_DEF;
  const bool application_handle = has_message_handle(gmo);
  const PropertyForm form = property_form(property_control, options, application_handle,
                                          for_application)
                                .value_or(PropertyForm::kDiscarded);
  for (auto& [exit_instance, property] : for_exits) {
    if (!exit_instance->settings().exit_properties_under_every_setting &&
        form != PropertyForm::kHandle) {
      continue;
    }
    const MQHMSG handle = exit_instance->current_message_handle();
    auto own = handles.properties(handle).value_or(std::vector<Property>{});
    own.push_back(std::move(property));
    handles.replace_all(handle, own);
  }
  switch (form) {
    case PropertyForm::kHandle: handles.replace_all(gmo->MsgHandle, for_application); break;
    case PropertyForm::kRfh2:
      if (!for_application.empty()) {
        const std::string format(message.md.Format, sizeof message.md.Format);
        auto header = build_rfh2(for_application, format, message.md.CodedCharSetId);
        message.data.insert(message.data.begin(), header.begin(), header.end());
        std::memcpy(message.md.Format, "MQHRF2  ", 8);
      }
      break;
    case PropertyForm::kDiscarded: break;
  }
}

void Connection::get(MQHOBJ hobj, MQMD* md, MQGMO* gmo, MQLONG length, void* buffer,
                     MQLONG* data_length, MQLONG* comp_code, MQLONG* reason) {
  const auto found = objects_.find(hobj);
  if (found == objects_.end()) return set_result(comp_code, reason, MQCC_FAILED, MQRC_HOBJ_ERROR);
  OpenObject& object = found->second;
  if (md != nullptr && std::memcmp(md->StrucId, "MD  ", 4) != 0) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_MD_ERROR);
  }
  if (gmo == nullptr || std::memcmp(gmo->StrucId, "GMO ", 4) != 0) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_GMO_ERROR);
  }
  const bool browse = (gmo->Options & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT)) != 0;
  if (browse && (object.options & MQOO_BROWSE) == 0) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_NOT_OPEN_FOR_BROWSE);
  }
  if (!browse && (object.options & kInputOptions) == 0) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_NOT_OPEN_FOR_INPUT);
  }
  if (length < 0 || (length > 0 && buffer == nullptr) || data_length == nullptr) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_BUFFER_LENGTH_ERROR);
  }
  if ((gmo->Options & MQGMO_PROPERTIES_IN_HANDLE) != 0 && !has_message_handle(gmo)) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_HMSG_ERROR);
  }
  auto queue = qmgr_.queues_.find(object.name);
  if (!queue) return set_result(comp_code, reason, MQCC_FAILED, MQRC_Q_DELETED);
  // Without a descriptor the handle's stands in for it, unless the
  // properties are to come back in the data.
  const bool application_handle = has_message_handle(gmo);
  const bool properties_in_data =
      (gmo->Options & MQGMO_PROPERTIES_FORCE_MQRFH2) != 0 ||
      ((gmo->Options & (MQGMO_PROPERTIES_IN_HANDLE | MQGMO_NO_PROPERTIES |
                        MQGMO_PROPERTIES_COMPATIBILITY)) == 0 &&
       queue->attributes.property_control == MQPROP_FORCE_MQRFH2);
  if (md == nullptr && (!application_handle || properties_in_data)) {
    return set_result(comp_code, reason, MQCC_FAILED, MQRC_MD_ERROR);
  }
  const MQMD input = md != nullptr ? *md
                                   : MessageHandles::instance()
                                         .descriptor(gmo->MsgHandle)
                                         .value_or(message_descriptor("        "));

  // Match on the ids the application gave, as MQ does by default; a browse
  // moves on from what this handle has browsed since its first.
  if ((gmo->Options & MQGMO_BROWSE_FIRST) != 0) object.browsed.clear();
  const MQLONG match = gmo->Version >= 2 ? gmo->MatchOptions
                                         : MQMO_MATCH_MSG_ID | MQMO_MATCH_CORREL_ID;
  MQBYTE msg_id[24], correl_id[24];
  std::memcpy(msg_id, input.MsgId, 24);
  std::memcpy(correl_id, input.CorrelId, 24);
  const MessageFilter filter = [&](const StoredMessage& m) {
    if ((match & MQMO_MATCH_MSG_ID) && !all_zero(msg_id, 24) &&
        std::memcmp(m.md.MsgId, msg_id, 24) != 0) {
      return false;
    }
    if ((match & MQMO_MATCH_CORREL_ID) && !all_zero(correl_id, 24) &&
        std::memcmp(m.md.CorrelId, correl_id, 24) != 0) {
      return false;
    }
    return !browse || object.browsed.count(id_text(m.md.MsgId)) == 0;
  };
  const long wait = (gmo->Options & MQGMO_WAIT) != 0
                        ? (gmo->WaitInterval == MQWI_UNLIMITED ? -1L : gmo->WaitInterval)
                        : 0L;
  auto candidate = queue->get(filter, wait, false);
  if (!candidate) return set_result(comp_code, reason, MQCC_FAILED, MQRC_NO_MSG_AVAILABLE);

  StoredMessage message = *candidate;
  // The exit handles that a get failing with 2080 leaves as they were.
  std::vector<std::pair<MQHMSG, std::vector<Property>>> kept_handles;
  auto& handles = MessageHandles::instance();
  for (const auto& exit_instance : exits_) {
    const MQHMSG handle = exit_instance->current_message_handle();
    if (exit_instance->settings().exit_handle_filled_on_truncated_failure ||
        handle == MQHM_NONE || handle == MQHM_UNUSABLE_HMSG) {
      continue;
    }
    kept_handles.emplace_back(handle, handles.properties(handle).value_or(std::vector<Property>{}));
  }
  hand_out_properties(message, gmo, queue->attributes.property_control);
  const bool accept_truncated = (gmo->Options & MQGMO_ACCEPT_TRUNCATED_MSG) != 0;
  const bool fits = message.data.size() <= static_cast<std::size_t>(length);
  if (browse) {
    // A browse too long for its buffer leaves the cursor where it was
    // (before the first message after MQGMO_BROWSE_FIRST), unless the
    // application accepts the truncation.
    if (fits || accept_truncated) object.browsed.insert(id_text(message.md.MsgId));
  } else if (fits || accept_truncated) {
    const auto taken = queue->get(
        [&](const StoredMessage& m) {
          return std::memcmp(m.md.MsgId, candidate->md.MsgId, 24) == 0;
        },
        0, true);
    if (!taken) return set_result(comp_code, reason, MQCC_FAILED, MQRC_NO_MSG_AVAILABLE);
    // Under syncpoint it stays the unit of work's until MQCMIT or MQBACK.
    const bool syncpoint =
        (gmo->Options & MQGMO_SYNCPOINT) != 0 ||
        ((gmo->Options & MQGMO_SYNCPOINT_IF_PERSISTENT) != 0 &&
         taken->md.Persistence == MQPER_PERSISTENT);
    if (syncpoint) held_gets_.push_back({queue, *taken});
  }
  // The descriptor and as much data as fits come back even when the
  // message stays on the queue because it does not fit.
  if (md != nullptr) copy_descriptor_out(message.md, *md);
  if (application_handle) handles.set_descriptor(gmo->MsgHandle, message.md);
  fill_blank_padded(gmo->ResolvedQName, object.name);
  const std::size_t copied = std::min(message.data.size(), static_cast<std::size_t>(length));
  if (copied > 0) std::memcpy(buffer, message.data.data(), copied);
  *data_length = static_cast<MQLONG>(message.data.size());
  if (gmo->Version >= 3) gmo->ReturnedLength = static_cast<MQLONG>(copied);
  if (!fits) {
    if (!accept_truncated && !browse) {
      for (const auto& [handle, properties] : kept_handles) handles.replace_all(handle, properties);
    }
    return set_result(comp_code, reason, MQCC_WARNING,
                      accept_truncated ? MQRC_TRUNCATED_MSG_ACCEPTED : MQRC_TRUNCATED_MSG_FAILED);
  }
  set_result(comp_code, reason, MQCC_OK, MQRC_NONE);
}

void Connection::MQGET(MQHOBJ Hobj, PMQMD pMsgDesc, PMQGMO pGetMsgOpts, MQLONG BufferLength,
                       PMQVOID pBuffer, PMQLONG pDataLength, PMQLONG pCompCode, PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  MQHOBJ hobj = Hobj;
  PMQMD md = pMsgDesc;
  PMQGMO gmo = pGetMsgOpts;
  MQLONG length = BufferLength;
  PMQVOID buffer = pBuffer;
  MQLONG local_length = 0;
  PMQLONG data_length = pDataLength != nullptr ? pDataLength : &local_length;
  const Chain chain = run_before<MQ_GET_EXIT>(MQXF_GET,&hconn, &hobj, &md, &gmo, &length, &buffer, &data_length, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    get(hobj, md, gmo, length, buffer, data_length, pCompCode, pReason);
  }
  after_response(run_after<MQ_GET_EXIT>(MQXF_GET, chain,&hconn, &hobj, &md, &gmo, &length, &buffer, &data_length, pCompCode, pReason), pCompCode, pReason);
}

// --- MQSUB / MQSUBRQ --------------------------------------------------------

void Connection::subscribe(MQSD* sd, MQHOBJ* hobj, MQHOBJ* hsub, MQLONG* comp_code,
                           MQLONG* reason) {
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
    *hobj = next_handle_++;
    objects_[*hobj] = OpenObject{false, queue, MQOO_INPUT_AS_Q_DEF, {}, {}, {}};
  } else {
    const auto given = objects_.find(*hobj);
    if (given == objects_.end() || given->second.topic) {
      return set_result(comp_code, reason, MQCC_FAILED, MQRC_HOBJ_ERROR);
    }
    queue = given->second.name;
  }
  const Subscription subscription = qmgr_.topics_.subscribe(topic, queue);
  *hsub = next_handle_++;
  subscriptions_[*hsub] = subscription.id;
  set_result(comp_code, reason, MQCC_OK, MQRC_NONE);
}

void Connection::MQSUB(MQSD* pSubDesc, PMQHOBJ pHobj, PMQHOBJ pHsub, PMQLONG pCompCode,
                       PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  MQSD* sd = pSubDesc;
  MQHOBJ local_hobj = MQHO_NONE, local_hsub = MQHO_NONE;
  PMQHOBJ hobj = pHobj != nullptr ? pHobj : &local_hobj;
  PMQHOBJ hsub = pHsub != nullptr ? pHsub : &local_hsub;
  const Chain chain = run_before<MQ_SUB_EXIT>(MQXF_SUB,&hconn, &sd, &hobj, &hsub, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    subscribe(sd, hobj, hsub, pCompCode, pReason);
  }
  after_response(run_after<MQ_SUB_EXIT>(MQXF_SUB, chain,&hconn, &sd, &hobj, &hsub, pCompCode, pReason), pCompCode, pReason);
}

void Connection::MQSUBRQ(MQHOBJ Hsub, MQLONG Action, MQSRO* pSubRqOpts, PMQLONG pCompCode,
                         PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  MQHOBJ hsub = Hsub;
  MQLONG action = Action;
  MQSRO* sro = pSubRqOpts;
  const Chain chain = run_before<MQ_SUBRQ_EXIT>(MQXF_SUBRQ,&hconn, &hsub, &action, &sro, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    if (subscriptions_.count(hsub) == 0) {
      set_result(pCompCode, pReason, MQCC_FAILED, MQRC_HSUB_ERROR);
    } else {
      // The stand-in keeps no retained publications.
      if (sro != nullptr) sro->NumPubs = 0;
      set_result(pCompCode, pReason, MQCC_FAILED, MQRC_NO_RETAINED_MSG);
    }
  }
  after_response(run_after<MQ_SUBRQ_EXIT>(MQXF_SUBRQ, chain,&hconn, &hsub, &action, &sro, pCompCode, pReason), pCompCode, pReason);
}

// --- MQCB / MQCTL -------------------------------------------------------------

void Connection::MQCB(MQLONG Operation, MQCBD* pCallbackDesc, MQHOBJ Hobj, PMQMD pMsgDesc,
                      PMQGMO pGetMsgOpts, PMQLONG pCompCode, PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  MQLONG operation = Operation;
  MQCBD* cbd = pCallbackDesc;
  MQHOBJ hobj = Hobj;
  PMQMD md = pMsgDesc;
  PMQGMO gmo = pGetMsgOpts;
  const Chain chain = run_before<MQ_CB_EXIT>(MQXF_CB,&hconn, &operation, &cbd, &hobj, &md, &gmo, pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    const auto object = objects_.find(hobj);
    if (object == objects_.end() || (object->second.options & kInputOptions) == 0) {
      set_result(pCompCode, pReason, MQCC_FAILED, MQRC_HOBJ_ERROR);
    } else if (operation == MQOP_REGISTER) {
      if (cbd == nullptr || cbd->CallbackFunction == nullptr) {
        set_result(pCompCode, pReason, MQCC_FAILED, MQRC_CALLBACK_ERROR);
      } else {
        // Without a descriptor or options, MQ's defaults: the consumer takes
        // every message.
        MQGMO default_gmo{};
        std::memcpy(default_gmo.StrucId, "GMO ", 4);
        default_gmo.Version = 1;
        consumers_.push_back(Consumer{hobj, *cbd, md != nullptr ? *md : message_descriptor("        "),
                                      gmo != nullptr ? *gmo : default_gmo});
        set_result(pCompCode, pReason, MQCC_OK, MQRC_NONE);
      }
    } else if (operation == MQOP_DEREGISTER) {
      std::erase_if(consumers_, [&](const Consumer& c) { return c.hobj == hobj; });
      set_result(pCompCode, pReason, MQCC_OK, MQRC_NONE);
    } else {
      set_result(pCompCode, pReason, MQCC_FAILED, MQRC_OPTIONS_ERROR);
    }
  }
  after_response(run_after<MQ_CB_EXIT>(MQXF_CB, chain,&hconn, &operation, &cbd, &hobj, &md, &gmo, pCompCode, pReason), pCompCode, pReason);
}

void Connection::deliver(Consumer& consumer, MQLONG call_type, const StoredMessage* message) {
  begin_call();
  const std::string queue_name = objects_[consumer.hobj].name;
  const auto queue = qmgr_.queues_.find(queue_name);
  const MQLONG property_control =
      queue ? queue->attributes.property_control : MQPROP_COMPATIBILITY;
  MQMD md = consumer.md;
  MQGMO gmo = consumer.gmo;
  std::vector<unsigned char> data;
  MQCBC cbc{};
  std::memcpy(cbc.StrucId, "CBC ", 4);
  cbc.Version = 2;
  cbc.CallType = call_type;
  cbc.Hobj = consumer.hobj;
  cbc.CallbackArea = consumer.descriptor.CallbackArea;
  cbc.CompCode = MQCC_OK;
  cbc.Reason = MQRC_NONE;
  cbc.State = MQCS_NONE;
  if (message != nullptr) {
    StoredMessage received = *message;
    hand_out_properties(received, &gmo, property_control);
    copy_descriptor_out(received.md, md);
    if (has_message_handle(&gmo)) {
      MessageHandles::instance().set_descriptor(gmo.MsgHandle, received.md);
    }
    fill_blank_padded(gmo.ResolvedQName, queue_name);
    data = received.data;
    cbc.DataLength = static_cast<MQLONG>(data.size());
    cbc.BufferLength = static_cast<MQLONG>(data.size());
  }
  MQHCONN hconn = hconn_;
  PMQMD pmd = &md;
  PMQGMO pgmo = &gmo;
  PMQVOID buffer = data.empty() ? nullptr : data.data();
  PMQCBC pcbc = &cbc;
  const Chain chain =
      run_before<MQ_CALLBACK_EXIT>(MQXF_CALLBACK, &hconn, &pmd, &pgmo, &buffer, &pcbc);
  if (chain.response == MQXCC_OK) consumer.descriptor.CallbackFunction(hconn, pmd, pgmo, buffer, pcbc);
  run_after<MQ_CALLBACK_EXIT>(MQXF_CALLBACK, chain, &hconn, &pmd, &pgmo, &buffer, &pcbc);
}

bool Connection::deliver_available(long wait_millis) {
  // A message at a time per consumer in turn, until none is left.
  bool any = false;
  for (bool delivered = true; delivered;) {
    delivered = false;
    for (auto& consumer : consumers_) {
      auto queue = qmgr_.queues_.find(objects_[consumer.hobj].name);
      if (!queue) continue;
      auto message = queue->get([](const StoredMessage&) { return true; }, wait_millis, true);
      if (!message) continue;
      // The consumer function ends the unit of work with MQCMIT or MQBACK;
      // backed out, the message comes again.
      if ((consumer.gmo.Options & MQGMO_SYNCPOINT) != 0) held_gets_.push_back({queue, *message});
      deliver(consumer, MQCBCT_MSG_REMOVED, &*message);
      delivered = any = true;
    }
  }
  return any;
}

void Connection::stop_dispatcher() {
  if (!dispatcher_.joinable()) return;
  dispatching_ = false;
  dispatcher_.join();
}

void Connection::MQCTL(MQLONG Operation, MQCTLO*, PMQLONG pCompCode, PMQLONG pReason) {
  const bool start = Operation == MQOP_START || Operation == MQOP_START_WAIT;
  const bool stop = Operation == MQOP_STOP || Operation == MQOP_START_WAIT;
  if (!start && !stop) return set_result(pCompCode, pReason, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  if (start) {
    if (!consumers_started_) {
      consumers_started_ = true;
      for (auto& consumer : consumers_) {
        if (consumer.descriptor.Options & MQCBDO_START_CALL) {
          deliver(consumer, MQCBCT_START_CALL, nullptr);
        }
      }
    }
    if (Operation == MQOP_START_WAIT) {
      deliver_available(0);
    } else if (!dispatcher_.joinable()) {
      // MQOP_START: MQ's own thread delivers from now on, as messages come,
      // until MQOP_STOP; the application's thread goes on.
      dispatching_ = true;
      dispatcher_ = std::thread([this] {
        while (dispatching_.load()) deliver_available(kDispatchWaitMillis);
      });
    }
  }
  if (stop) stop_dispatcher();
  if (stop && consumers_started_) {
    consumers_started_ = false;
    for (auto& consumer : consumers_) {
      if (consumer.descriptor.Options & MQCBDO_STOP_CALL) {
        deliver(consumer, MQCBCT_STOP_CALL, nullptr);
      }
    }
  }
  set_result(pCompCode, pReason, MQCC_OK, MQRC_NONE);
}

}  // namespace mqsim
