// What the demo's programs share: two stand-in queue managers, QM1 where
// the order service runs and QM2 where the billing service runs, linked by
// a channel, each with the exit configured as MQ would load it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mq/mq_constants.h"
#include "mqi_defaults.h"
#include "queue_manager.h"

namespace demo {

struct Setup {
  std::string data_directory;  // the queue managers' data live below it
  std::string exit_module;
};

inline Setup setup_from(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <data directory> <corvane.so>\n", argv[0]);
    std::exit(2);
  }
  return {argv[1], argv[2]};
}

// QM1: the order service's. DEMO.ORDERS and DEMO.EVENTS are QM2's queues,
// reached through the transmission queue QM2.
inline std::unique_ptr<mqsim::QueueManager> order_queue_manager(const Setup& setup) {
  auto qmgr = std::make_unique<mqsim::QueueManager>("QM1", setup.data_directory + "/qm1");
  qmgr->add_api_exit({"corvane", setup.exit_module, "EntryPoint", ""});
  qmgr->define_queue("QM2");
  qmgr->define_remote_queue("DEMO.ORDERS", "DEMO.ORDERS", "QM2", "QM2");
  qmgr->define_remote_queue("DEMO.EVENTS", "DEMO.EVENTS", "QM2", "QM2");
  return qmgr;
}

// QM2: the billing service's, with the queues and the price topic.
inline std::unique_ptr<mqsim::QueueManager> billing_queue_manager(const Setup& setup) {
  auto qmgr = std::make_unique<mqsim::QueueManager>("QM2", setup.data_directory + "/qm2");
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
  MQMD md = mqsim::message_descriptor();
  md.Persistence = MQPER_PERSISTENT;
  return md;
}

}  // namespace demo
