#include "channel.h"

#include <cstring>
#include <vector>

#include "dead_letter_header.h"
#include "message_handles.h"
#include "mq/mq_constants.h"
#include "mqi_defaults.h"
#include "report_messages.h"
#include "transmission_header.h"

namespace mqsim {

namespace {

ApplicationIdentity channel_agent(const std::string& channel, MQLONG channel_type) {
  ApplicationIdentity identity;
  identity.appl_name = kChannelAgentProgram;
  identity.environment = MQXE_MCA;
  identity.channel_type = channel_type;
  identity.user_id = kChannelAgentUser;
  identity.channel_name = channel;
  identity.connection_name = "127.0.0.1(1414)";
  return identity;
}

}  // namespace

Channel::Channel(std::string name, QueueManager& from, std::string transmission_queue,
                 QueueManager& to)
    : to_(to),
      name_(std::move(name)),
      transmission_queue_(std::move(transmission_queue)),
      sender_(from.connect(channel_agent(name_, MQCHT_SENDER))),
      receiver_(to.connect(channel_agent(name_, MQCHT_RECEIVER))) {
  MQOD od = queue_descriptor(transmission_queue_);
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  sender_->MQOPEN(&od, MQOO_INPUT_EXCLUSIVE, &transmission_hobj_, &cc, &rc);
}

Channel::~Channel() = default;

void Channel::report_exception(const Transmitted& message, MQLONG reason, MQHMSG properties) {
  StoredMessage original;
  original.md = message.md;
  original.data = message.data;
  original.properties = receiver_->properties(properties);
  // The receiving agent makes the report, as the application it is, and
  // puts it through the MQI: the exits of its queue manager see the put.
  ReportMaker maker{to_.name(), false, MQAT_UNIX, kChannelAgentProgram, 0};
  auto report = make_report(original, ReportKind::kException, reason, maker);
  if (!report) return;
  MQOD od = queue_descriptor(field_text(message.md.ReplyToQ));
  fill_blank_padded(od.ObjectQMgrName, field_text(message.md.ReplyToQMgr));
  const MQHMSG report_properties = receiver_->create_message_handle();
  for (auto& property : report->properties) {
    receiver_->set_property(report_properties, std::move(property));
  }
  MQPMO pmo{};
  std::memcpy(pmo.StrucId, "PMO ", 4);
  pmo.Version = 3;
  pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_SET_ALL_CONTEXT;
  pmo.OriginalMsgHandle = report_properties;
  pmo.Action = MQACTP_REPORT;
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  receiver_->MQPUT1(&od, &report->md, &pmo, static_cast<MQLONG>(report->data.size()),
                    report->data.data(), &cc, &rc);
  receiver_->delete_message_handle(report_properties);
}

MQLONG Channel::deliver(const std::string& queue, MQMD& md, MQHMSG properties,
                        std::vector<unsigned char>& data) {
  MQOD od = queue_descriptor(queue);
  MQHOBJ target = MQHO_UNUSABLE_HOBJ;
  MQLONG cc = MQCC_OK, rc = MQRC_NONE;
  receiver_->MQOPEN(&od, MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT, &target, &cc, &rc);
  if (cc != MQCC_OK) return rc;
  MQPMO pmo{};
  std::memcpy(pmo.StrucId, "PMO ", 4);
  pmo.Version = 3;
  pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_SET_ALL_CONTEXT;
  pmo.OriginalMsgHandle = properties;
  receiver_->MQPUT(target, &md, &pmo, static_cast<MQLONG>(data.size()), data.data(), &cc, &rc);
  MQLONG close_cc = MQCC_OK, close_rc = MQRC_NONE;
  receiver_->MQCLOSE(&target, MQCO_NONE, &close_cc, &close_rc);
  return cc == MQCC_FAILED ? rc : MQRC_NONE;
}

std::size_t Channel::transfer() {
  std::size_t moved = 0;
  if (!sender_->connected() || !receiver_->connected()) return moved;
  const MQHMSG sent_properties = sender_->create_message_handle();
  std::vector<unsigned char> buffer(4 * 1024 * 1024);
  for (;;) {
    // The sender MCA: the next message and its properties, taken for good
    // only once the other side has it.
    MQMD md = message_descriptor("        ");
    MQGMO gmo{};
    std::memcpy(gmo.StrucId, "GMO ", 4);
    gmo.Version = 4;
    gmo.Options = MQGMO_NO_WAIT | MQGMO_SYNCPOINT | MQGMO_PROPERTIES_IN_HANDLE;
    gmo.MsgHandle = sent_properties;
    MQLONG length = 0, cc = MQCC_OK, rc = MQRC_NONE;
    sender_->MQGET(transmission_hobj_, &md, &gmo, static_cast<MQLONG>(buffer.size()), buffer.data(),
                   &length, &cc, &rc);
    if (cc != MQCC_OK) break;
    auto message = unwrap_transmission(buffer.data(), static_cast<std::size_t>(length));
    if (!message) {
      sender_->MQCMIT(&cc, &rc);  // not a transmission message: MQ would dead-letter it
      continue;
    }

    // The receiver MCA: the same message, put with the context it carries;
    // what it cannot put there goes to the dead-letter queue, properties
    // and all.
    const MQHMSG received_properties = receiver_->create_message_handle();
    for (auto& property : sender_->properties(sent_properties)) {
      receiver_->set_property(received_properties, property);
    }
    const MQLONG refused =
        deliver(message->remote_queue, message->md, received_properties, message->data);
    MQLONG reason = refused;
    // A message that asks to be discarded when it cannot be delivered is;
    // any other goes to the dead-letter queue.
    if (reason != MQRC_NONE && (message->md.Report & MQRO_DISCARD_MSG) != 0) {
      reason = MQRC_NONE;
    } else if (reason != MQRC_NONE && !to_.dead_letter_queue().empty()) {
      MQMD dead = message->md;
      std::memcpy(dead.Format, kDeadLetterFormat, sizeof dead.Format);
      std::vector<unsigned char> data = wrap_dead_letter(
          {reason, message->remote_queue, message->remote_qmgr, kChannelAgentProgram, MQAT_UNIX},
          message->md, message->data);
      reason = deliver(to_.dead_letter_queue(), dead, received_properties, data);
    }
    // Its exception report goes only once the message is dealt with.
    if (refused != MQRC_NONE && reason == MQRC_NONE) {
      report_exception(*message, refused, received_properties);
    }
    receiver_->delete_message_handle(received_properties);
    if (reason != MQRC_NONE) {
      // Nowhere to put it: it stays, and the channel stops.
      sender_->MQBACK(&cc, &rc);
      break;
    }
    sender_->MQCMIT(&cc, &rc);
    ++moved;
  }
  sender_->delete_message_handle(sent_properties);
  return moved;
}

ApplicationIdentity served_client(const std::string& appl_name, const std::string& channel) {
  ApplicationIdentity identity;
  identity.appl_name = appl_name;
  identity.environment = MQXE_MCA_SVRCONN;
  identity.channel_type = MQCHT_SVRCONN;
  identity.channel_name = channel;
  identity.connection_name = "192.0.2.10";
  return identity;
}

}  // namespace mqsim
