// The exit's entry point and the functions it registers with MQ, declared
// through MQ's exit function types so that the compiler checks each
// signature. All have C linkage and never let an exception out.
#pragma once

#include "mq/mq_exits.h"

extern "C" {

// Named in the queue manager's ApiExit configuration; MQ calls it once per
// connection.
MQ_INIT_EXIT EntryPoint;
MQ_INIT_EXIT Initialize;
MQ_TERM_EXIT Terminate;
#if !defined(_WIN32)
void MQStart(void);
#endif

MQ_CALLBACK_EXIT CallbackBefore;
MQ_CALLBACK_EXIT CallbackAfter;
MQ_CB_EXIT CbBefore;
MQ_CB_EXIT CbAfter;
MQ_OPEN_EXIT OpenBefore;
MQ_OPEN_EXIT OpenAfter;
MQ_CLOSE_EXIT CloseBefore;
MQ_CLOSE_EXIT CloseAfter;
MQ_PUT_EXIT PutBefore;
MQ_PUT_EXIT PutAfter;
MQ_PUT1_EXIT Put1Before;
MQ_PUT1_EXIT Put1After;
MQ_GET_EXIT GetBefore;
MQ_GET_EXIT GetAfter;
MQ_SUB_EXIT SubBefore;
MQ_SUB_EXIT SubAfter;
MQ_SUBRQ_EXIT SubrqBefore;
MQ_SUBRQ_EXIT SubrqAfter;

}  // extern "C"
