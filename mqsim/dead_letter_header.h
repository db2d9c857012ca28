// MQDLH, the header in front of a message that MQ or a channel agent could
// not deliver and put on the dead-letter queue: why, where it was going,
// and the format of the data that follows it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mq/mq_structs.h"

namespace mqsim {

struct MQDLH {
  MQCHAR StrucId[4];  // "DLH "
  MQLONG Version;     // 1
  MQLONG Reason;
  MQCHAR DestQName[48];
  MQCHAR DestQMgrName[48];
  MQLONG Encoding;        // of the data that follows
  MQLONG CodedCharSetId;  // of the data that follows
  MQCHAR Format[8];       // of the data that follows
  MQLONG PutApplType;
  MQCHAR PutApplName[28];
  MQCHAR PutDate[8];
  MQCHAR PutTime[8];
};
static_assert(sizeof(MQDLH) == 172);
static_assert(offsetof(MQDLH, Reason) == 8);
static_assert(offsetof(MQDLH, DestQName) == 12);
static_assert(offsetof(MQDLH, DestQMgrName) == 60);
static_assert(offsetof(MQDLH, Encoding) == 108);
static_assert(offsetof(MQDLH, Format) == 116);
static_assert(offsetof(MQDLH, PutApplType) == 124);
static_assert(offsetof(MQDLH, PutApplName) == 128);
static_assert(offsetof(MQDLH, PutTime) == 164);

inline constexpr char kDeadLetterFormat[] = "MQDEAD  ";

struct DeadLetter {
  MQLONG reason;
  std::string dest_queue;
  std::string dest_qmgr;
  std::string put_appl_name;
  MQLONG put_appl_type;
};

// The data for the dead-letter queue: the header, describing the original
// message by its descriptor, then the original data. The descriptor the
// message is put with is the original's with the format "MQDEAD  ".
std::vector<unsigned char> wrap_dead_letter(const DeadLetter& why, const MQMD& original,
                                            const std::vector<unsigned char>& data);

}  // namespace mqsim
