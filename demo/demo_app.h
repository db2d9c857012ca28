// What the two demo applications share: connecting to the stand-in queue
// manager with the exit configured, as MQ would load it.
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
  MQMD md = mqsim::message_descriptor();
  md.Persistence = MQPER_PERSISTENT;
  return md;
}

}  // namespace demo
