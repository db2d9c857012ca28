// The MQ structures that cross between a queue manager and an API exit, with
// the 64-bit layouts MQ uses. Every structure is plain and naturally aligned;
// the static_asserts in mq_layout_checks.h pin sizes and offsets.
#pragma once

#include "mq/mq_types.h"

extern "C" {

struct MQCHARV {
  MQPTR VSPtr;
  MQLONG VSOffset;
  MQLONG VSBufSize;
  MQLONG VSLength;
  MQLONG VSCCSID;
};
typedef MQCHARV* PMQCHARV;

// Chain-area header that exits hang off MQAXP.ExitChainAreaPtr.
struct MQACH {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG StrucLength;
  MQLONG ChainAreaLength;
  MQCHAR ExitInfoName[48];
  MQACH* NextChainAreaPtr;
};
typedef MQACH* PMQACH;

struct MQIEP;
typedef MQIEP* MQHCONFIG;

// API exit parameters; ExitMsgHandle exists from Version 2.
struct MQAXP {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG ExitId;
  MQLONG ExitReason;
  MQLONG ExitResponse;
  MQLONG ExitResponse2;
  MQLONG Feedback;
  MQLONG APICallerType;
  MQBYTE ExitUserArea[16];
  MQCHAR ExitData[32];
  MQCHAR ExitInfoName[48];
  MQBYTE ExitPDArea[48];
  MQCHAR QMgrName[48];
  PMQACH ExitChainAreaPtr;
  MQHCONFIG Hconfig;
  MQLONG Function;
  MQHMSG ExitMsgHandle;
};
typedef MQAXP* PMQAXP;

// The leading part of a channel definition, as far as the exit reads it.
struct MQCD {
  MQCHAR ChannelName[20];
  MQLONG Version;
  MQLONG ChannelType;
  MQLONG TransportType;
  MQCHAR Desc[64];
};
typedef MQCD* PMQCD;

// API exit context; ChannelName and pChannelDefinition exist from Version 2.
struct MQAXC {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG Environment;
  MQCHAR UserId[12];
  MQBYTE SecurityId[40];
  MQCHAR ConnectionName[264];
  MQLONG LongMCAUserIdLength;
  MQLONG LongRemoteUserIdLength;
  MQPTR LongMCAUserIdPtr;
  MQPTR LongRemoteUserIdPtr;
  MQCHAR ApplName[28];
  MQLONG ApplType;
  MQPID ProcessId;
  MQTID ThreadId;
  MQCHAR ChannelName[20];
  MQBYTE Reserved1[4];
  PMQCD pChannelDefinition;
};
typedef MQAXC* PMQAXC;

// Options of the MQXEP call that registers an exit function.
struct MQXEPO {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG Options;
  MQCHARV ExitProperties;
};
typedef MQXEPO* PMQXEPO;

// Message descriptor; GroupId onwards exist from Version 2.
struct MQMD {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG Report;
  MQLONG MsgType;
  MQLONG Expiry;
  MQLONG Feedback;
  MQLONG Encoding;
  MQLONG CodedCharSetId;
  MQCHAR Format[8];
  MQLONG Priority;
  MQLONG Persistence;
  MQBYTE MsgId[24];
  MQBYTE CorrelId[24];
  MQLONG BackoutCount;
  MQCHAR ReplyToQ[48];
  MQCHAR ReplyToQMgr[48];
  MQCHAR UserIdentifier[12];
  MQBYTE AccountingToken[32];
  MQCHAR ApplIdentityData[32];
  MQLONG PutApplType;
  MQCHAR PutApplName[28];
  MQCHAR PutDate[8];
  MQCHAR PutTime[8];
  MQCHAR ApplOriginData[4];
  MQBYTE GroupId[24];
  MQLONG MsgSeqNumber;
  MQLONG Offset;
  MQLONG MsgFlags;
  MQLONG OriginalLength;
};
typedef MQMD* PMQMD;
typedef PMQMD* PPMQMD;

// Put-message options; Version 2 adds the records, Version 3 the handles.
struct MQPMO {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG Options;
  MQLONG Timeout;
  MQHOBJ Context;
  MQLONG KnownDestCount;
  MQLONG UnknownDestCount;
  MQLONG InvalidDestCount;
  MQCHAR ResolvedQName[48];
  MQCHAR ResolvedQMgrName[48];
  MQLONG RecsPresent;
  MQLONG PutMsgRecFields;
  MQLONG PutMsgRecOffset;
  MQLONG ResponseRecOffset;
  MQPTR PutMsgRecPtr;
  MQPTR ResponseRecPtr;
  MQHMSG OriginalMsgHandle;
  MQHMSG NewMsgHandle;
  MQLONG Action;
  MQLONG PubLevel;
};
typedef MQPMO* PMQPMO;
typedef PMQPMO* PPMQPMO;

// Get-message options; fields are added in Versions 2, 3 and 4.
struct MQGMO {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG Options;
  MQLONG WaitInterval;
  MQLONG Signal1;
  MQLONG Signal2;
  MQCHAR ResolvedQName[48];
  MQLONG MatchOptions;
  MQCHAR GroupStatus;
  MQCHAR SegmentStatus;
  MQCHAR Segmentation;
  MQCHAR Reserved1;
  MQBYTE MsgToken[16];
  MQLONG ReturnedLength;
  MQLONG Reserved2;
  MQHMSG MsgHandle;
};
typedef MQGMO* PMQGMO;
typedef PMQGMO* PPMQGMO;

// Object descriptor; fields are added in Versions 2, 3 and 4.
struct MQOD {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG ObjectType;
  MQCHAR ObjectName[48];
  MQCHAR ObjectQMgrName[48];
  MQCHAR DynamicQName[48];
  MQCHAR AlternateUserId[12];
  MQLONG RecsPresent;
  MQLONG KnownDestCount;
  MQLONG UnknownDestCount;
  MQLONG InvalidDestCount;
  MQLONG ObjectRecOffset;
  MQLONG ResponseRecOffset;
  MQPTR ObjectRecPtr;
  MQPTR ResponseRecPtr;
  MQBYTE AlternateSecurityId[40];
  MQCHAR ResolvedQName[48];
  MQCHAR ResolvedQMgrName[48];
  MQCHARV ObjectString;
  MQCHARV SelectionString;
  MQCHARV ResObjectString;
  MQLONG ResolvedType;
};
typedef MQOD* PMQOD;
typedef PMQOD* PPMQOD;

// One queue of a distribution list: MQOD.RecsPresent of them, at
// ObjectRecOffset from the MQOD's start or at ObjectRecPtr.
struct MQOR {
  MQCHAR ObjectName[48];
  MQCHAR ObjectQMgrName[48];
};
typedef MQOR* PMQOR;

// Callback context; ReconnectDelay exists from Version 2.
struct MQCBC {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG CallType;
  MQHOBJ Hobj;
  MQPTR CallbackArea;
  MQPTR ConnectionArea;
  MQLONG CompCode;
  MQLONG Reason;
  MQLONG State;
  MQLONG DataLength;
  MQLONG BufferLength;
  MQLONG Flags;
  MQLONG ReconnectDelay;
};
typedef MQCBC* PMQCBC;
typedef PMQCBC* PPMQCBC;

// Property-call option structures.
struct MQIMPO {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG Options;
  MQLONG RequestedEncoding;
  MQLONG RequestedCCSID;
  MQLONG ReturnedEncoding;
  MQLONG ReturnedCCSID;
  MQLONG Reserved1;
  MQCHARV ReturnedName;
  MQCHAR TypeString[8];
};

struct MQPD {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG Options;
  MQLONG Support;
  MQLONG Context;
  MQLONG CopyOptions;
};

struct MQSMPO {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG Options;
  MQLONG ValueEncoding;
  MQLONG ValueCCSID;
};

struct MQDMPO {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG Options;
};

struct MQBMHO {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG Options;
};

// Fixed part of an MQRFH2 header; name/value folders follow it.
struct MQRFH2 {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG StrucLength;
  MQLONG Encoding;
  MQLONG CodedCharSetId;
  MQCHAR Format[8];
  MQLONG Flags;
  MQLONG NameValueCCSID;
};

// Subscription descriptor. The exit reads Options, to tell a managed
// subscription (whose MQSUB hands out a queue handle of its own) from one
// that delivers to a queue the application opened.
struct MQSD {
  MQCHAR StrucId[4];
  MQLONG Version;
  MQLONG Options;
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

// Structures the exit only passes through; their contents are the
// stand-in queue manager's business.
struct MQSRO;
struct MQCBD;
typedef MQSD* PMQSD;
typedef PMQSD* PPMQSD;
typedef MQSRO* PMQSRO;
typedef PMQSRO* PPMQSRO;
typedef MQCBD* PMQCBD;
typedef PMQCBD* PPMQCBD;

}  // extern "C"
