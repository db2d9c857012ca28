// MQIEP: the table of MQI entry points that MQ hands an exit through
// MQAXP.Hconfig. The exit links no MQ library: every MQ call it makes goes
// through this table. Entries the exit never calls keep a generic type.
#pragma once

#include "mq/mq_structs.h"

extern "C" {

typedef void MQXEP_CALL(MQHCONFIG Hconfig, MQLONG ExitReason, MQLONG Function, PMQFUNC pEntryPoint,
                        PMQXEPO pExitOpts, PMQLONG pCompCode, PMQLONG pReason);
typedef void MQINQMP_CALL(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pInqPropOpts, PMQVOID pName,
                          PMQVOID pPropDesc, PMQLONG pType, MQLONG ValueLength, PMQVOID pValue,
                          PMQLONG pDataLength, PMQLONG pCompCode, PMQLONG pReason);
typedef void MQSETMP_CALL(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pSetPropOpts, PMQVOID pName,
                          PMQVOID pPropDesc, MQLONG Type, MQLONG ValueLength, PMQVOID pValue,
                          PMQLONG pCompCode, PMQLONG pReason);
typedef void MQDLTMP_CALL(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pDltPropOpts, PMQVOID pName,
                          PMQLONG pCompCode, PMQLONG pReason);
typedef void MQBUFMH_CALL(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pBufMsgHOpts, PMQVOID pMsgDesc,
                          MQLONG BufferLength, PMQVOID pBuffer, PMQLONG pDataLength,
                          PMQLONG pCompCode, PMQLONG pReason);

typedef MQXEP_CALL* PMQ_XEP_CALL;
typedef MQINQMP_CALL* PMQ_INQMP_CALL;
typedef MQSETMP_CALL* PMQ_SETMP_CALL;
typedef MQDLTMP_CALL* PMQ_DLTMP_CALL;
typedef MQBUFMH_CALL* PMQ_BUFMH_CALL;

struct MQIEP {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG StrucLength;
  MQLONG Flags;
  MQPTR Reserved;
  PMQFUNC MQBACK_Call;
  PMQFUNC MQBEGIN_Call;
  PMQ_BUFMH_CALL MQBUFMH_Call;
  PMQFUNC MQCB_Call;
  PMQFUNC MQCLOSE_Call;
  PMQFUNC MQCMIT_Call;
  PMQFUNC MQCONN_Call;
  PMQFUNC MQCONNX_Call;
  PMQFUNC MQCRTMH_Call;
  PMQFUNC MQCTL_Call;
  PMQFUNC MQDISC_Call;
  PMQFUNC MQDLTMH_Call;
  PMQ_DLTMP_CALL MQDLTMP_Call;
  PMQFUNC MQGET_Call;
  PMQFUNC MQINQ_Call;
  PMQ_INQMP_CALL MQINQMP_Call;
  PMQFUNC MQMHBUF_Call;
  PMQFUNC MQOPEN_Call;
  PMQFUNC MQPUT_Call;
  PMQFUNC MQPUT1_Call;
  PMQFUNC MQSET_Call;
  PMQ_SETMP_CALL MQSETMP_Call;
  PMQFUNC MQSTAT_Call;
  PMQFUNC MQSUB_Call;
  PMQFUNC MQSUBRQ_Call;
  PMQFUNC MQXCLWLN_Call;
  PMQFUNC MQXCNVC_Call;
  PMQFUNC MQXDX_Call;
  PMQ_XEP_CALL MQXEP_Call;
  PMQFUNC MQZEP_Call;
};
typedef MQIEP* PMQIEP;

}  // extern "C"
