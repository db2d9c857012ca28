// The demo's channel from QM1 to QM2: the sender and receiver channel
// agents move what the order service left on QM1's transmission queue to
// QM2. The exit runs in both agents, as MQ runs it, and adds nothing.
#include <cstdio>

#include "channel.h"
#include "demo_app.h"

int main(int argc, char** argv) {
  const demo::Setup setup = demo::setup_from(argc, argv);
  auto qm1 = demo::order_queue_manager(setup);
  auto qm2 = demo::billing_queue_manager(setup);
  mqsim::Channel channel("QM1.TO.QM2", *qm1, "QM2", *qm2);
  const std::size_t moved = channel.transfer();
  std::printf("channel QM1.TO.QM2: moved %zu messages\n", moved);
  return moved > 0 ? 0 : 1;
}
