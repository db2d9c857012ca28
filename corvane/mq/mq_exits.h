// The function types with which MQ calls an API exit. Every exit function is
// declared through its type so that the compiler checks the signature MQ
// relies on. Structures and buffers come by pointer-to-pointer, scalars by
// pointer.
#pragma once

#include "mq/mq_structs.h"

extern "C" {

typedef void MQ_INIT_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQLONG pCompCode,
                          PMQLONG pReason);
typedef MQ_INIT_EXIT MQ_TERM_EXIT;

typedef void MQ_PUT_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PMQHOBJ pHobj,
                         PPMQMD ppMsgDesc, PPMQPMO ppPutMsgOpts, PMQLONG pBufferLength,
                         PPMQVOID ppBuffer, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_PUT1_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PPMQOD ppObjDesc,
                          PPMQMD ppMsgDesc, PPMQPMO ppPut1MsgOpts, PMQLONG pBufferLength,
                          PPMQVOID ppBuffer, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_GET_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PMQHOBJ pHobj,
                         PPMQMD ppMsgDesc, PPMQGMO ppGetMsgOpts, PMQLONG pBufferLength,
                         PPMQVOID ppBuffer, PPMQLONG ppDataLength, PMQLONG pCompCode,
                         PMQLONG pReason);

typedef void MQ_OPEN_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PPMQOD ppObjDesc,
                          PMQLONG pOptions, PPMQHOBJ ppHobj, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_CLOSE_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PPMQHOBJ ppHobj,
                           PMQLONG pOptions, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_CB_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PMQLONG pOperation,
                        PPMQCBD ppCallbackDesc, PMQHOBJ pHobj, PPMQMD ppMsgDesc,
                        PPMQGMO ppGetMsgOpts, PMQLONG pCompCode, PMQLONG pReason);

// The consumer-function call carries its completion code and reason inside
// the MQCBC, so this type has no CompCode/Reason parameters.
typedef void MQ_CALLBACK_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn,
                              PPMQMD ppMsgDesc, PPMQGMO ppGetMsgOpts, PPMQVOID ppBuffer,
                              PPMQCBC ppMQCBContext);

typedef void MQ_SUB_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PPMQSD ppSubDesc,
                         PPMQHOBJ ppHobj, PPMQHOBJ ppHsub, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_CMIT_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn,
                          PMQLONG pCompCode, PMQLONG pReason);
typedef MQ_CMIT_EXIT MQ_BACK_EXIT;

typedef void MQ_SUBRQ_EXIT(PMQAXP pExitParms, PMQAXC pExitContext, PMQHCONN pHconn, PMQHOBJ pHsub,
                           PMQLONG pAction, PPMQSRO ppSubRqOpts, PMQLONG pCompCode,
                           PMQLONG pReason);

}  // extern "C"
