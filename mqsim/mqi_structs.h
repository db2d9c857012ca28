// The MQI structures that applications hand to the stand-in queue manager
// and that exits only pass through (subscription request, callback and
// control descriptors). The exit never reads them, so these carry only what
// the stand-in needs. The subscription descriptor, which the exit reads, is
// declared with the exit's structures.
#pragma once

#include "mq/mq_structs.h"

extern "C" {

struct MQSRO {
  MQCHAR StrucId[4];  // "SRO "
  MQLONG Version;
  MQLONG Options;
  MQLONG NumPubs;
};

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
