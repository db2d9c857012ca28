// MQCB: consumer functions, and the delivery of messages to them.
#include <cstring>
#include "consumer_context.h"
#include "message_handles.h"
#include "mqi_common.h"
#include "mqi_defaults.h"
#include "property_delivery.h"
#include "structure_versions.h"

namespace mqsim {

using namespace mqi;

namespace {

// Set while this thread runs a consumer function of any connection: MQCTL
// MQOP_START_WAIT cannot be issued from there.
thread_local bool t_in_consumer_function = false;

bool names_a_function(const MQCBD& cbd) {
  return cbd.CallbackName[0] != '\0' && cbd.CallbackName[0] != ' ';
}

bool browses(const MQGMO& gmo) {
  return (gmo.Options & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT)) != 0;
}

}  // namespace

bool in_consumer_function() { return t_in_consumer_function; }

void Connection::MQCB(MQLONG Operation, MQCBD* pCallbackDesc, MQHOBJ Hobj, PMQMD pMsgDesc,
                      PMQGMO pGetMsgOpts, PMQLONG pCompCode, PMQLONG pReason) {
  begin_call();
  MQHCONN hconn = hconn_;
  MQLONG operation = Operation;
  MQCBD* cbd = pCallbackDesc;
  MQHOBJ hobj = Hobj;
  PMQMD md = pMsgDesc;
  PMQGMO gmo = pGetMsgOpts;
  const Chain chain = run_before<MQ_CB_EXIT>(MQXF_CB, &hconn, &operation, &cbd, &hobj, &md, &gmo,
                                             pCompCode, pReason);
  if (before_allows(chain.response, pCompCode, pReason)) {
    const auto object = objects_.find(hobj);
    if (object == objects_.end()) {
      set_result(pCompCode, pReason, MQCC_FAILED, MQRC_HOBJ_ERROR);
    } else if (operation == MQOP_REGISTER) {
      // Without options, MQ's defaults: the consumer takes every message.
      MQGMO default_gmo{};
      std::memcpy(default_gmo.StrucId, "GMO ", 4);
      default_gmo.Version = 1;
      // The application's structures are read as far as their versions
      // reach; the consumer is given them at those versions.
      const MQGMO options = gmo != nullptr ? whole_copy(*gmo) : default_gmo;
      // A function by pointer only: IBM fails a descriptor with neither a
      // pointer nor a name, or with both, with 2486; the stand-in loads no
      // functions by name.
      if (cbd == nullptr || cbd->CallbackFunction == nullptr || names_a_function(*cbd)) {
        set_result(pCompCode, pReason, MQCC_FAILED, MQRC_CALLBACK_ROUTINE_ERROR);
      } else if (browses(options) && (object->second.options & MQOO_BROWSE) == 0) {
        set_result(pCompCode, pReason, MQCC_FAILED, MQRC_NOT_OPEN_FOR_BROWSE);
      } else if (!browses(options) && (object->second.options & kInputOptions) == 0) {
        set_result(pCompCode, pReason, MQCC_FAILED, MQRC_NOT_OPEN_FOR_INPUT);
      } else {
        // One consumer an object handle: registering again replaces it.
        consumers_.insert_or_assign(
            hobj,
            Consumer{hobj, *cbd, md != nullptr ? whole_copy(*md) : message_descriptor("        "),
                     options});
        // A browsing consumer starts before the first message, and browses
        // on from each message it was given.
        if (browses(options)) object->second.browse_cursor.reset();
        set_result(pCompCode, pReason, MQCC_OK, MQRC_NONE);
      }
    } else if (operation == MQOP_DEREGISTER) {
      if (consumers_.erase(hobj) == 0) {
        set_result(pCompCode, pReason, MQCC_FAILED, MQRC_CALLBACK_NOT_REGISTERED);
      } else {
        set_result(pCompCode, pReason, MQCC_OK, MQRC_NONE);
      }
    } else {
      set_result(pCompCode, pReason, MQCC_FAILED, MQRC_OPTIONS_ERROR);
    }
  }
  after_response(run_after<MQ_CB_EXIT>(MQXF_CB, chain, &hconn, &operation, &cbd, &hobj, &md, &gmo,
                                       pCompCode, pReason),
                 pCompCode, pReason);
}

std::optional<Connection::Delivery> Connection::next_delivery(const Consumer& consumer,
                                                              long wait_millis) {
  OpenObject& object = objects_[consumer.hobj];
  auto queue = qmgr_.queues_.find(object.name);
  if (!queue) return std::nullopt;
  // The consumer's descriptor and options select as an MQGET's do; a
  // browsing consumer browses on from the last message it was given.
  MQGMO gmo = consumer.gmo;
  if (browses(gmo)) gmo.Options = (gmo.Options & ~MQGMO_BROWSE_FIRST) | MQGMO_BROWSE_NEXT;
  const MessageFilter filter = selection(object, queue, consumer.md, gmo);
  discard_expired(queue, filter);
  auto found = queue->get(filter, wait_millis, false);
  if (!found) return std::nullopt;
  Delivery delivery;
  // The message as the consumer receives it, its properties handed out as
  // an MQGET with these options would: the delivery's call begins here, so
  // that the exits' handles get theirs.
  begin_call();
  delivery.message = *found;
  hand_out_properties(delivery.message, &gmo, queue->attributes.property_control);
  delivery.passed_length = delivery.message.data.size();
  // Longer than MaxMsgLength: MaxMsgLength bytes of it, the warning an
  // MQGET's truncation gives, and, unless truncation is accepted, the
  // message stays where it is.
  const MQLONG limit = consumer.descriptor.MaxMsgLength;
  const bool truncated = limit != MQCBD_FULL_MSG_LENGTH && limit >= 0 &&
                         delivery.message.data.size() > static_cast<std::size_t>(limit);
  const bool accepted = (gmo.Options & MQGMO_ACCEPT_TRUNCATED_MSG) != 0;
  if (truncated) {
    delivery.passed_length = static_cast<std::size_t>(limit);
    delivery.comp_code = MQCC_WARNING;
    delivery.reason = accepted ? MQRC_TRUNCATED_MSG_ACCEPTED : MQRC_TRUNCATED_MSG_FAILED;
  }
  if (browses(gmo) || (truncated && !accepted)) {
    delivery.call_type = MQCBCT_MSG_NOT_REMOVED;
    if (browses(gmo) && (!truncated || accepted)) object.browse_cursor = found->position;
    return delivery;
  }
  const QueuePosition position = found->position;
  auto taken = queue->get([&](const StoredMessage& m) { return m.position == position; }, 0, true);
  if (!taken) return std::nullopt;  // another getter was first
  // The consumer function ends the unit of work with MQCMIT or MQBACK;
  // backed out, the message comes again.
  const bool syncpoint =
      (gmo.Options & MQGMO_SYNCPOINT) != 0 || ((gmo.Options & MQGMO_SYNCPOINT_IF_PERSISTENT) != 0 &&
                                               taken->md.Persistence == MQPER_PERSISTENT);
  if (syncpoint) {
    held_gets_.push_back({queue, *taken});
  } else {
    report_delivery(*taken);
  }
  return delivery;
}

void Connection::deliver(const Consumer& consumer, MQLONG call_type, const Delivery* delivery) {
  if (delivery == nullptr) begin_call();  // next_delivery began a message's
  const std::string queue_name = objects_[consumer.hobj].name;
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
  if (delivery != nullptr) {
    const StoredMessage& received = delivery->message;
    copy_descriptor_out(received.md, md);
    if (has_message_handle(&gmo)) {
      MessageHandles::instance().set_descriptor(gmo.MsgHandle, received.md);
    }
    fill_blank_padded(gmo.ResolvedQName, queue_name);
    // DataLength is the message's length; the buffer holds what was
    // passed, and MQGMO.ReturnedLength says how much that is.
    cbc.DataLength = static_cast<MQLONG>(received.data.size());
    data.assign(received.data.begin(),
                received.data.begin() + static_cast<long>(delivery->passed_length));
    cbc.BufferLength = static_cast<MQLONG>(data.size());
    if (gmo.Version >= 3) gmo.ReturnedLength = static_cast<MQLONG>(data.size());
    cbc.CompCode = delivery->comp_code;
    cbc.Reason = delivery->reason;
  }
  MQHCONN hconn = hconn_;
  PMQMD pmd = &md;
  PMQGMO pgmo = &gmo;
  PMQVOID buffer = data.empty() ? nullptr : data.data();
  PMQCBC pcbc = &cbc;
  const Chain chain =
      run_before<MQ_CALLBACK_EXIT>(MQXF_CALLBACK, &hconn, &pmd, &pgmo, &buffer, &pcbc);
  if (chain.response == MQXCC_OK) {
    t_in_consumer_function = true;
    consumer.descriptor.CallbackFunction(hconn, pmd, pgmo, buffer, pcbc);
    t_in_consumer_function = false;
  }
  run_after<MQ_CALLBACK_EXIT>(MQXF_CALLBACK, chain, &hconn, &pmd, &pgmo, &buffer, &pcbc);
}

void Connection::deliver_round(long wait_millis) {
  // The consumers as they stand now: a consumer function may register or
  // deregister consumers, or stop them all.
  std::vector<MQHOBJ> handles;
  for (const auto& [hobj, consumer] : consumers_) handles.push_back(hobj);
  for (const MQHOBJ hobj : handles) {
    if (stop_requested_.load()) return;
    const auto registered = consumers_.find(hobj);
    if (registered == consumers_.end()) continue;
    const Consumer consumer = registered->second;
    if (auto delivery = next_delivery(consumer, wait_millis)) {
      deliver(consumer, delivery->call_type, &*delivery);
    }
  }
}

}  // namespace mqsim
