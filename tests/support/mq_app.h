// A small MQ application for tests: the MQI calls an application makes,
// with MQ's structures filled as applications fill them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blank_padded.h"
#include "mq/mq_constants.h"
#include "mqi_defaults.h"
#include "queue_manager.h"

namespace testsupport {

struct Outcome {
  MQLONG comp_code = -99;
  MQLONG reason = -99;
};

struct Received {
  Outcome outcome;
  MQMD md{};
  MQGMO gmo{};
  std::string data;
  MQLONG data_length = 0;
};

using mqsim::message_descriptor;
using mqsim::queue_descriptor;

inline MQPMO put_options(MQHMSG original = MQHM_NONE) {
  MQPMO pmo{};
  std::memcpy(pmo.StrucId, "PMO ", 4);
  pmo.Version = 3;
  pmo.Options = MQPMO_NO_SYNCPOINT;
  pmo.OriginalMsgHandle = original;
  return pmo;
}

inline MQGMO get_options(MQHMSG handle = MQHM_NONE) {
  MQGMO gmo{};
  std::memcpy(gmo.StrucId, "GMO ", 4);
  gmo.Version = 4;
  gmo.Options = MQGMO_NO_WAIT | MQGMO_NO_SYNCPOINT;
  gmo.MatchOptions = MQMO_NONE;
  gmo.MsgHandle = handle;
  return gmo;
}

// A topic by object name, topic string, or both.
struct TopicDescriptor {
  MQOD od{};
  std::string topic;
  TopicDescriptor(const std::string& object_name, std::string topic_string)
      : topic(std::move(topic_string)) {
    std::memcpy(od.StrucId, "OD  ", 4);
    od.Version = 4;
    od.ObjectType = MQOT_TOPIC;
    mqsim::fill_blank_padded(od.ObjectName, object_name);
    od.ObjectString.VSPtr = topic.empty() ? nullptr : topic.data();
    od.ObjectString.VSLength = static_cast<MQLONG>(topic.size());
    od.ObjectString.VSCCSID = MQCCSI_APPL;
  }
  TopicDescriptor(const TopicDescriptor&) = delete;
};

class MqApp {
 public:
  explicit MqApp(mqsim::Connection& connection) : c_(connection) {}

  MQHOBJ open(MQOD& od, MQLONG options) {
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    Outcome o;
    c_.MQOPEN(&od, options, &hobj, &o.comp_code, &o.reason);
    EXPECT_EQ(o.comp_code, MQCC_OK) << "MQOPEN reason " << o.reason;
    return hobj;
  }
  MQHOBJ open_queue(const std::string& name, MQLONG options = MQOO_OUTPUT | MQOO_INPUT_AS_Q_DEF) {
    MQOD od = queue_descriptor(name);
    return open(od, options);
  }
  MQHOBJ open_topic(const std::string& object_name, const std::string& topic) {
    TopicDescriptor descriptor(object_name, topic);
    return open(descriptor.od, MQOO_OUTPUT);
  }

  Outcome close(MQHOBJ& hobj, MQLONG options = MQCO_NONE) {
    Outcome o;
    c_.MQCLOSE(&hobj, options, &o.comp_code, &o.reason);
    return o;
  }

  Outcome put(MQHOBJ hobj, const std::string& data, MQMD* md_out = nullptr,
              MQHMSG original = MQHM_NONE, const char* format = "MQSTR   ") {
    MQMD md = message_descriptor(format);
    MQPMO pmo = put_options(original);
    Outcome o;
    c_.MQPUT(hobj, &md, &pmo, static_cast<MQLONG>(data.size()), const_cast<char*>(data.data()),
             &o.comp_code, &o.reason);
    if (md_out != nullptr) *md_out = md;
    return o;
  }

  // A put inside the unit of work: seen by others once committed.
  Outcome put_under_syncpoint(MQHOBJ hobj, const std::string& data) {
    MQMD md = message_descriptor();
    MQPMO pmo = put_options();
    pmo.Options = MQPMO_SYNCPOINT;
    Outcome o;
    c_.MQPUT(hobj, &md, &pmo, static_cast<MQLONG>(data.size()), const_cast<char*>(data.data()),
             &o.comp_code, &o.reason);
    return o;
  }
  Outcome commit() {
    Outcome o;
    c_.MQCMIT(&o.comp_code, &o.reason);
    return o;
  }
  Outcome back_out() {
    Outcome o;
    c_.MQBACK(&o.comp_code, &o.reason);
    return o;
  }

  Outcome put1(MQOD& od, const std::string& data, MQHMSG original = MQHM_NONE) {
    MQMD md = message_descriptor();
    MQPMO pmo = put_options(original);
    Outcome o;
    c_.MQPUT1(&od, &md, &pmo, static_cast<MQLONG>(data.size()), const_cast<char*>(data.data()),
              &o.comp_code, &o.reason);
    return o;
  }

  // extra_options are added to MQGMO_NO_WAIT | MQGMO_NO_SYNCPOINT (a browse,
  // accepting a truncated message, ...).
  Received get(MQHOBJ hobj, MQHMSG handle = MQHM_NONE, MQLONG buffer_size = 4096,
               MQLONG extra_options = 0) {
    Received r;
    r.md = message_descriptor("        ");
    r.gmo = get_options(handle);
    r.gmo.Options |= extra_options;
    if ((extra_options & MQGMO_SYNCPOINT) != 0) r.gmo.Options &= ~MQGMO_NO_SYNCPOINT;
    std::vector<char> buffer(static_cast<std::size_t>(buffer_size));
    c_.MQGET(hobj, &r.md, &r.gmo, buffer_size, buffer.data(), &r.data_length, &r.outcome.comp_code,
             &r.outcome.reason);
    if (r.outcome.comp_code != MQCC_FAILED) {
      r.data.assign(buffer.data(),
                    std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(r.data_length)));
    }
    return r;
  }

  // A managed subscription; returns the handle to get its publications from.
  MQHOBJ subscribe(const std::string& topic, MQHOBJ* hsub_out = nullptr) {
    MQSD sd{};
    std::memcpy(sd.StrucId, "SD  ", 4);
    sd.Version = 1;
    sd.Options = MQSO_CREATE | MQSO_MANAGED | MQSO_NON_DURABLE;
    mqsim::fill_blank_padded(sd.ObjectName, "");
    std::string topic_string = topic;
    sd.ObjectString.VSPtr = topic_string.data();
    sd.ObjectString.VSLength = static_cast<MQLONG>(topic_string.size());
    MQHOBJ hobj = MQHO_NONE, hsub = MQHO_NONE;
    Outcome o;
    c_.MQSUB(&sd, &hobj, &hsub, &o.comp_code, &o.reason);
    EXPECT_EQ(o.comp_code, MQCC_OK) << "MQSUB reason " << o.reason;
    if (hsub_out != nullptr) *hsub_out = hsub;
    return hobj;
  }

  mqsim::Connection& connection() { return c_; }

 private:
  mqsim::Connection& c_;
};

}  // namespace testsupport
