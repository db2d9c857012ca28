// Compile-time proof that our declarations match the 64-bit layouts a queue
// manager uses. A version's length is the offset where its first missing
// field starts (or the whole size for the latest version).
#include <cstddef>

#include "mq/mq_iep.h"
#include "mq/mq_structs.h"

namespace {

#define CORVANE_OFFSET(type, field, value) \
  static_assert(offsetof(type, field) == (value), #type "." #field)

static_assert(sizeof(MQCHARV) == 24);
CORVANE_OFFSET(MQCHARV, VSOffset, 8);
CORVANE_OFFSET(MQCHARV, VSLength, 16);
CORVANE_OFFSET(MQCHARV, VSCCSID, 20);

static_assert(sizeof(MQAXP) == 256);
CORVANE_OFFSET(MQAXP, Version, 4);
CORVANE_OFFSET(MQAXP, ExitId, 8);
CORVANE_OFFSET(MQAXP, ExitReason, 12);
CORVANE_OFFSET(MQAXP, ExitResponse, 16);
CORVANE_OFFSET(MQAXP, ExitResponse2, 20);
CORVANE_OFFSET(MQAXP, Feedback, 24);
CORVANE_OFFSET(MQAXP, APICallerType, 28);
CORVANE_OFFSET(MQAXP, ExitUserArea, 32);
CORVANE_OFFSET(MQAXP, ExitData, 48);
CORVANE_OFFSET(MQAXP, ExitInfoName, 80);
CORVANE_OFFSET(MQAXP, ExitPDArea, 128);
CORVANE_OFFSET(MQAXP, QMgrName, 176);
CORVANE_OFFSET(MQAXP, ExitChainAreaPtr, 224);
CORVANE_OFFSET(MQAXP, Hconfig, 232);
CORVANE_OFFSET(MQAXP, Function, 240);
CORVANE_OFFSET(MQAXP, ExitMsgHandle, 248);

static_assert(sizeof(MQAXC) == 424);
static_assert(offsetof(MQAXC, ChannelName) == 392, "MQAXC version 1 length");
CORVANE_OFFSET(MQAXC, Environment, 8);
CORVANE_OFFSET(MQAXC, UserId, 12);
CORVANE_OFFSET(MQAXC, SecurityId, 24);
CORVANE_OFFSET(MQAXC, ConnectionName, 64);
CORVANE_OFFSET(MQAXC, LongMCAUserIdLength, 328);
CORVANE_OFFSET(MQAXC, LongRemoteUserIdLength, 332);
CORVANE_OFFSET(MQAXC, LongMCAUserIdPtr, 336);
CORVANE_OFFSET(MQAXC, LongRemoteUserIdPtr, 344);
CORVANE_OFFSET(MQAXC, ApplName, 352);
CORVANE_OFFSET(MQAXC, ApplType, 380);
CORVANE_OFFSET(MQAXC, ProcessId, 384);
CORVANE_OFFSET(MQAXC, ThreadId, 388);
CORVANE_OFFSET(MQAXC, pChannelDefinition, 416);

CORVANE_OFFSET(MQCD, ChannelType, 24);

static_assert(sizeof(MQACH) == 72);
CORVANE_OFFSET(MQACH, StrucLength, 8);
CORVANE_OFFSET(MQACH, ChainAreaLength, 12);
CORVANE_OFFSET(MQACH, ExitInfoName, 16);
CORVANE_OFFSET(MQACH, NextChainAreaPtr, 64);

static_assert(sizeof(MQIEP) == 264);
CORVANE_OFFSET(MQIEP, MQBUFMH_Call, 40);
CORVANE_OFFSET(MQIEP, MQDLTMP_Call, 120);
CORVANE_OFFSET(MQIEP, MQINQMP_Call, 144);
CORVANE_OFFSET(MQIEP, MQSETMP_Call, 192);
CORVANE_OFFSET(MQIEP, MQXEP_Call, 248);
CORVANE_OFFSET(MQIEP, MQZEP_Call, 256);

static_assert(sizeof(MQXEPO) == 40);
CORVANE_OFFSET(MQXEPO, Options, 8);
CORVANE_OFFSET(MQXEPO, ExitProperties, 16);

static_assert(offsetof(MQMD, GroupId) == 324, "MQMD version 1 length");
static_assert(sizeof(MQMD) == 364, "MQMD version 2 length");
CORVANE_OFFSET(MQMD, Encoding, 24);
CORVANE_OFFSET(MQMD, CodedCharSetId, 28);
CORVANE_OFFSET(MQMD, Format, 32);
CORVANE_OFFSET(MQMD, MsgId, 48);
CORVANE_OFFSET(MQMD, CorrelId, 72);
CORVANE_OFFSET(MQMD, BackoutCount, 96);
CORVANE_OFFSET(MQMD, ReplyToQ, 100);
CORVANE_OFFSET(MQMD, ReplyToQMgr, 148);
CORVANE_OFFSET(MQMD, UserIdentifier, 196);
CORVANE_OFFSET(MQMD, AccountingToken, 208);
CORVANE_OFFSET(MQMD, PutApplType, 272);
CORVANE_OFFSET(MQMD, PutApplName, 276);
CORVANE_OFFSET(MQMD, PutDate, 304);
CORVANE_OFFSET(MQMD, PutTime, 312);
CORVANE_OFFSET(MQMD, MsgSeqNumber, 348);
CORVANE_OFFSET(MQMD, OriginalLength, 360);

static_assert(offsetof(MQPMO, RecsPresent) == 128, "MQPMO version 1 length");
static_assert(offsetof(MQPMO, OriginalMsgHandle) == 160, "MQPMO version 2 length");
static_assert(sizeof(MQPMO) == 184, "MQPMO version 3 length");
CORVANE_OFFSET(MQPMO, Options, 8);
CORVANE_OFFSET(MQPMO, ResolvedQName, 32);
CORVANE_OFFSET(MQPMO, ResolvedQMgrName, 80);
CORVANE_OFFSET(MQPMO, NewMsgHandle, 168);

static_assert(offsetof(MQGMO, MatchOptions) == 72, "MQGMO version 1 length");
static_assert(offsetof(MQGMO, MsgToken) == 80, "MQGMO version 2 length");
static_assert(offsetof(MQGMO, Reserved2) == 100, "MQGMO version 3 length");
static_assert(sizeof(MQGMO) == 112, "MQGMO version 4 length");
CORVANE_OFFSET(MQGMO, Options, 8);
CORVANE_OFFSET(MQGMO, WaitInterval, 12);
CORVANE_OFFSET(MQGMO, ResolvedQName, 24);
CORVANE_OFFSET(MQGMO, MsgHandle, 104);

static_assert(sizeof(MQOR) == 96);
CORVANE_OFFSET(MQOR, ObjectQMgrName, 48);

static_assert(sizeof(MQSD) == 344);
CORVANE_OFFSET(MQSD, Options, 8);
CORVANE_OFFSET(MQSD, ObjectName, 12);
CORVANE_OFFSET(MQSD, AlternateUserId, 60);
CORVANE_OFFSET(MQSD, AlternateSecurityId, 72);
CORVANE_OFFSET(MQSD, SubExpiry, 112);
CORVANE_OFFSET(MQSD, ObjectString, 120);
CORVANE_OFFSET(MQSD, SubName, 144);
CORVANE_OFFSET(MQSD, SubUserData, 168);
CORVANE_OFFSET(MQSD, SubCorrelId, 192);
CORVANE_OFFSET(MQSD, PubPriority, 216);
CORVANE_OFFSET(MQSD, PubAccountingToken, 220);
CORVANE_OFFSET(MQSD, PubApplIdentityData, 252);
CORVANE_OFFSET(MQSD, SelectionString, 288);
CORVANE_OFFSET(MQSD, SubLevel, 312);
CORVANE_OFFSET(MQSD, ResObjectString, 320);

static_assert(offsetof(MQOD, RecsPresent) == 168, "MQOD version 1 length");
static_assert(offsetof(MQOD, AlternateSecurityId) == 208, "MQOD version 2 length");
static_assert(offsetof(MQOD, ObjectString) == 344, "MQOD version 3 length");
static_assert(sizeof(MQOD) == 424, "MQOD version 4 length");
CORVANE_OFFSET(MQOD, ObjectType, 8);
CORVANE_OFFSET(MQOD, ObjectName, 12);
CORVANE_OFFSET(MQOD, ResolvedQName, 248);
CORVANE_OFFSET(MQOD, ResObjectString, 392);
CORVANE_OFFSET(MQOD, ResolvedType, 416);

static_assert(offsetof(MQCBC, ReconnectDelay) == 56, "MQCBC version 1 length");
static_assert(sizeof(MQCBC) == 64, "MQCBC version 2 length");
CORVANE_OFFSET(MQCBC, CallType, 8);
CORVANE_OFFSET(MQCBC, CompCode, 32);
CORVANE_OFFSET(MQCBC, DataLength, 44);
CORVANE_OFFSET(MQCBC, BufferLength, 48);

static_assert(sizeof(MQIMPO) == 64);
CORVANE_OFFSET(MQIMPO, ReturnedName, 32);
CORVANE_OFFSET(MQIMPO, TypeString, 56);
static_assert(sizeof(MQPD) == 24);
static_assert(sizeof(MQSMPO) == 20);
static_assert(sizeof(MQDMPO) == 12);
static_assert(sizeof(MQBMHO) == 12);
static_assert(sizeof(MQRFH2) == 36);
CORVANE_OFFSET(MQRFH2, Format, 20);
CORVANE_OFFSET(MQRFH2, NameValueCCSID, 32);

#undef CORVANE_OFFSET

}  // namespace
