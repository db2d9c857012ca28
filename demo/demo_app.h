// What the two demo applications share: connecting to the stand-in queue
// manager with the exit configured, as MQ would load it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "blank_padded.h"
#include "mq/mq_constants.h"
#include "queue_manager.h"

namespace demo {

struct Setup {
  std::string data_directory;
  std::string exit_module;
};

inline Setup setup_from(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <queue-manager data directory> <corvane.so>\n", argv[0]);
    std::exit(2);
  }
  return {argv[1], argv[2]};
}

inline std::unique_ptr<mqsim::QueueManager> queue_manager(const Setup& setup) {
  auto qmgr = std::make_unique<mqsim::QueueManager>("QM1", setup.data_directory);
  qmgr->add_api_exit({"corvane", setup.exit_module, "EntryPoint", ""});
  qmgr->define_queue("DEMO.ORDERS");
  qmgr->define_queue("DEMO.EVENTS");
  qmgr->define_topic("PRICES", "demo/prices");
  return qmgr;
}

inline void check(const char* what, MQLONG comp_code, MQLONG reason) {
  if (comp_code == MQCC_FAILED) {
    std::fprintf(stderr, "%s failed with reason %d\n", what, reason);
    std::exit(1);
  }
}

inline MQMD descriptor() {
  MQMD md{};
  std::memcpy(md.StrucId, "MD  ", 4);
  md.Version = 2;
  md.MsgType = MQMT_DATAGRAM;
  md.Expiry = MQEI_UNLIMITED;
  md.Encoding = MQENC_NATIVE;
  md.CodedCharSetId = 1208;
  std::memcpy(md.Format, "MQSTR   ", 8);
  md.Priority = MQPRI_PRIORITY_AS_Q_DEF;
  md.Persistence = MQPER_PERSISTENT;
  mqsim::fill_blank_padded(md.ReplyToQ, "");
  mqsim::fill_blank_padded(md.ReplyToQMgr, "");
  return md;
}

inline MQOD queue(const char* name) {
  MQOD od{};
  std::memcpy(od.StrucId, "OD  ", 4);
  od.Version = 4;
  od.ObjectType = MQOT_Q;
  mqsim::fill_blank_padded(od.ObjectName, name);
  return od;
}

}  // namespace demo
