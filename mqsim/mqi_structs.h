// The MQI structures that applications hand to the stand-in queue manager
// and that exits only pass through (subscription, subscription request,
// callback and control descriptors). The exit never reads them; the
// callback and control descriptors carry only what the stand-in needs.
#pragma once

#include <cstddef>

#include "mq/mq_structs.h"

extern "C" {

// Subscription descriptor, whole as MQ lays it out (Version 1 is all of
// it), so that an application's MQSD reaches the stand-in and its exits
// byte for byte.
struct MQSD {
  MQCHAR StrucId[4];  // "SD  "
  MQLONG Version;
  MQLONG Options;  // MQSO_*
  MQCHAR ObjectName[48];
  MQCHAR AlternateUserId[12];
  MQBYTE AlternateSecurityId[40];
  MQLONG SubExpiry;
  MQCHARV ObjectString;
  MQCHARV SubName;
  MQCHARV SubUserData;
  MQBYTE SubCorrelId[24];
  MQLONG PubPriority;
  MQBYTE PubAccountingToken[32];
  MQCHAR PubApplIdentityData[32];
  MQCHARV SelectionString;
  MQLONG SubLevel;
  MQCHARV ResObjectString;
};
static_assert(sizeof(MQSD) == 344);
static_assert(offsetof(MQSD, ObjectName) == 12);
static_assert(offsetof(MQSD, AlternateUserId) == 60);
static_assert(offsetof(MQSD, AlternateSecurityId) == 72);
static_assert(offsetof(MQSD, SubExpiry) == 112);
static_assert(offsetof(MQSD, ObjectString) == 120);
static_assert(offsetof(MQSD, SubName) == 144);
static_assert(offsetof(MQSD, SubUserData) == 168);
static_assert(offsetof(MQSD, SubCorrelId) == 192);
static_assert(offsetof(MQSD, PubPriority) == 216);
static_assert(offsetof(MQSD, PubAccountingToken) == 220);
static_assert(offsetof(MQSD, PubApplIdentityData) == 252);
static_assert(offsetof(MQSD, SelectionString) == 288);
static_assert(offsetof(MQSD, SubLevel) == 312);
static_assert(offsetof(MQSD, ResObjectString) == 320);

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

struct MQCBD {
  MQCHAR StrucId[4];  // "CBD "
  MQLONG Version;
  MQLONG CallbackType;  // MQCBT_MESSAGE_CONSUMER
  MQLONG Options;       // MQCBDO_*
  MQPTR CallbackArea;
  MQCB_FUNCTION* CallbackFunction;
  MQLONG MaxMsgLength;
};

struct MQCTLO {
  MQCHAR StrucId[4];  // "CTLO"
  MQLONG Version;
  MQLONG Options;
};

}  // extern "C"
