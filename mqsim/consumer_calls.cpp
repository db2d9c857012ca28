// MQCB and MQCTL: consumer functions, and the delivery of messages to them.
#include <cstring>
#include "message_handles.h"
#include "mqi_common.h"
#include "mqi_defaults.h"
#include "property_delivery.h"

namespace mqsim {

using namespace mqi;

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
        consumers_.push_back(Consumer{hobj, *cbd,
                                      md != nullptr ? *md : message_descriptor("        "),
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
  after_response(run_after<MQ_CB_EXIT>(MQXF_CB, chain, &hconn, &operation, &cbd, &hobj, &md, &gmo,
                                       pCompCode, pReason),
                 pCompCode, pReason);
}

void Connection::deliver(Consumer& consumer, MQLONG call_type, const StoredMessage* message) {
  begin_call();
  const std::string queue_name = objects_[consumer.hobj].name;
  const auto queue = qmgr_.queues_.find(queue_name);
  const MQLONG property_control = queue ? queue->attributes.property_control : MQPROP_COMPATIBILITY;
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
  if (chain.response == MQXCC_OK)
    consumer.descriptor.CallbackFunction(hconn, pmd, pgmo, buffer, pcbc);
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
      if (discard_if_expired(*message)) {
        delivered = true;
        continue;
      }
      // The consumer function ends the unit of work with MQCMIT or MQBACK;
      // backed out, the message comes again.
      if ((consumer.gmo.Options & MQGMO_SYNCPOINT) != 0) {
        held_gets_.push_back({queue, *message});
      } else {
        report_delivery(*message);
      }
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
