// The message handles of every connection of the process, and the
// property calls (MQSETMP, MQINQMP, MQDLTMP, MQBUFMH) that work on them.
//
// Threading: every member may be called from any thread.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "message_properties.h"
#include "mq/mq_iep.h"
#include "mq/mq_structs.h"
#include "mq_call_log.h"

namespace mqsim {

class MessageHandles {
 public:
  static MessageHandles& instance();

  // MQCRTMH: a new empty handle owned by hconn.
  MQHMSG create(MQHCONN hconn);
  // MQDLTMH.
  void destroy(MQHMSG hmsg);

  // The properties of a handle, or nothing for an unknown one.
  std::optional<std::vector<Property>> properties(MQHMSG hmsg) const;
  // Sets a property as MQSETMP would; returns the reason code.
  MQLONG set(MQHCONN hconn, MQHMSG hmsg, Property property);
  void replace_all(MQHMSG hmsg, const std::vector<Property>& properties);
  // The message descriptor MQ associates with a handle: that of the last
  // message got into it or put from it as NewMsgHandle; none for a handle
  // that has seen no message.
  std::optional<MQMD> descriptor(MQHMSG hmsg) const;
  void set_descriptor(MQHMSG hmsg, const MQMD& md);

  // The calls exits made on behalf of hconn, oldest first. Recording can be
  // turned off where nobody looks (benchmarks).
  std::vector<MqCall> calls(MQHCONN hconn) const;
  void clear_calls(MQHCONN hconn);
  void record_calls(bool on) { recording_.store(on); }

  // The MQIEP entries; installed in the table each exit is given.
  static MQSETMP_CALL mqsetmp;
  static MQINQMP_CALL mqinqmp;
  static MQDLTMP_CALL mqdltmp;
  static MQBUFMH_CALL mqbufmh;

 private:
  struct Handle {
    MQHCONN owner;
    MessageProperties properties;
    std::optional<MQMD> descriptor;
  };

  // The handle, when hconn may use it; null otherwise. Lock held.
  Handle* usable(MQHCONN hconn, MQHMSG hmsg);
  void record(MqCall call);

  mutable std::mutex mutex_;
  std::map<MQHMSG, Handle> handles_;
  std::map<MQHCONN, std::deque<MqCall>> calls_;
  std::atomic<bool> recording_{true};
  std::atomic<MQHMSG> next_{0x1000};
};

}  // namespace mqsim
