// MQ's structures filled the way applications commonly fill them, for the
// programs that drive the stand-in queue manager.
#pragma once

#include <cstring>
#include <string_view>

#include "blank_padded.h"
#include "mq/mq_constants.h"
#include "mq/mq_structs.h"
#include "mqi_constants.h"
#include "mqi_structs.h"

namespace mqsim {

inline MQMD message_descriptor(const char* format = "MQSTR   ") {
  MQMD md{};
  std::memcpy(md.StrucId, "MD  ", 4);
  md.Version = 2;
  md.MsgType = MQMT_DATAGRAM;
  md.Expiry = MQEI_UNLIMITED;
  md.Encoding = MQENC_NATIVE;
  md.CodedCharSetId = 1208;
  std::memcpy(md.Format, format, 8);
  md.Priority = MQPRI_PRIORITY_AS_Q_DEF;
  md.Persistence = 2;  // as the queue defines
  fill_blank_padded(md.ReplyToQ, "");
  fill_blank_padded(md.ReplyToQMgr, "");
  return md;
}

inline MQOD queue_descriptor(std::string_view name) {
  MQOD od{};
  std::memcpy(od.StrucId, "OD  ", 4);
  od.Version = 4;
  od.ObjectType = MQOT_Q;
  fill_blank_padded(od.ObjectName, name);
  return od;
}

// MQCBD_DEFAULT with a message consumer: whole messages, whatever their
// length.
inline MQCBD callback_descriptor(MQCB_FUNCTION* function, MQLONG options = MQCBDO_NONE) {
  MQCBD cbd{};
  std::memcpy(cbd.StrucId, "CBD ", 4);
  cbd.Version = MQCBD_VERSION_1;
  cbd.CallbackType = MQCBT_MESSAGE_CONSUMER;
  cbd.Options = options;
  cbd.CallbackFunction = function;
  cbd.MaxMsgLength = MQCBD_FULL_MSG_LENGTH;
  return cbd;
}

// MQCTLO_DEFAULT.
inline MQCTLO control_options() {
  MQCTLO ctlo{};
  std::memcpy(ctlo.StrucId, "CTLO", 4);
  ctlo.Version = MQCTLO_VERSION_1;
  return ctlo;
}

}  // namespace mqsim
