// The MQI structures that applications hand to the stand-in queue manager
// and that exits only pass through (subscription request, callback and
// control descriptors). The exit never reads them; the subscription request
// carries only what the stand-in needs, the callback and control
// descriptors are whole. The subscription descriptor, which the exit
// reads, is declared with the exit's structures.
#pragma once

#include <cstddef>

#include "mq/mq_structs.h"

extern "C" {

struct MQSRO {
  MQCHAR StrucId[4];  // "SRO "
  MQLONG Version;
  MQLONG Options;
  MQLONG NumPubs;
};
static_assert(sizeof(MQSRO) == 16);
static_assert(offsetof(MQSRO, NumPubs) == 12);

typedef void MQCB_FUNCTION(MQHCONN Hconn, PMQVOID pMsgDesc, PMQVOID pGetMsgOpts, PMQVOID pBuffer,
                           PMQCBC pContext);

// MQCBD and MQCTLO whole, as IBM lays them out (64-bit), so that an
// application or exit that reads any field of them reads what it expects.
struct MQCBD {
  MQCHAR StrucId[4];    // "CBD "
  MQLONG Version;       // MQCBD_VERSION_1
  MQLONG CallbackType;  // MQCBT_MESSAGE_CONSUMER
  MQLONG Options;       // MQCBDO_*
  MQPTR CallbackArea;
  MQCB_FUNCTION* CallbackFunction;
  MQCHAR CallbackName[128];  // a dynamically loaded function; the stand-in loads none
  MQLONG MaxMsgLength;       // MQCBD_FULL_MSG_LENGTH (-1): no limit
};

struct MQCTLO {
  MQCHAR StrucId[4];  // "CTLO"
  MQLONG Version;     // MQCTLO_VERSION_1
  MQLONG Options;     // MQCTLO_*
  MQLONG Reserved;
  MQPTR ConnectionArea;
};

}  // extern "C"

static_assert(sizeof(MQCBD) == 168);
static_assert(offsetof(MQCBD, StrucId) == 0);
static_assert(offsetof(MQCBD, Version) == 4);
static_assert(offsetof(MQCBD, CallbackType) == 8);
static_assert(offsetof(MQCBD, Options) == 12);
static_assert(offsetof(MQCBD, CallbackArea) == 16);
static_assert(offsetof(MQCBD, CallbackFunction) == 24);
static_assert(offsetof(MQCBD, CallbackName) == 32);
static_assert(offsetof(MQCBD, MaxMsgLength) == 160);
static_assert(sizeof(MQCTLO) == 24);
static_assert(offsetof(MQCTLO, StrucId) == 0);
static_assert(offsetof(MQCTLO, Version) == 4);
static_assert(offsetof(MQCTLO, Options) == 8);
static_assert(offsetof(MQCTLO, Reserved) == 12);
static_assert(offsetof(MQCTLO, ConnectionArea) == 16);
