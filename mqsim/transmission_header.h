// MQXQH, the header MQ puts in front of a message on a transmission queue:
// where the message goes and its descriptor (version 1). What follows it is
// the message's data.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mq/mq_structs.h"

namespace mqsim {

struct MQXQH {
  MQCHAR StrucId[4];  // "XQH "
  MQLONG Version;     // 1
  MQCHAR RemoteQName[48];
  MQCHAR RemoteQMgrName[48];
  MQCHAR MsgDesc[324];  // an MQMD of version 1
};
static_assert(sizeof(MQXQH) == 428);
static_assert(offsetof(MQXQH, RemoteQName) == 8);
static_assert(offsetof(MQXQH, RemoteQMgrName) == 56);
static_assert(offsetof(MQXQH, MsgDesc) == 104);

struct Transmitted {
  std::string remote_queue;
  std::string remote_qmgr;
  MQMD md{};  // version 2, the version-2 fields as MQ defaults them
  std::vector<unsigned char> data;
};

// The data of a transmission-queue message: the header, then the data.
std::vector<unsigned char> wrap_for_transmission(const std::string& remote_queue,
                                                 const std::string& remote_qmgr, const MQMD& md,
                                                 const std::vector<unsigned char>& data);

// Reads it back; nothing when the data does not begin with an MQXQH.
std::optional<Transmitted> unwrap_transmission(const unsigned char* data, std::size_t length);

}  // namespace mqsim
