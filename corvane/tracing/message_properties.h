// The exit's only way to touch message properties: through the MQIEP entry
// points at MQAXP.Hconfig. None of these changes the outcome of the
// application's call; MQ's completion and reason codes show only in the
// debug log (log level 0).
#pragma once

#include <string_view>

#include "mq/mq_constants.h"
#include "mq/mq_structs.h"

extern "C" {

// Sets a string property on the exit message handle. The caller has
// checked that the handle is usable.
void SetStringPropertyForMsg(PMQAXP parms, PMQHCONN hconn, const char* name, const char* value);

// Deletes a property from hmsg; nothing happens for an unusable handle.
void DeleteMsgProperty(PMQAXP parms, PMQHCONN hconn, const char* name, MQHMSG hmsg);

// Reads a property into buffer (not NUL-terminated) and returns the length
// MQ reports, which can exceed buffer_length when the value did not fit
// (only buffer_length bytes are filled); 0 when there is no value. Mode 2
// asks the usable hmsg first and sets *found to 1 when the value came from
// it; otherwise, and in mode 1, the exit message handle is asked.
MQLONG QueryMsgProperty(PMQAXP parms, PMQHCONN hconn, const char* name, MQLONG buffer_length,
                        void* buffer, MQLONG mode, MQLONG* found, MQHMSG hmsg);

// Loads the properties an application carried in an MQRFH2 header of its
// message data into the exit message handle, leaving the data as it is.
void ConvertBufferToMessageHandle(PMQAXP parms, PMQHCONN hconn, PMQMD msg_desc,
                                  MQLONG buffer_length, void* buffer);

}  // extern "C"

namespace corvane {

inline constexpr MQLONG kQueryExitHandle = 1;
inline constexpr MQLONG kQueryOriginalHandleFirst = 2;

// Neither MQHM_NONE nor MQHM_UNUSABLE_HMSG.
inline bool is_usable_handle(MQHMSG hmsg) {
  return hmsg != MQHM_NONE && hmsg != MQHM_UNUSABLE_HMSG;
}

// MQAXP.ExitMsgHandle, which exists from Version 2; MQHM_UNUSABLE_HMSG for
// an older MQAXP.
inline MQHMSG exit_message_handle(const MQAXP* parms) {
  if (parms == nullptr || parms->Version < MQAXP_VERSION_2) return MQHM_UNUSABLE_HMSG;
  return parms->ExitMsgHandle;
}

// SetStringPropertyForMsg for a name and a value whose lengths are known;
// both end in a NUL, for the debug log.
void set_string_property(MQAXP* parms, MQHCONN* hconn, std::string_view name,
                         std::string_view value);

// QueryMsgProperty for a name whose length is known, ending in a NUL.
MQLONG query_property(MQAXP* parms, MQHCONN* hconn, std::string_view name, MQLONG buffer_length,
                      void* buffer, MQLONG mode, MQLONG* found, MQHMSG hmsg);

// The default MQ structures the property calls pass.
MQCHARV property_name(std::string_view name);
MQPD default_property_descriptor();
MQIMPO default_inquire_options();

}  // namespace corvane
