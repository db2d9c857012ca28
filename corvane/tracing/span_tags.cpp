#include "tracing/span_tags.h"

#include <string>

#include "diag/mq_code_names.h"
#include "tracing/tag_document.h"
#include "util/bounded_format.h"

namespace {

using corvane::append_tag;
using corvane::hex_value;
using corvane::name_value;
using corvane::text_value;

struct Key {
  const char* native;
  const char* messaging;
  const char* in(int32_t span_format) const {
    return corvane::messaging_format(span_format) ? messaging : native;
  }
};

int tag(char* document, int32_t span_format, const Key& key, std::string_view value) {
  return append_tag(document, key.in(span_format), value);
}

int tag(char* document, int32_t span_format, const Key& key, MQLONG value) {
  return append_tag(document, key.in(span_format), std::to_string(value));
}

// Fields an MQMD of Version 1 lacks take the values MQ assumes for it.
constexpr MQLONG kDefaultMsgSeqNumber = 1;
// An MQGMO of Version 1 matches on message and correlation id.
constexpr MQLONG kDefaultMatchOptions = 3;

}  // namespace

extern "C" int32_t CatMQMDJson(PMQMD md, char* document, int32_t f) {
  if (md == nullptr || document == nullptr) return 0;
  const bool version2 = md->Version >= 2;
  const MQBYTE no_group[sizeof md->GroupId] = {};
  int n = 0;
  n += tag(document, f, {"MQMDMsgId", "messaging.ibmmq.mqmd.message_id"},
           hex_value(md->MsgId, sizeof md->MsgId));
  n += tag(document, f, {"MQMDCorrelId", "messaging.ibmmq.mqmd.correlation_id"},
           hex_value(md->CorrelId, sizeof md->CorrelId));
  n += tag(document, f, {"MQMDGroupId", "messaging.ibmmq.mqmd.group_id"},
           hex_value(version2 ? md->GroupId : no_group, sizeof md->GroupId));
  n += tag(document, f, {"MQMDReplyToQ", "messaging.ibmmq.mqmd.reply_to_queue"},
           text_value(md->ReplyToQ, sizeof md->ReplyToQ));
  n += tag(document, f, {"MQMDReplyToQMgr", "messaging.ibmmq.mqmd.reply_to_qmgr"},
           name_value(md->ReplyToQMgr, sizeof md->ReplyToQMgr));
  n += tag(document, f, {"MQMDMsgType", "messaging.ibmmq.mqmd.message_type"}, md->MsgType);
  n += tag(document, f, {"MQMDExpiry", "messaging.ibmmq.mqmd.expiry"}, md->Expiry);
  n += tag(document, f, {"MQMDFeedback", "messaging.ibmmq.mqmd.feedback"}, md->Feedback);
  n += tag(document, f, {"MQMDEncoding", "messaging.ibmmq.mqmd.encoding"}, md->Encoding);
  n += tag(document, f, {"MQMDCodedCharSetId", "messaging.ibmmq.mqmd.ccsid"},
           md->CodedCharSetId);
  n += tag(document, f, {"MQMDFormat", "messaging.ibmmq.mqmd.format"},
           text_value(md->Format, sizeof md->Format));
  n += tag(document, f, {"MQMDPersistence", "messaging.ibmmq.mqmd.persistence"},
           md->Persistence);
  n += tag(document, f, {"MQMDPriority", "messaging.ibmmq.mqmd.priority"}, md->Priority);
  n += tag(document, f, {"MQMDMsgSeqNumber", "messaging.ibmmq.mqmd.sequence_number"},
           version2 ? md->MsgSeqNumber : kDefaultMsgSeqNumber);
  n += tag(document, f, {"MQMDOffset", "messaging.ibmmq.mqmd.offset"},
           version2 ? md->Offset : 0);
  n += tag(document, f, {"MQMDMsgFlags", "messaging.ibmmq.mqmd.flags"},
           version2 ? md->MsgFlags : 0);
  n += tag(document, f, {"MQMDBackoutCount", "messaging.ibmmq.mqmd.backout_count"},
           md->BackoutCount);
  n += tag(document, f, {"MQMDUserIdentifier", "messaging.ibmmq.mqmd.user_id"},
           text_value(md->UserIdentifier, sizeof md->UserIdentifier));
  n += tag(document, f, {"MQMDPutApplType", "messaging.ibmmq.mqmd.put_appl_type"},
           md->PutApplType);
  n += tag(document, f, {"MQMDPutApplName", "messaging.ibmmq.mqmd.put_appl_name"},
           text_value(md->PutApplName, sizeof md->PutApplName));
  n += tag(document, f, {"MQMDPutDate", "messaging.ibmmq.mqmd.put_date"},
           text_value(md->PutDate, sizeof md->PutDate));
  n += tag(document, f, {"MQMDPutTime", "messaging.ibmmq.mqmd.put_time"},
           text_value(md->PutTime, sizeof md->PutTime));
  return n;
}

extern "C" int32_t CatMQPMOJson(PMQPMO pmo, char* document, int32_t f) {
  if (pmo == nullptr || document == nullptr) return 0;
  int n = 0;
  n += tag(document, f, {"MQPMOResolvedQName", "messaging.ibmmq.pmo.resolved_q_name"},
           text_value(pmo->ResolvedQName, sizeof pmo->ResolvedQName));
  n += tag(document, f, {"MQPMOResolvedQMgrName", "messaging.ibmmq.pmo.resolved_qmgr_name"},
           name_value(pmo->ResolvedQMgrName, sizeof pmo->ResolvedQMgrName));
  n += tag(document, f, {"MQPMOOptions", "messaging.ibmmq.pmo.options"}, pmo->Options);
  n += tag(document, f, {"MQPMOVersion", "messaging.ibmmq.pmo.version"}, pmo->Version);
  return n;
}

extern "C" int32_t CatMQGMOJson(PMQGMO gmo, char* document, int32_t f) {
  if (gmo == nullptr || document == nullptr) return 0;
  int n = 0;
  n += tag(document, f, {"MQGMOResolvedQName", "messaging.ibmmq.gmo.resolved_q_name"},
           text_value(gmo->ResolvedQName, sizeof gmo->ResolvedQName));
  n += tag(document, f, {"MQGMOVersion", "messaging.ibmmq.gmo.version"}, gmo->Version);
  n += tag(document, f, {"MQGMOOptions", "messaging.ibmmq.gmo.options"}, gmo->Options);
  n += tag(document, f, {"MQGMOWaitInterval", "messaging.ibmmq.gmo.wait_interval"},
           gmo->WaitInterval);
  n += tag(document, f, {"MQGMOMatchOptions", "messaging.ibmmq.gmo.match_options"},
           gmo->Version >= 2 ? gmo->MatchOptions : kDefaultMatchOptions);
  return n;
}

extern "C" int32_t CatExitContextJson(PMQAXC context, const char* appl_name, char* document,
                                      int32_t f) {
  if (document == nullptr) return 0;
  int n = 0;
  if (context != nullptr) {
    n += tag(document, f, {"exitContextUserId", "messaging.ibmmq.exit.user_id"},
             text_value(context->UserId, sizeof context->UserId));
    n += tag(document, f, {"exitContextSecurityId", "messaging.ibmmq.exit.security_id"},
             hex_value(context->SecurityId, sizeof context->SecurityId));
    n += tag(document, f, {"exitContextConnectionName", "messaging.ibmmq.exit.connection_name"},
             text_value(context->ConnectionName, sizeof context->ConnectionName));
    n += tag(document, f, {"exitContextApplName", "messaging.ibmmq.exit.appl_name"},
             appl_name != nullptr ? appl_name : "");
    n += tag(document, f, {"exitContextApplType", "messaging.ibmmq.exit.appl_type"},
             context->ApplType);
    n += tag(document, f, {"exitContextProcessId", "messaging.ibmmq.exit.process_id"},
             context->ProcessId);
    n += tag(document, f, {"exitContextThreadId", "messaging.ibmmq.exit.thread_id"},
             context->ThreadId);
    n += tag(document, f, {"exitContextChannelName", "messaging.ibmmq.exit.channel_name"},
             context->Version >= 2 ? text_value(context->ChannelName, sizeof context->ChannelName)
                                   : std::string_view());
  }
  const std::string_view closing = corvane::closing_of(f);
  corvane::end_object(document, closing);
  return n + static_cast<int>(closing.size());
}

extern "C" int32_t CatErrorTag(int32_t comp_code, int32_t reason, char* document, int32_t f) {
  if (document == nullptr) return 0;
  char message[160];
  corvane::format_into(message, sizeof message,
                       "IBM MQ call failed with compcode '%d' ('%s') reason '%d' ('%s').",
                       comp_code, corvane::completion_code_name(comp_code), reason,
                       corvane::reason_code_name(reason));
  std::string error = corvane::tag_text("error", message);
  error.pop_back();  // the tag's comma: it goes last
  corvane::insert_before_closing(document, f, error);
  return static_cast<int>(error.size() + 2 + std::string_view(corvane::closing_of(f)).size());
}

extern "C" int32_t extractMQAppName(const char* field, int32_t width, char* destination,
                                    int32_t size, int32_t /*span_format*/) {
  if (field == nullptr || destination == nullptr || size <= 0 || width < 0) return 0;
  const std::string_view name = text_value(field, static_cast<std::size_t>(width));
  corvane::format_into(destination, static_cast<std::size_t>(size), "%.*s",
                       static_cast<int>(name.size()), name.data());
  return static_cast<int32_t>(name.size());
}
