// A batch program as MQ estates run thousands a day: one connection that
// puts and gets a few messages and ends. The exit is loaded by the stand-in
// queue manager as MQ loads it; whatever halyard does at the process's end
// is what the tests and the benchmarks measure.
//
// usage: short_lived_app <corvane.so | -> <messages> [exit | libraries]
//   "-" runs without the exit (the untraced baseline); with "exit", the
//   program ends without disconnecting, as one that calls exit() while
//   connected; with "libraries", it writes the path of every shared
//   library it has loaded to standard error at its end, one a line.
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mq/mq_constants.h"
#include "mqi_defaults.h"
#include "queue_manager.h"

namespace {

void check(const char* what, MQLONG comp_code, MQLONG reason) {
  if (comp_code == MQCC_FAILED) {
    std::fprintf(stderr, "%s failed with reason %d\n", what, reason);
    std::exit(1);
  }
}

int write_library(dl_phdr_info* info, std::size_t, void*) {
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
    std::fprintf(stderr, "%s\n", info->dlpi_name);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <corvane.so> <messages> [exit]\n", argv[0]);
    return 2;
  }
  const int messages = std::atoi(argv[2]);
  const bool without_disconnect = argc > 3 && std::strcmp(argv[3], "exit") == 0;
  const bool list_libraries = argc > 3 && std::strcmp(argv[3], "libraries") == 0;
  mqsim::QueueManager qmgr("QM1");
  if (std::strcmp(argv[1], "-") != 0) qmgr.add_api_exit({"corvane", argv[1], "EntryPoint", ""});
  qmgr.define_queue("APP.Q");
  mqsim::ApplicationIdentity identity;
  identity.appl_name = "nightly-batch";
  auto connection = qmgr.connect(identity);
  MQLONG cc = 0, rc = 0;
  MQOD od = mqsim::queue_descriptor("APP.Q");
  MQHOBJ queue = 0;
  connection->MQOPEN(&od, MQOO_OUTPUT | MQOO_INPUT_AS_Q_DEF, &queue, &cc, &rc);
  check("MQOPEN APP.Q", cc, rc);
  for (int i = 0; i < messages; ++i) {
    MQMD md = mqsim::message_descriptor();
    MQPMO pmo{};
    std::memcpy(pmo.StrucId, "PMO ", 4);
    pmo.Version = 3;
    pmo.Options = MQPMO_NO_SYNCPOINT;
    char data[] = "record";
    connection->MQPUT(queue, &md, &pmo, sizeof data - 1, data, &cc, &rc);
    check("MQPUT APP.Q", cc, rc);
  }
  for (int i = 0; i < messages; ++i) {
    MQMD md = mqsim::message_descriptor();
    MQGMO gmo{};
    std::memcpy(gmo.StrucId, "GMO ", 4);
    gmo.Version = 4;
    gmo.Options = MQGMO_NO_WAIT | MQGMO_NO_SYNCPOINT;
    char buffer[64];
    MQLONG length = 0;
    connection->MQGET(queue, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    check("MQGET APP.Q", cc, rc);
  }
  if (without_disconnect) std::exit(0);
  connection->disconnect();
  if (list_libraries) dl_iterate_phdr(&write_library, nullptr);
  return 0;
}
