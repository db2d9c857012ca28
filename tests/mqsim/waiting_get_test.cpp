// MQGET with MQGMO_WAIT as IBM documents it: no wait when a suitable
// message is there, the call back as soon as one arrives, MQRC_NO_MSG_AVAILABLE
// when WaitInterval ends first, MQRC_WAIT_INTERVAL_ERROR for an interval
// below zero other than MQWI_UNLIMITED; and a get waiting in one process
// is woken by a put in another through the queues they share.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "installed_exit.h"
#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;
using testsupport::Received;

// A get that waits up to wait_interval milliseconds (or MQWI_UNLIMITED).
Received waiting_get(mqsim::Connection& connection, MQHOBJ hobj, MQLONG wait_interval) {
  Received r;
  r.md = mqsim::message_descriptor("        ");
  r.gmo = testsupport::get_options();
  r.gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
  r.gmo.WaitInterval = wait_interval;
  char buffer[64];
  connection.MQGET(hobj, &r.md, &r.gmo, sizeof buffer, buffer, &r.data_length, &r.outcome.comp_code,
                   &r.outcome.reason);
  if (r.outcome.comp_code != MQCC_FAILED)
    r.data.assign(buffer, static_cast<std::size_t>(r.data_length));
  return r;
}

TEST(WaitingGet, EndsWithTheMessageWhenOneArrivesAndWith2033WhenTheIntervalEnds) {
  const struct {
    const char* what;
    bool put_while_waiting;
    MQLONG wait_interval;
    MQLONG reason;
  } cases[] = {
      {"a message arrives within a long interval", true, 10000, MQRC_NONE},
      {"a message arrives, the wait without limit", true, MQWI_UNLIMITED, MQRC_NONE},
      {"none arrives in a short interval", false, 50, MQRC_NO_MSG_AVAILABLE},
      {"an interval of zero does not wait", false, 0, MQRC_NO_MSG_AVAILABLE},
      {"an interval below zero", false, -5, MQRC_WAIT_INTERVAL_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("APP.Q");
    auto getter = qmgr.connect();
    auto putter = qmgr.connect();
    MqApp consumer(*getter), producer(*putter);
    const MQHOBJ in = consumer.open_queue("APP.Q", MQOO_INPUT_AS_Q_DEF);
    const MQHOBJ out = producer.open_queue("APP.Q", MQOO_OUTPUT);
    std::thread later;
    if (c.put_while_waiting) later = std::thread([&] { producer.put(out, "arrived"); });
    const Received received = waiting_get(*getter, in, c.wait_interval);
    if (later.joinable()) later.join();
    EXPECT_EQ(received.outcome.reason, c.reason);
    if (c.reason == MQRC_NONE) {
      EXPECT_EQ(received.data, "arrived");
    }
  }
}

// The waiting get is the child's; the parent puts once the child says it
// is about to wait, and learns from the child's exit status what its get
// returned.
TEST(WaitingGetAcrossProcesses, AGetWaitingInOneProcessEndsWithAMessagePutInAnother) {
  const auto data = testsupport::make_temp_directory("corvane-qm-");
  {
    mqsim::QueueManager qmgr("QM1", data);
    qmgr.define_queue("SHARED.Q");
  }
  int about_to_wait[2];
  ASSERT_EQ(pipe(about_to_wait), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(about_to_wait[0]);
    int status = 2;
    try {
      mqsim::QueueManager qmgr("QM1", data);
      auto connection = qmgr.connect();
      MqApp app(*connection);
      const MQHOBJ in = app.open_queue("SHARED.Q", MQOO_INPUT_AS_Q_DEF);
      const char ready = 'r';
      if (write(about_to_wait[1], &ready, 1) == 1) {
        const Received received = waiting_get(*connection, in, 30000);
        status = received.outcome.reason == MQRC_NONE && received.data == "from the parent" ? 0 : 1;
      }
      connection->disconnect();
    } catch (...) {
    }
    _exit(status);
  }
  close(about_to_wait[1]);
  char ready = 0;
  ASSERT_EQ(read(about_to_wait[0], &ready, 1), 1);
  close(about_to_wait[0]);
  {
    mqsim::QueueManager qmgr("QM1", data);
    auto connection = qmgr.connect();
    MqApp app(*connection);
    EXPECT_EQ(app.put(app.open_queue("SHARED.Q", MQOO_OUTPUT), "from the parent").reason,
              MQRC_NONE);
    connection->disconnect();
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's get did not end with the parent's message";
  std::filesystem::remove_all(data);
}

}  // namespace
