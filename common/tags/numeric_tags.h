// The exit's tags whose values are numbers: what the exit writes with a
// number's key, and what halyard exports as integers. One list, so that a
// numeric tag cannot be added to one side alone: the exit's writer refuses,
// while compiling, a number under a key that is not here.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace common {

struct NumericTag {
  std::string_view native;     // inside "sdk.custom.tags" of the native format
  std::string_view messaging;  // the messaging format's key
};

// Both formats' keys of the native format's object of custom tags.
inline constexpr std::string_view kNativeCustomTags = "sdk.custom.tags";

inline constexpr NumericTag kNumericTags[] = {
    {"generalBufferLength", "messaging.ibmmq.buffer_length"},
    {"generalDataLength", "messaging.ibmmq.buffer_data_length"},
    {"generalCompCode", "messaging.ibmmq.completion_code"},
    {"generalReasonCode", "messaging.ibmmq.reason_code"},
    {"MQMDMsgType", "messaging.ibmmq.mqmd.message_type"},
    {"MQMDExpiry", "messaging.ibmmq.mqmd.expiry"},
    {"MQMDFeedback", "messaging.ibmmq.mqmd.feedback"},
    {"MQMDEncoding", "messaging.ibmmq.mqmd.encoding"},
    {"MQMDCodedCharSetId", "messaging.ibmmq.mqmd.ccsid"},
    {"MQMDPersistence", "messaging.ibmmq.mqmd.persistence"},
    {"MQMDPriority", "messaging.ibmmq.mqmd.priority"},
    {"MQMDMsgSeqNumber", "messaging.ibmmq.mqmd.sequence_number"},
    {"MQMDOffset", "messaging.ibmmq.mqmd.offset"},
    {"MQMDMsgFlags", "messaging.ibmmq.mqmd.flags"},
    {"MQMDBackoutCount", "messaging.ibmmq.mqmd.backout_count"},
    {"MQMDPutApplType", "messaging.ibmmq.mqmd.put_appl_type"},
    {"MQPMOOptions", "messaging.ibmmq.pmo.options"},
    {"MQPMOVersion", "messaging.ibmmq.pmo.version"},
    {"MQGMOVersion", "messaging.ibmmq.gmo.version"},
    {"MQGMOOptions", "messaging.ibmmq.gmo.options"},
    {"MQGMOWaitInterval", "messaging.ibmmq.gmo.wait_interval"},
    {"MQGMOMatchOptions", "messaging.ibmmq.gmo.match_options"},
    {"exitContextApplType", "messaging.ibmmq.exit.appl_type"},
    {"exitContextProcessId", "messaging.ibmmq.exit.process_id"},
    {"exitContextThreadId", "messaging.ibmmq.exit.thread_id"},
};
inline constexpr std::size_t kNumericTagCount = std::size(kNumericTags);

// Whether a key, as the exit writes it in either format (a native key
// without its object's name), is a numeric tag's.
constexpr bool is_numeric_tag(std::string_view key) {
  for (const NumericTag& tag : kNumericTags) {
    if (key == tag.native || key == tag.messaging) return true;
  }
  return false;
}

}  // namespace common
