#include "tracing/span_tags.h"

#include <string>

#include "diag/mq_code_names.h"
#include "tracing/tag_document.h"
#include "util/bounded_format.h"

namespace {

using corvane::name_value;
using corvane::text_value;

struct Key {
  corvane::PlainKey native;
  corvane::PlainKey messaging;
};

struct NumberKeys {
  corvane::NumberKey native;
  corvane::NumberKey messaging;
};

// The tags of one builder, in the span format's keys.
class Tags {
 public:
  Tags(corvane::TagWriter& writer, int32_t span_format)
      : writer_(writer), messaging_(corvane::messaging_format(span_format)) {}

  int operator()(const Key& key, std::string_view value) {
    return writer_.tag(in_format(key), value);
  }
  int operator()(const NumberKeys& key, MQLONG value) {
    return writer_.tag(messaging_ ? key.messaging : key.native, value);
  }
  int hex(const Key& key, const void* bytes, std::size_t count) {
    return writer_.hex_tag(in_format(key), bytes, count);
  }
  int field(const Key& key, const char* field, std::size_t width) {
    return writer_.field_tag(in_format(key), field, width);
  }

 private:
  corvane::PlainKey in_format(const Key& key) const {
    return messaging_ ? key.messaging : key.native;
  }

  corvane::TagWriter& writer_;
  bool messaging_;
};

// Fields an MQMD of Version 1 lacks take the values MQ assumes for it.
constexpr MQLONG kDefaultMsgSeqNumber = 1;
// An MQGMO of Version 1 matches on message and correlation id.
constexpr MQLONG kDefaultMatchOptions = 3;

}  // namespace

namespace corvane {

int mqmd_tags(TagWriter& w, const MQMD* md, int32_t f) {
  return mqmd_id_tag(w, md, f) + mqmd_middle_tags(w, md, f) + mqmd_time_tags(w, md, f);
}

int mqmd_id_tag(TagWriter& w, const MQMD* md, int32_t f) {
  Tags t(w, f);
  return t.hex({tag_key<"MQMDMsgId">, tag_key<"messaging.ibmmq.mqmd.message_id">}, md->MsgId,
               sizeof md->MsgId);
}

int mqmd_middle_tags(TagWriter& w, const MQMD* md, int32_t f) {
  Tags t(w, f);
  const bool version2 = md->Version >= 2;
  const MQBYTE no_group[sizeof md->GroupId] = {};
  int n = 0;
  n += t.hex({tag_key<"MQMDCorrelId">, tag_key<"messaging.ibmmq.mqmd.correlation_id">},
             md->CorrelId, sizeof md->CorrelId);
  n += t.hex({tag_key<"MQMDGroupId">, tag_key<"messaging.ibmmq.mqmd.group_id">},
             version2 ? md->GroupId : no_group, sizeof md->GroupId);
  n += t({tag_key<"MQMDReplyToQ">, tag_key<"messaging.ibmmq.mqmd.reply_to_queue">},
         text_value(md->ReplyToQ, sizeof md->ReplyToQ));
  n += t({tag_key<"MQMDReplyToQMgr">, tag_key<"messaging.ibmmq.mqmd.reply_to_qmgr">},
         name_value(md->ReplyToQMgr, sizeof md->ReplyToQMgr));
  n += t({number_key<"MQMDMsgType">, number_key<"messaging.ibmmq.mqmd.message_type">}, md->MsgType);
  n += t({number_key<"MQMDExpiry">, number_key<"messaging.ibmmq.mqmd.expiry">}, md->Expiry);
  n += t({number_key<"MQMDFeedback">, number_key<"messaging.ibmmq.mqmd.feedback">}, md->Feedback);
  n += t({number_key<"MQMDEncoding">, number_key<"messaging.ibmmq.mqmd.encoding">}, md->Encoding);
  n += t({number_key<"MQMDCodedCharSetId">, number_key<"messaging.ibmmq.mqmd.ccsid">},
         md->CodedCharSetId);
  n += t({tag_key<"MQMDFormat">, tag_key<"messaging.ibmmq.mqmd.format">},
         text_value(md->Format, sizeof md->Format));
  n += t({number_key<"MQMDPersistence">, number_key<"messaging.ibmmq.mqmd.persistence">},
         md->Persistence);
  n += t({number_key<"MQMDPriority">, number_key<"messaging.ibmmq.mqmd.priority">}, md->Priority);
  n += t({number_key<"MQMDMsgSeqNumber">, number_key<"messaging.ibmmq.mqmd.sequence_number">},
         version2 ? md->MsgSeqNumber : kDefaultMsgSeqNumber);
  n += t({number_key<"MQMDOffset">, number_key<"messaging.ibmmq.mqmd.offset">},
         version2 ? md->Offset : 0);
  n += t({number_key<"MQMDMsgFlags">, number_key<"messaging.ibmmq.mqmd.flags">},
         version2 ? md->MsgFlags : 0);
  n += t({number_key<"MQMDBackoutCount">, number_key<"messaging.ibmmq.mqmd.backout_count">},
         md->BackoutCount);
  n += t({tag_key<"MQMDUserIdentifier">, tag_key<"messaging.ibmmq.mqmd.user_id">},
         text_value(md->UserIdentifier, sizeof md->UserIdentifier));
  n += t({number_key<"MQMDPutApplType">, number_key<"messaging.ibmmq.mqmd.put_appl_type">},
         md->PutApplType);
  n += t({tag_key<"MQMDPutApplName">, tag_key<"messaging.ibmmq.mqmd.put_appl_name">},
         text_value(md->PutApplName, sizeof md->PutApplName));
  return n;
}

int mqmd_time_tags(TagWriter& w, const MQMD* md, int32_t f) {
  Tags t(w, f);
  int n = 0;
  n += t.field({tag_key<"MQMDPutDate">, tag_key<"messaging.ibmmq.mqmd.put_date">}, md->PutDate,
               sizeof md->PutDate);
  n += t.field({tag_key<"MQMDPutTime">, tag_key<"messaging.ibmmq.mqmd.put_time">}, md->PutTime,
               sizeof md->PutTime);
  return n;
}

}  // namespace corvane

extern "C" int32_t CatMQMDJson(PMQMD md, char* document, int32_t f) {
  if (md == nullptr || document == nullptr) return 0;
  corvane::TagWriter w(document);
  return corvane::mqmd_tags(w, md, f);
}

namespace corvane {

int pmo_tags(TagWriter& w, const MQPMO* pmo, int32_t f) {
  Tags t(w, f);
  int n = 0;
  n += t({tag_key<"MQPMOResolvedQName">, tag_key<"messaging.ibmmq.pmo.resolved_q_name">},
         text_value(pmo->ResolvedQName, sizeof pmo->ResolvedQName));
  n += t({tag_key<"MQPMOResolvedQMgrName">, tag_key<"messaging.ibmmq.pmo.resolved_qmgr_name">},
         name_value(pmo->ResolvedQMgrName, sizeof pmo->ResolvedQMgrName));
  n += t({number_key<"MQPMOOptions">, number_key<"messaging.ibmmq.pmo.options">}, pmo->Options);
  n += t({number_key<"MQPMOVersion">, number_key<"messaging.ibmmq.pmo.version">}, pmo->Version);
  return n;
}

}  // namespace corvane

extern "C" int32_t CatMQPMOJson(PMQPMO pmo, char* document, int32_t f) {
  if (pmo == nullptr || document == nullptr) return 0;
  corvane::TagWriter w(document);
  return corvane::pmo_tags(w, pmo, f);
}

namespace corvane {

int gmo_tags(TagWriter& w, const MQGMO* gmo, int32_t f) {
  Tags t(w, f);
  int n = 0;
  n += t({tag_key<"MQGMOResolvedQName">, tag_key<"messaging.ibmmq.gmo.resolved_q_name">},
         text_value(gmo->ResolvedQName, sizeof gmo->ResolvedQName));
  n += t({number_key<"MQGMOVersion">, number_key<"messaging.ibmmq.gmo.version">}, gmo->Version);
  n += t({number_key<"MQGMOOptions">, number_key<"messaging.ibmmq.gmo.options">}, gmo->Options);
  n += t({number_key<"MQGMOWaitInterval">, number_key<"messaging.ibmmq.gmo.wait_interval">},
         gmo->WaitInterval);
  n += t({number_key<"MQGMOMatchOptions">, number_key<"messaging.ibmmq.gmo.match_options">},
         gmo->Version >= 2 ? gmo->MatchOptions : kDefaultMatchOptions);
  return n;
}

}  // namespace corvane

extern "C" int32_t CatMQGMOJson(PMQGMO gmo, char* document, int32_t f) {
  if (gmo == nullptr || document == nullptr) return 0;
  corvane::TagWriter w(document);
  return corvane::gmo_tags(w, gmo, f);
}

namespace corvane {

int context_tag_list(TagWriter& w, const MQAXC* context, const char* appl_name, int32_t f) {
  Tags t(w, f);
  int n = 0;
  if (context != nullptr) {
    n += t({tag_key<"exitContextUserId">, tag_key<"messaging.ibmmq.exit.user_id">},
           text_value(context->UserId, sizeof context->UserId));
    n += t.hex({tag_key<"exitContextSecurityId">, tag_key<"messaging.ibmmq.exit.security_id">},
               context->SecurityId, sizeof context->SecurityId);
    n += t({tag_key<"exitContextConnectionName">, tag_key<"messaging.ibmmq.exit.connection_name">},
           text_value(context->ConnectionName, sizeof context->ConnectionName));
    n += t({tag_key<"exitContextApplName">, tag_key<"messaging.ibmmq.exit.appl_name">},
           appl_name != nullptr ? appl_name : "");
    n += t({number_key<"exitContextApplType">, number_key<"messaging.ibmmq.exit.appl_type">},
           context->ApplType);
    n += t({number_key<"exitContextProcessId">, number_key<"messaging.ibmmq.exit.process_id">},
           context->ProcessId);
    n += t({number_key<"exitContextThreadId">, number_key<"messaging.ibmmq.exit.thread_id">},
           context->ThreadId);
    n += t({tag_key<"exitContextChannelName">, tag_key<"messaging.ibmmq.exit.channel_name">},
           context->Version >= 2 ? text_value(context->ChannelName, sizeof context->ChannelName)
                                 : std::string_view());
  }
  return n;
}

int context_tags(TagWriter& w, const MQAXC* context, const char* appl_name, int32_t f) {
  const int n = context_tag_list(w, context, appl_name, f);
  const std::string_view closing = corvane::closing_of(f);
  w.end_object(closing);
  return n + static_cast<int>(closing.size());
}

}  // namespace corvane

extern "C" int32_t CatExitContextJson(PMQAXC context, const char* appl_name, char* document,
                                      int32_t f) {
  if (document == nullptr) return 0;
  corvane::TagWriter w(document);
  return corvane::context_tags(w, context, appl_name, f);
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
  return static_cast<int>(error.size() + 2 + corvane::closing_of(f).size());
}

namespace corvane {

// An application name on Windows in span format 1: the program's base name
// from a path ("C:\\apps\\orders.exe   " gives "orders"). It starts after the
// last backslash; it ends at the field's first '.' when that lies after
// the last backslash, else at the first blank, else at the field's end.
// Empty when that leaves nothing, or when it would not fit.
std::string_view windows_base_name(std::string_view field, std::size_t size) {
  const auto backslash = field.rfind('\\');
  const std::size_t start = backslash == std::string_view::npos ? 0 : backslash + 1;
  const auto dot = field.find('.');
  std::size_t end = field.size();
  if (dot != std::string_view::npos && dot >= start) {
    end = dot;
  } else if (const auto blank = field.find(' '); blank != std::string_view::npos) {
    end = blank;
  }
  if (end <= start || end - start >= size - 1) return {};
  return field.substr(start, end - start);
}

std::int32_t application_name_for_tags(const char* field, std::int32_t width, char* destination,
                                       std::int32_t size, std::int32_t span_format) {
  if (field == nullptr || destination == nullptr || size <= 0 || width < 0) return 0;
  const auto capacity = static_cast<std::size_t>(size);
#if defined(_WIN32)
  if (span_format == 1) {
    const std::string_view name =
        windows_base_name(std::string_view(field, static_cast<std::size_t>(width)), capacity);
    copy_view(destination, capacity, name);
    return static_cast<std::int32_t>(name.size());
  }
#else
  (void)span_format;
#endif
  // The tag writer escapes what JSON needs, backslashes included: the
  // document shows a Windows path's backslashes doubled either way.
  const std::string_view name = text_value(field, static_cast<std::size_t>(width));
  copy_view(destination, capacity, name);
  return static_cast<std::int32_t>(name.size());
}

}  // namespace corvane

extern "C" int32_t extractMQAppName(const char* field, int32_t width, char* destination,
                                    int32_t size, int32_t span_format) {
#if defined(_WIN32)
  if (span_format != 1 && field != nullptr && destination != nullptr && size > 0 && width >= 0) {
    // The name as a JSON text would hold it: every backslash doubled.
    std::string doubled;
    for (const char c : text_value(field, static_cast<std::size_t>(width))) {
      doubled += c;
      if (c == '\\') doubled += c;
    }
    corvane::copy_view(destination, static_cast<std::size_t>(size), doubled);
    return static_cast<int32_t>(doubled.size());
  }
#endif
  return corvane::application_name_for_tags(field, width, destination, size, span_format);
}
