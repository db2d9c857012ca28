// What the MQI calls of the stand-in share: small helpers, and the exit
// chain that runs around every call. Included by the files of the calls
// only.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "blank_padded.h"
#include "mq/mq_constants.h"
#include "queue_manager.h"

namespace mqsim::mqi {

inline constexpr MQLONG kInputOptions =
    MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE;

inline bool all_zero(const MQBYTE* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](MQBYTE b) { return b == 0; });
}

inline void set_result(MQLONG* comp_code, MQLONG* reason, MQLONG cc, MQLONG rc) {
  if (comp_code != nullptr) *comp_code = cc;
  if (reason != nullptr) *reason = rc;
}

// A message id as MQ makes them: "AMQ ", the queue manager name and a
// number unique in the process.
inline void new_message_id(MQBYTE (&id)[24], const std::string& qmgr) {
  static std::atomic<unsigned long long> counter{0};
  std::memcpy(id, "AMQ ", 4);
  fill_blank_padded(reinterpret_cast<char*>(id) + 4, 12, qmgr);
  const unsigned long long unique =
      (static_cast<unsigned long long>(getpid()) << 40) ^ (++counter) ^
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()
                                      << 20);
  std::memcpy(id + 16, &unique, 8);
}

inline std::string id_text(const MQBYTE (&id)[24]) {
  return std::string(reinterpret_cast<const char*>(id), sizeof id);
}

inline bool has_message_handle(const MQGMO* gmo) {
  return gmo != nullptr && gmo->Version >= 4 && gmo->MsgHandle != MQHM_NONE &&
         gmo->MsgHandle != MQHM_UNUSABLE_HMSG;
}

inline bool property_under(const std::string& name, const std::string& prefix) {
  if (prefix.empty()) return false;
  return name == prefix || name.compare(0, prefix.size() + 1, prefix + ".") == 0;
}

inline std::string charv_text(const MQCHARV& value, const void* base) {
  const char* text = value.VSOffset > 0 ? static_cast<const char*>(base) + value.VSOffset
                                        : static_cast<const char*>(value.VSPtr);
  if (text == nullptr) return {};
  if (value.VSLength == MQVS_NULL_TERMINATED) return text;
  if (value.VSLength <= 0) return {};
  return std::string(text, strnlen(text, static_cast<std::size_t>(value.VSLength)));
}

}  // namespace mqsim::mqi

namespace mqsim {

// The before-functions run in the order of the exits' configuration, the
// after-functions in the reverse order, and only for the exits the
// before-chain reached. A before-function's ExitResponse decides whether
// the call is made and, with its ExitResponse2, whether the chain goes on:
// SKIP_FUNCTION and SUPPRESS_FUNCTION end it unless CONTINUE_CHAIN is
// given, SUPPRESS_CHAIN ends it after this exit, FAILED (or a value MQ does
// not know) ends it and fails the call. SUPPRESS_EXIT takes the exit out of
// the rest of the connection, the after-function of this call included.
template <typename ExitType, typename... Args>
Connection::Chain Connection::run_before(MQLONG function, Args... args) {
  Chain chain;
  chain.reached.assign(exits_.size(), false);
  if (refused_while_started()) {
    chain.response = kRefusedWhileStarted;
    return chain;
  }
  for (std::size_t i = 0; i < exits_.size(); ++i) {
    ExitInstance& exit_instance = *exits_[i];
    if (exit_instance.suppressed()) continue;
    chain.reached[i] = true;
    PMQFUNC entry = exit_instance.registered(MQXR_BEFORE, function);
    if (entry == nullptr) continue;
    MQAXP& parms = exit_instance.prepare_call(MQXR_BEFORE, function);
    reinterpret_cast<ExitType*>(entry)(&parms, &exit_instance.context(), args...);
    const MQLONG response = parms.ExitResponse;
    const MQLONG response2 = parms.ExitResponse2;
    if (response != MQXCC_OK) exit_responses_.push_back(response);
    bool go_on = response2 != MQXR2_SUPPRESS_CHAIN;
    switch (response) {
      case MQXCC_OK: break;
      case MQXCC_SUPPRESS_EXIT:
        exit_instance.suppress();
        chain.reached[i] = false;
        break;
      case MQXCC_SKIP_FUNCTION:
      case MQXCC_SUPPRESS_FUNCTION:
        if (chain.response == MQXCC_OK) chain.response = response;
        go_on = response2 == MQXR2_CONTINUE_CHAIN;
        break;
      default: chain.response = MQXCC_FAILED; go_on = false;
    }
    if (!go_on) break;
  }
  return chain;
}

// After the call every after-function of the chain runs, whatever an
// earlier one answered. SUPPRESS_FUNCTION and SKIP_FUNCTION mean nothing
// once the call is made; FAILED, or a value MQ does not know, makes the
// call end with at least a warning and MQRC_API_EXIT_ERROR, as IBM
// documents for an after-function's unsupported response.
template <typename ExitType, typename... Args>
MQLONG Connection::run_after(MQLONG function, const Chain& chain, Args... args) {
  MQLONG outcome = MQXCC_OK;
  for (std::size_t i = exits_.size(); i-- > 0;) {
    ExitInstance& exit_instance = *exits_[i];
    if (!chain.reached[i] || exit_instance.suppressed()) continue;
    PMQFUNC entry = exit_instance.registered(MQXR_AFTER, function);
    if (entry == nullptr) continue;
    MQAXP& parms = exit_instance.prepare_call(MQXR_AFTER, function);
    reinterpret_cast<ExitType*>(entry)(&parms, &exit_instance.context(), args...);
    if (parms.ExitResponse == MQXCC_OK) continue;
    exit_responses_.push_back(parms.ExitResponse);
    switch (parms.ExitResponse) {
      case MQXCC_SUPPRESS_EXIT: exit_instance.suppress(); break;
      case MQXCC_SUPPRESS_FUNCTION:
      case MQXCC_SKIP_FUNCTION: break;
      default: outcome = MQXCC_FAILED;
    }
  }
  return outcome;
}

}  // namespace mqsim
