#include "diag/dumps.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "agent/glue.h"
#include "diag/enum_names.h"
#include "exit/exit_user_area.h"
#include "mq/mq_constants.h"
#include "mq/mq_iep.h"
#include "tracing/message_properties.h"
#include "util/bounded_format.h"
#include "util/hex_text.h"

namespace {

using corvane::hex_into;

AgentHandle agent_of(const MQAXP* parms) {
  const ExitUserArea* area = corvane::user_area_of(parms);
  return area != nullptr ? area->agent : nullptr;
}

void log_line(AgentHandle agent, const char* text) { mq_i_log(agent, AGENT_LOG_DEBUG, text); }

constexpr std::size_t kHexLineLength = 72;
constexpr std::size_t kBytesPerLine = 16;
constexpr std::size_t kHexColumn = 19;
constexpr std::size_t kGroupWidth = 9;  // four bytes and a blank
constexpr std::size_t kTextColumn = 56;

// Values an MQMD of Version 1 lacks; the lines show what MQ assumes for it.
constexpr MQLONG kDefaultMsgSeqNumber = 1;
constexpr MQLONG kDefaultOffset = 0;
constexpr MQLONG kDefaultMsgFlags = 0;
constexpr MQLONG kUndefinedOriginalLength = -1;

}  // namespace

extern "C" {

void DumpHex(AgentHandle agent, const void* address, uint64_t length) {
  if (address == nullptr || length == 0) return;
  static constexpr char HEX[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const unsigned char*>(address);
  for (uint64_t offset = 0; offset < length; offset += kBytesPerLine) {
    char line[kHexLineLength + 1];
    std::memset(line, ' ', kHexLineLength);
    line[kHexLineLength] = '\0';
    char head[kHexColumn + 8];
    const int head_length =
        corvane::format_into(head, sizeof head, "%p:", static_cast<const void*>(bytes + offset));
    std::memcpy(line, head,
                static_cast<std::size_t>(head_length) < kHexColumn
                    ? static_cast<std::size_t>(head_length)
                    : kHexColumn);
    const uint64_t remaining = length - offset;
    const std::size_t count =
        remaining < kBytesPerLine ? static_cast<std::size_t>(remaining) : kBytesPerLine;
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char byte = bytes[offset + i];
      const std::size_t column = kHexColumn + (i / 4) * kGroupWidth + (i % 4) * 2;
      line[column] = HEX[byte >> 4];
      line[column + 1] = HEX[byte & 0x0F];
      // Printable in the POSIX locale: the visible ASCII characters and blank.
      line[kTextColumn + i] = (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '.';
    }
    log_line(agent, line);
  }
}

void DumpExitChainArea(PMQAXP pExitParms) {
  if (pExitParms == nullptr) return;
  AgentHandle agent = agent_of(pExitParms);
  const MQACH* chain = pExitParms->ExitChainAreaPtr;
  if (chain == nullptr) {
    mq_i_logf(agent, AGENT_LOG_DEBUG, "   ExitChainAreaPtr:       %p", static_cast<void*>(nullptr));
    return;
  }
  log_line(agent, "--------------------------");
  mq_i_logf(agent, AGENT_LOG_DEBUG, "ExitChainAreaPtr:       %p", static_cast<const void*>(chain));
  while (chain != nullptr) {
    mq_i_logf(agent, AGENT_LOG_DEBUG, "    StrucId:               %.4s", chain->StrucId);
    if (std::memcmp(chain->StrucId, "ACH ", 4) != 0) {
      log_line(agent, "ERROR *** BAD MQACH StrucId ***");
      break;
    }
    mq_i_logf(agent, AGENT_LOG_DEBUG, "    Version:               %d", chain->Version);
    mq_i_logf(agent, AGENT_LOG_DEBUG, "    StrucLength:           %d", chain->StrucLength);
    mq_i_logf(agent, AGENT_LOG_DEBUG, "    ChainAreaLength:       %d", chain->ChainAreaLength);
    mq_i_logf(agent, AGENT_LOG_DEBUG, "    ExitInfoName:          %.48s", chain->ExitInfoName);
    mq_i_logf(agent, AGENT_LOG_DEBUG, "    NextChainAreaPtr:      %p",
              static_cast<const void*>(chain->NextChainAreaPtr));
    log_line(agent, "   --------------------------");
    mq_i_logf(agent, AGENT_LOG_DEBUG, "   ExitChainAreaPtr:       %p",
              static_cast<const void*>(chain->NextChainAreaPtr));
    chain = chain->NextChainAreaPtr;
  }
  log_line(agent, "   --------------------------");
}

void DumpParms(PMQAXP pExitParms) {
  if (pExitParms == nullptr) return;
  AgentHandle agent = agent_of(pExitParms);
  const MQAXP& p = *pExitParms;
  char name[kEnumNameBufferSize] = {};
  log_line(agent, "  PARMS");
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   StrucId:                %.4s", p.StrucId);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   Version:                %d", p.Version);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ExitId:                 %s", strExitId(p.ExitId, name));
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ExitReason:             %s",
            strExitReason(p.ExitReason, name));
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ExitResponse:           %s",
            strExitResponse(p.ExitResponse, name));
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ExitResponse2:          %s",
            strExitResponse2(p.ExitResponse2, name));
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   Feedback:               %s", strFeedback(p.Feedback, name));
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   APICallerType:          %s",
            strAPICallerType(p.APICallerType, name));
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ExitUserArea:           %p",
            static_cast<const void*>(p.ExitUserArea));
  DumpHex(agent, p.ExitUserArea, sizeof p.ExitUserArea);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ExitData:               %.32s", p.ExitData);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ExitInfoName:           %.48s", p.ExitInfoName);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ExitPDArea:             %p",
            static_cast<const void*>(p.ExitPDArea));
  DumpHex(agent, p.ExitPDArea, sizeof p.ExitPDArea);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   QMgrName:               %.48s", p.QMgrName);
  DumpExitChainArea(pExitParms);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   Hconfig:                %p",
            static_cast<const void*>(p.Hconfig));
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   Function:               %s",
            strFunctionId(p.Function, name));
}

void DumpContext(AgentHandle agent, PMQAXC pExitContext) {
  if (pExitContext == nullptr) return;
  const MQAXC& c = *pExitContext;
  char name[kEnumNameBufferSize] = {};
  log_line(agent, "  CONTEXT");
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   Environment:            %s",
            strEnvironment(c.Environment, name));
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   UserId:                 %.12s", c.UserId);
  log_line(agent, "   SecurityId:");
  DumpHex(agent, c.SecurityId, sizeof c.SecurityId);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ConnectionName:         %.264s", c.ConnectionName);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   LongMCAUserIdLength:    %d", c.LongMCAUserIdLength);
  if (c.LongMCAUserIdLength > 0) {
    DumpHex(agent, c.LongMCAUserIdPtr, static_cast<uint64_t>(c.LongMCAUserIdLength));
  }
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   LongRemoteUserIdLength: %d", c.LongRemoteUserIdLength);
  if (c.LongRemoteUserIdLength > 0) {
    DumpHex(agent, c.LongRemoteUserIdPtr, static_cast<uint64_t>(c.LongRemoteUserIdLength));
  }
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ApplName:               %.28s", c.ApplName);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ApplType:               %s", strApplType(c.ApplType, name));
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ProcessId:              %d", c.ProcessId);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "   ThreadId:               %d", c.ThreadId);
  if (c.Version >= MQAXC_VERSION_2) {
    if (c.ChannelName[0] != '\0') {
      mq_i_logf(agent, AGENT_LOG_DEBUG, "   ChannelName:            %.20s", c.ChannelName);
    }
    if (c.pChannelDefinition != nullptr) {
      mq_i_logf(agent, AGENT_LOG_DEBUG, "   ChannelType:            %s",
                strChannelType(c.pChannelDefinition->ChannelType, name));
    }
  }
}

void DumpMQMD(AgentHandle agent, PMQMD pMsgDesc) {
  if (pMsgDesc == nullptr) return;
  const MQMD& md = *pMsgDesc;
  char msg_id[49], correl_id[49], group_id[49], accounting[65];
  hex_into(msg_id, sizeof msg_id, md.MsgId, sizeof md.MsgId);
  hex_into(correl_id, sizeof correl_id, md.CorrelId, sizeof md.CorrelId);
  hex_into(accounting, sizeof accounting, md.AccountingToken, sizeof md.AccountingToken);
  // Version 1 descriptors end before GroupId; never read past them.
  const bool version2 = md.Version >= 2;
  const MQBYTE no_group[sizeof md.GroupId] = {};
  hex_into(group_id, sizeof group_id, version2 ? md.GroupId : no_group, sizeof md.GroupId);

  mq_i_log(agent, AGENT_LOG_DEBUG, "****Message descriptor****");
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  StrucId  : '%.4s'", md.StrucId);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  Version : %d", md.Version);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  Report   : %d", md.Report);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  MsgType : %d", md.MsgType);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  Expiry   : %d", md.Expiry);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  Feedback : %d", md.Feedback);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  Encoding : %d", md.Encoding);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  CodedCharSetId : %d", md.CodedCharSetId);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  Format : '%.8s'", md.Format);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  Priority : %d", md.Priority);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  Persistence : %d", md.Persistence);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  MsgId : X'%s'", msg_id);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  CorrelId : X'%s'", correl_id);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  BackoutCount : %d", md.BackoutCount);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  ReplyToQ       : '%.48s'", md.ReplyToQ);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  ReplyToQMgr    : '%.48s'", md.ReplyToQMgr);
  mq_i_log(agent, AGENT_LOG_DEBUG, "  ** Identity Context");
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  UserIdentifier : '%.12s'", md.UserIdentifier);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  AccountingToken :    X'%s'", accounting);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  ApplIdentityData : '%.12s'", md.ApplIdentityData);
  mq_i_log(agent, AGENT_LOG_DEBUG, "  ** Origin Context");
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  PutApplType    : '%d'", md.PutApplType);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  PutApplName    : '%.28s'", md.PutApplName);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  PutDate  : '%.8s'", md.PutDate);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "    PutTime  : '%.8s'", md.PutTime);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  ApplOriginData : '%.4s'", md.ApplOriginData);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  GroupId :    X'%s'", group_id);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  MsgSeqNumber   : '%d'",
            version2 ? md.MsgSeqNumber : kDefaultMsgSeqNumber);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  Offset         : '%d'",
            version2 ? md.Offset : kDefaultOffset);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  MsgFlags       : '%d'",
            version2 ? md.MsgFlags : kDefaultMsgFlags);
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  OriginalLength : '%d'",
            version2 ? md.OriginalLength : kUndefinedOriginalLength);
}

void fprint_hex(AgentHandle agent, const char* name, const MQLONG* value) {
  if (value == nullptr) {
    mq_i_logf(agent, AGENT_LOG_DEBUG, "  %14s: (NULL)", name);
    return;
  }
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  %14s: (%p) 0x%X", name, static_cast<const void*>(value),
            static_cast<unsigned>(*value));
}

void fprint_phex(AgentHandle agent, const char* name, MQLONG* const* value) {
  if (value == nullptr) {
    mq_i_logf(agent, AGENT_LOG_DEBUG, "  %14s: (NULL)", name);
    return;
  }
  fprint_hex(agent, name, *value);
}

void fprint_int(AgentHandle agent, const char* name, const MQLONG* value) {
  if (value == nullptr) {
    mq_i_logf(agent, AGENT_LOG_DEBUG, "  %14s: (NULL>", name);
    return;
  }
  mq_i_logf(agent, AGENT_LOG_DEBUG, "  %14s: (%p) %d", name, static_cast<const void*>(value),
            *value);
}

void fprint_pint(AgentHandle agent, const char* name, MQLONG* const* value) {
  if (value == nullptr) {
    mq_i_logf(agent, AGENT_LOG_DEBUG, "  %14s: (NULL>", name);
    return;
  }
  fprint_int(agent, name, *value);
}

}  // extern "C"
