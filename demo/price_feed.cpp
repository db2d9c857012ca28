// The demo's price feed: a client application that publishes a price on
// QM2. As MQ runs it, its calls are made by a channel agent of QM2 serving
// its client connection, in a process of the queue manager's, and QM2's
// exit traces them there: its span shows under the client's own service,
// not the channel agent's.
#include <cstdio>
#include <cstring>

#include "channel.h"
#include "demo_app.h"

int main(int argc, char** argv) {
  const demo::Setup setup = demo::setup_from(argc, argv);
  auto qmgr = demo::billing_queue_manager(setup);
  auto connection = qmgr->connect(mqsim::served_client("price-feed"));
  MQLONG cc = 0, rc = 0;
  MQOD prices{};
  std::memcpy(prices.StrucId, "OD  ", 4);
  prices.Version = 4;
  prices.ObjectType = MQOT_TOPIC;
  mqsim::fill_blank_padded(prices.ObjectName, "PRICES");
  MQHOBJ topic = 0;
  connection->MQOPEN(&prices, MQOO_OUTPUT, &topic, &cc, &rc);
  demo::check("MQOPEN PRICES", cc, rc);
  MQMD md = demo::descriptor();
  MQPMO pmo{};
  std::memcpy(pmo.StrucId, "PMO ", 4);
  pmo.Version = 3;
  char price[] = "EURUSD 1.0841";
  connection->MQPUT(topic, &md, &pmo, sizeof price - 1, price, &cc, &rc);
  demo::check("MQPUT PRICES", cc, rc);
  std::printf("price-feed (a client of QM2): published a price\n");
  connection->disconnect();
  return 0;
}
