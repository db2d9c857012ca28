// The demo's order service: it received an HTTP request that carries a W3C
// trace context, and now puts an order and sends an event with MQPUT1 on
// its queue manager QM1, for the billing service's queues on QM2. It knows
// nothing of tracing; corvane, loaded by the queue manager, does the rest.
#include <cstdio>
#include <random>
#include <string>

#include "demo_app.h"

namespace {

// Random lowercase hex that is not all zeros, as W3C ids must be.
std::string random_hex(std::size_t digits) {
  std::random_device entropy;
  std::string hex;
  while (hex.empty() || hex.find_first_not_of('0') == std::string::npos) {
    hex.clear();
    for (std::size_t i = 0; i < digits; ++i) hex.push_back("0123456789abcdef"[entropy() % 16]);
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  const demo::Setup setup = demo::setup_from(argc, argv);
  auto qmgr = demo::order_queue_manager(setup);
  mqsim::ApplicationIdentity identity;
  identity.appl_name = "order-service";
  auto connection = qmgr->connect(identity);
  MQLONG cc = 0, rc = 0;

  // The event first: the consumer waits for the order, which comes last.
  MQOD events = mqsim::queue_descriptor("DEMO.EVENTS");
  MQMD md = demo::descriptor();
  MQPMO pmo{};
  std::memcpy(pmo.StrucId, "PMO ", 4);
  pmo.Version = 3;
  char event[] = "order 1001 accepted";
  connection->MQPUT1(&events, &md, &pmo, sizeof event - 1, event, &cc, &rc);
  demo::check("MQPUT1 DEMO.EVENTS", cc, rc);

  // The order continues the trace of the HTTP request that asked for it:
  // a trace of its own in every run, so that runs do not pile into one.
  const std::string trace_id = random_hex(32), request_span_id = random_hex(16);
  const MQHMSG request_context = connection->create_message_handle();
  connection->set_property(
      request_context,
      mqsim::string_property("traceparent", "00-" + trace_id + "-" + request_span_id + "-01"));
  connection->set_property(request_context, mqsim::string_property("order_id", "1001"));
  MQOD orders = mqsim::queue_descriptor("DEMO.ORDERS");
  MQHOBJ out = 0;
  connection->MQOPEN(&orders, MQOO_OUTPUT, &out, &cc, &rc);
  demo::check("MQOPEN DEMO.ORDERS", cc, rc);
  md = demo::descriptor();
  pmo.OriginalMsgHandle = request_context;
  char order[] = "order 1001: 3 x widget";
  connection->MQPUT(out, &md, &pmo, sizeof order - 1, order, &cc, &rc);
  demo::check("MQPUT DEMO.ORDERS", cc, rc);

  std::printf("order-service: sent an event and an order, in the trace %s of the HTTP request\n",
              trace_id.c_str());
  connection->disconnect();
  return 0;
}
