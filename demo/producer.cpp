// The demo's order service: it received an HTTP request that carries a W3C
// trace context, and now puts an order and sends an event with MQPUT1 on
// its queue manager QM1, for the billing service's queues on QM2, and
// publishes a price on QM2 as a client application. It knows nothing of
// tracing; corvane, loaded by the queue managers, does the rest.
#include <cstdio>

#include "channel.h"
#include "demo_app.h"

int main(int argc, char** argv) {
  const demo::Setup setup = demo::setup_from(argc, argv);
  auto qmgr = demo::order_queue_manager(setup);
  auto billing_qmgr = demo::billing_queue_manager(setup);
  mqsim::ApplicationIdentity identity;
  identity.appl_name = "order-service";
  auto connection = qmgr->connect(identity);
  // Over a client channel QM2's channel agent runs the calls, and QM2's
  // exit traces them.
  auto client_connection = billing_qmgr->connect(mqsim::served_client("order-service"));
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

  MQOD prices{};
  std::memcpy(prices.StrucId, "OD  ", 4);
  prices.Version = 4;
  prices.ObjectType = MQOT_TOPIC;
  mqsim::fill_blank_padded(prices.ObjectName, "PRICES");
  MQHOBJ topic = 0;
  client_connection->MQOPEN(&prices, MQOO_OUTPUT, &topic, &cc, &rc);
  demo::check("MQOPEN PRICES", cc, rc);
  md = demo::descriptor();
  char price[] = "EURUSD 1.0841";
  client_connection->MQPUT(topic, &md, &pmo, sizeof price - 1, price, &cc, &rc);
  demo::check("MQPUT PRICES", cc, rc);
  client_connection->disconnect();

  // The order continues the trace of the HTTP request that asked for it.
  const MQHMSG request_context = connection->create_message_handle();
  connection->set_property(
      request_context,
      mqsim::string_property("traceparent",
                             "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"));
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

  std::printf("order-service: sent an event, a price and an order\n");
  connection->disconnect();
  return 0;
}
