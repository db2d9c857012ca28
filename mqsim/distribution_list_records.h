// The records of a distribution list: MQOR names one destination on
// MQOPEN and MQPUT1, MQRR receives one destination's outcome on MQOPEN,
// MQPUT and MQPUT1, MQPMR gives one destination its own identifiers on
// MQPUT and MQPUT1. The application's arrays are reached through the
// offset (from the start of the MQOD or MQPMO) or the pointer it set, and
// are read and written with memcpy: an offset need not keep them aligned.
#pragma once

#include <cstddef>
#include <cstring>

#include "mq/mq_constants.h"
#include "mq/mq_structs.h"

extern "C" {

// MQOR, which the exit reads too, is declared with the exit's structures.

struct MQRR {
  MQLONG CompCode;
  MQLONG Reason;
};
static_assert(sizeof(MQRR) == 8);
static_assert(offsetof(MQRR, Reason) == 4);

// A put-message record with every field present. MQ's records hold only
// the fields PutMsgRecFields names, in this order, each absent field
// taking no room: PutMessageRecordLayout says where the present ones are.
struct MQPMR {
  MQBYTE MsgId[24];
  MQBYTE CorrelId[24];
  MQBYTE GroupId[24];
  MQLONG Feedback;
  MQBYTE AccountingToken[32];
};
static_assert(sizeof(MQPMR) == 108);
static_assert(offsetof(MQPMR, CorrelId) == 24);
static_assert(offsetof(MQPMR, GroupId) == 48);
static_assert(offsetof(MQPMR, Feedback) == 72);
static_assert(offsetof(MQPMR, AccountingToken) == 76);

}  // extern "C"

namespace mqsim {

inline constexpr MQLONG kPutMessageRecordFields =
    MQPMRF_MSG_ID | MQPMRF_CORREL_ID | MQPMRF_GROUP_ID | MQPMRF_FEEDBACK | MQPMRF_ACCOUNTING_TOKEN;

// Where the fields of one record lie, and the record's length, for a
// PutMsgRecFields value of known flags only.
struct PutMessageRecordLayout {
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
  std::size_t msg_id = kAbsent;
  std::size_t correl_id = kAbsent;
  std::size_t group_id = kAbsent;
  std::size_t feedback = kAbsent;
  std::size_t accounting_token = kAbsent;
  std::size_t length = 0;
};

constexpr PutMessageRecordLayout put_message_record_layout(MQLONG fields) {
  PutMessageRecordLayout layout;
  auto place = [&](MQLONG flag, std::size_t& offset, std::size_t size) {
    if ((fields & flag) == 0) return;
    offset = layout.length;
    layout.length += size;
  };
  place(MQPMRF_MSG_ID, layout.msg_id, sizeof(MQPMR::MsgId));
  place(MQPMRF_CORREL_ID, layout.correl_id, sizeof(MQPMR::CorrelId));
  place(MQPMRF_GROUP_ID, layout.group_id, sizeof(MQPMR::GroupId));
  place(MQPMRF_FEEDBACK, layout.feedback, sizeof(MQPMR::Feedback));
  place(MQPMRF_ACCOUNTING_TOKEN, layout.accounting_token, sizeof(MQPMR::AccountingToken));
  return layout;
}
static_assert(put_message_record_layout(kPutMessageRecordFields).length == sizeof(MQPMR));
static_assert(put_message_record_layout(kPutMessageRecordFields).accounting_token ==
              offsetof(MQPMR, AccountingToken));
static_assert(put_message_record_layout(MQPMRF_CORREL_ID | MQPMRF_FEEDBACK).feedback == 24);

// The start of an array of records: at offset from base, or at pointer.
// Null when both or neither are given (the caller's reason code says
// which records were wrong).
inline unsigned char* record_array(void* base, MQLONG offset, MQPTR pointer) {
  if ((offset != 0) == (pointer != nullptr)) return nullptr;
  return pointer != nullptr ? static_cast<unsigned char*>(pointer)
                            : static_cast<unsigned char*>(base) + offset;
}

}  // namespace mqsim
