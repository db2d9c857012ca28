#include "channel.h"

#include <cstring>
#include <vector>

#include "message_handles.h"
#include "mq/mq_constants.h"
#include "mqi_defaults.h"
#include "transmission_header.h"

namespace mqsim {

namespace {

ApplicationIdentity channel_agent(const std::string& channel) {
  ApplicationIdentity identity;
  identity.appl_name = "amqrmppa";
  identity.environment = MQXE_MCA;
  identity.user_id = "mqm";
  identity.channel_name = channel;
  identity.connection_name = "127.0.0.1(1414)";
  return identity;
}

}  // namespace

Channel::Channel(std::string name, QueueManager& from, std::string transmission_queue,
                 QueueManager& to)
    : name_(std::move(name)),
      transmission_queue_(std::move(transmission_queue)),
      sender_(from.connect(channel_agent(name_))),
      receiver_(to.connect(channel_agent(name_))) {
  MQOD od = queue_descriptor(transmission_queue_);
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  sender_->MQOPEN(&od, MQOO_INPUT_EXCLUSIVE, &transmission_hobj_, &cc, &rc);
}

Channel::~Channel() = default;

std::size_t Channel::transfer() {
  std::size_t moved = 0;
  if (!sender_->connected() || !receiver_->connected()) return moved;
  const MQHMSG sent_properties = sender_->create_message_handle();
  std::vector<unsigned char> buffer(4 * 1024 * 1024);
  for (;;) {
    // The sender MCA: the next message and its properties.
    MQMD md = message_descriptor("        ");
    MQGMO gmo{};
    std::memcpy(gmo.StrucId, "GMO ", 4);
    gmo.Version = 4;
    gmo.Options = MQGMO_NO_WAIT | MQGMO_NO_SYNCPOINT | MQGMO_PROPERTIES_IN_HANDLE;
    gmo.MsgHandle = sent_properties;
    MQLONG length = 0, cc = MQCC_OK, rc = MQRC_NONE;
    sender_->MQGET(transmission_hobj_, &md, &gmo, static_cast<MQLONG>(buffer.size()),
                   buffer.data(), &length, &cc, &rc);
    if (cc != MQCC_OK) break;
    auto message = unwrap_transmission(buffer.data(), static_cast<std::size_t>(length));
    if (!message) continue;  // not a transmission message: MQ would dead-letter it

    // The receiver MCA: the same message, put with the context it carries.
    const MQHMSG received_properties = receiver_->create_message_handle();
    for (auto& property : sender_->properties(sent_properties)) {
      receiver_->set_property(received_properties, property);
    }
    MQOD od = queue_descriptor(message->remote_queue);
    MQHOBJ target = MQHO_UNUSABLE_HOBJ;
    receiver_->MQOPEN(&od, MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT, &target, &cc, &rc);
    if (cc == MQCC_OK) {
      MQPMO pmo{};
      std::memcpy(pmo.StrucId, "PMO ", 4);
      pmo.Version = 3;
      pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_SET_ALL_CONTEXT;
      pmo.OriginalMsgHandle = received_properties;
      receiver_->MQPUT(target, &message->md, &pmo, static_cast<MQLONG>(message->data.size()),
                       message->data.data(), &cc, &rc);
      MQLONG close_cc = MQCC_OK, close_rc = MQRC_NONE;
      receiver_->MQCLOSE(&target, MQCO_NONE, &close_cc, &close_rc);
    }
    receiver_->delete_message_handle(received_properties);
    if (cc == MQCC_OK) ++moved;
  }
  sender_->delete_message_handle(sent_properties);
  return moved;
}

ApplicationIdentity served_client(const std::string& appl_name, const std::string& channel) {
  ApplicationIdentity identity;
  identity.appl_name = appl_name;
  identity.environment = MQXE_MCA_SVRCONN;
  identity.channel_name = channel;
  identity.connection_name = "192.0.2.10";
  return identity;
}

}  // namespace mqsim
