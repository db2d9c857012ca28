#include "tracing/exposed_headers.h"

#include <cstring>
#include <string>
#include <vector>

#include "agent/glue.h"
#include "exit/exit_user_area.h"
#include "mq/mq_constants.h"
#include "mq/mq_iep.h"
#include "tracing/message_properties.h"
#include "tracing/tag_document.h"
#include "util/hex_text.h"

namespace {

constexpr std::size_t kValueSize = 256;
constexpr std::size_t kHexSize = 256;
constexpr std::size_t kRoomLimit = 3064;
constexpr char kMessagingPrefix[] = "messaging.ibmmq.rfh2.";

struct Inquiry {
  MQLONG type = MQTYPE_STRING;
  MQLONG data_length = 0;
  MQLONG comp_code = MQCC_OK;
  MQLONG reason = MQRC_NONE;
};

Inquiry inquire(const MQIEP& iep, MQHCONN hconn, MQHMSG hmsg, const char* name, char* value) {
  MQIMPO impo = corvane::default_inquire_options();
  impo.Options = MQIMPO_CONVERT_VALUE;
  MQCHARV charv = corvane::property_name(name);
  MQPD pd = corvane::default_property_descriptor();
  Inquiry result;
  iep.MQINQMP_Call(hconn, hmsg, &impo, &charv, &pd, &result.type, static_cast<MQLONG>(kValueSize),
                   value, &result.data_length, &result.comp_code, &result.reason);
  return result;
}

template <typename T>
T read(const char* value) {
  T result;
  std::memcpy(&result, value, sizeof result);
  return result;
}

std::size_t arrived(MQLONG data_length) {
  if (data_length < 0) return 0;
  return static_cast<std::size_t>(data_length) < kValueSize ? static_cast<std::size_t>(data_length)
                                                            : kValueSize;
}

// The entry's value text, or nothing for a type that gives no entry.
bool value_text(const Inquiry& inquiry, const char* value, std::string& out) {
  char number[64];
  switch (inquiry.type) {
    case MQTYPE_BOOLEAN: out = read<MQLONG>(value) != 0 ? "TRUE" : "FALSE"; return true;
    case MQTYPE_BYTE_STRING: {
      char hex[kHexSize];
      corvane::hex_into(hex, sizeof hex, value, arrived(inquiry.data_length));
      out = std::string("X'") + hex + "'";
      return true;
    }
    case MQTYPE_INT8:
      out = std::to_string(static_cast<unsigned>(read<unsigned char>(value)));
      return true;
    case MQTYPE_INT16: out = std::to_string(read<MQINT16>(value)); return true;
    case MQTYPE_INT32: out = std::to_string(read<MQINT32>(value)); return true;
    case MQTYPE_INT64: out = std::to_string(read<MQINT64>(value)); return true;
    case MQTYPE_FLOAT32:
      std::snprintf(number, sizeof number, "%.12g", static_cast<double>(read<MQFLOAT32>(value)));
      out = number;
      return true;
    case MQTYPE_FLOAT64:
      std::snprintf(number, sizeof number, "%.18g", read<MQFLOAT64>(value));
      out = number;
      return true;
    case MQTYPE_STRING: {
      const std::size_t length = arrived(inquiry.data_length);
      out.assign(value, strnlen(value, length));
      return true;
    }
    default: return false;
  }
}

void append_entry(char* text, const std::string& entry) {
  const std::size_t length = strnlen(text, kHeaderTextSize - 1);
  if (length + entry.size() <= kHeaderTextSize - 1) {
    std::memcpy(text + length, entry.c_str(), entry.size() + 1);
  }
}

// Lengths of the leading runs of whole entries: each entry is a JSON string,
// a colon, a JSON string and a comma.
std::vector<std::size_t> entry_ends(std::string_view text) {
  std::vector<std::size_t> ends;
  std::size_t i = 0;
  auto skip_string = [&]() -> bool {
    if (i >= text.size() || text[i] != '"') return false;
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        ++i;
        return true;
      }
    }
    return false;
  };
  while (i < text.size()) {
    if (!skip_string() || i >= text.size() || text[i++] != ':' || !skip_string()) break;
    ends.push_back(i);
    if (i < text.size() && text[i] == ',') ++i;
  }
  return ends;
}

}  // namespace

extern "C" void dumpAMsgHeader(PMQAXP parms, PMQHCONN hconn, const char* name, char* text,
                               MQHMSG fallback) {
  if (parms == nullptr || hconn == nullptr || name == nullptr || text == nullptr) return;
  const ExitUserArea* area = corvane::user_area_of(parms);
  if (area == nullptr) return;
  AgentHandle agent = area->agent;
  const std::size_t length = strnlen(text, kHeaderTextSize - 1);
  const std::size_t name_length = std::strlen(name);
  if (length + name_length + kValueSize > kRoomLimit) {
    mq_i_logf(agent, AGENT_LOG_WARN,
              "    No enough space to include message header %s.  You have specified too many "
              "headers to collect.",
              name);
    return;
  }
  const MQIEP* iep = parms->Hconfig;
  if (iep == nullptr || iep->MQINQMP_Call == nullptr) return;

  std::vector<char> value(kValueSize);
  Inquiry inquiry = inquire(*iep, *hconn, corvane::exit_message_handle(parms), name, value.data());
  if (inquiry.comp_code != MQCC_OK && inquiry.reason != MQRC_PROPERTY_VALUE_TOO_BIG &&
      corvane::is_usable_handle(fallback)) {
    mq_i_logf(agent, AGENT_LOG_DEBUG,
              "    MQINQMP_Call from ExitMsgHandle for %s failed with CompCode:%d Reason:%d", name,
              inquiry.comp_code, inquiry.reason);
    inquiry = inquire(*iep, *hconn, fallback, name, value.data());
  }

  const std::string key =
      std::string(corvane::messaging_format(area->spanFormat) ? kMessagingPrefix : "") + name;
  std::string shown;
  if (inquiry.comp_code != MQCC_OK) {
    if (inquiry.reason != MQRC_PROPERTY_VALUE_TOO_BIG) {
      mq_i_logf(agent, AGENT_LOG_DEBUG,
                "    MQINQMP_Call from OriginalMsgHandle for %s failed with CompCode:%d Reason:%d",
                name, inquiry.comp_code, inquiry.reason);
      return;
    }
    mq_i_logf(agent, AGENT_LOG_DEBUG,
              "    MQINQMP_Call for %s failed with Reason MQRC_PROPERTY_VALUE_TOO_BIG, propert "
              "value truncated",
              name);
    if ((inquiry.type == MQTYPE_STRING || inquiry.type == MQTYPE_BYTE_STRING) &&
        value_text(inquiry, value.data(), shown)) {
      append_entry(text, corvane::tag_text(key, shown));
    }
    return;
  }
  if (inquiry.type == MQTYPE_NULL) {
    mq_i_logf(agent, AGENT_LOG_DEBUG, "    MQTYPE_NULL   %s : NULL", name);
    return;
  }
  if (!value_text(inquiry, value.data(), shown)) {
    mq_i_logf(agent, AGENT_LOG_DEBUG, "   %s : <unrecognized data type>", name);
    return;
  }
  append_entry(text, corvane::tag_text(key, shown));
}

extern "C" int32_t CatMQRFH2Headers(char* document, const char* text, int32_t span_format) {
  if (document == nullptr || text == nullptr) return 0;
  const std::vector<std::size_t> ends = entry_ends(text);
  const bool messaging = corvane::messaging_format(span_format);
  // The most whole entries that fit.
  for (std::size_t count = ends.size(); count > 0; --count) {
    const std::string_view entries(text, ends[count - 1]);
    const std::string members =
        messaging ? std::string(entries) : "\"rfh2\":{" + std::string(entries) + "}";
    if (corvane::insert_before_closing(document, span_format, members)) {
      return static_cast<int32_t>(members.size());
    }
  }
  return 0;
}
