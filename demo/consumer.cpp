// The demo's billing service, on QM2: it subscribes to prices, waits for an
// order, reads the price and has a consumer function take the events.
#include <cstdio>
#include <fstream>
#include <string>

#include "demo_app.h"

namespace {

// The producer sends one event: once it has it, the consumer stops the
// consumers, and MQOP_START_WAIT returns. CallbackArea is the connection.
void on_event(MQHCONN, PMQVOID, PMQVOID, PMQVOID buffer, PMQCBC context) {
  if (context->CallType != MQCBCT_MSG_REMOVED) return;
  std::printf("billing-service: event '%.*s'\n", static_cast<int>(context->DataLength),
              static_cast<const char*>(buffer));
  MQCTLO ctlo = mqsim::control_options();
  MQLONG cc = 0, rc = 0;
  static_cast<mqsim::Connection*>(context->CallbackArea)->MQCTL(MQOP_STOP, &ctlo, &cc, &rc);
  demo::check("MQCTL MQOP_STOP", cc, rc);
}

// With a message handle the properties come in it; without one, MQ would
// put them in an MQRFH2 in front of the data of a message that has any.
std::string get(mqsim::Connection& connection, MQHOBJ hobj, const char* what,
                MQHMSG properties = MQHM_NONE) {
  MQMD md = demo::descriptor();
  MQGMO gmo{};
  std::memcpy(gmo.StrucId, "GMO ", 4);
  gmo.Version = 4;
  gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
  gmo.MsgHandle = properties;
  gmo.WaitInterval = 30000;
  char buffer[1024];
  MQLONG length = 0, cc = 0, rc = 0;
  connection.MQGET(hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  demo::check(what, cc, rc);
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

int main(int argc, char** argv) {
  const demo::Setup setup = demo::setup_from(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <data directory> <corvane.so> <ready file>\n", argv[0]);
    return 2;
  }
  auto qmgr = demo::billing_queue_manager(setup);
  mqsim::ApplicationIdentity identity;
  identity.appl_name = "billing-service";
  auto connection = qmgr->connect(identity);
  MQLONG cc = 0, rc = 0;

  MQSD sd{};
  std::memcpy(sd.StrucId, "SD  ", 4);
  sd.Version = 1;
  sd.Options = MQSO_CREATE | MQSO_MANAGED | MQSO_NON_DURABLE;
  mqsim::fill_blank_padded(sd.ObjectName, "PRICES");
  MQHOBJ prices = 0, subscription = 0;
  connection->MQSUB(&sd, &prices, &subscription, &cc, &rc);
  demo::check("MQSUB PRICES", cc, rc);
  std::ofstream(argv[3]) << "subscribed\n";  // the producer may start

  MQOD orders = mqsim::queue_descriptor("DEMO.ORDERS");
  MQHOBJ in = 0;
  connection->MQOPEN(&orders, MQOO_INPUT_AS_Q_DEF, &in, &cc, &rc);
  demo::check("MQOPEN DEMO.ORDERS", cc, rc);
  const MQHMSG order_properties = connection->create_message_handle();
  const std::string order = get(*connection, in, "MQGET DEMO.ORDERS", order_properties);
  std::string order_id = "?";
  for (const auto& property : connection->properties(order_properties)) {
    if (property.name == "order_id") order_id = property.text();
  }
  std::printf("billing-service: order '%s' (order_id %s)\n", order.c_str(), order_id.c_str());
  // Into a message handle, as a modern application gets: the publication's
  // topic names the span, not the managed queue's generated name.
  std::printf(
      "billing-service: price '%s'\n",
      get(*connection, prices, "MQGET PRICES", connection->create_message_handle()).c_str());

  MQOD events = mqsim::queue_descriptor("DEMO.EVENTS");
  MQHOBJ events_in = 0;
  connection->MQOPEN(&events, MQOO_INPUT_AS_Q_DEF, &events_in, &cc, &rc);
  demo::check("MQOPEN DEMO.EVENTS", cc, rc);
  MQCBD cbd = mqsim::callback_descriptor(&on_event);
  cbd.CallbackArea = connection.get();
  MQMD md = demo::descriptor();
  MQGMO gmo{};
  std::memcpy(gmo.StrucId, "GMO ", 4);
  gmo.Version = 4;
  connection->MQCB(MQOP_REGISTER, &cbd, events_in, &md, &gmo, &cc, &rc);
  demo::check("MQCB DEMO.EVENTS", cc, rc);
  MQCTLO ctlo = mqsim::control_options();
  connection->MQCTL(MQOP_START_WAIT, &ctlo, &cc, &rc);
  demo::check("MQCTL", cc, rc);

  connection->MQCLOSE(&subscription, MQCO_NONE, &cc, &rc);
  connection->disconnect();
  return 0;
}
