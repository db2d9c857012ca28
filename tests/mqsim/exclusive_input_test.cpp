// MQOPEN for input as IBM documents it: a queue open for exclusive input
// (MQOO_INPUT_EXCLUSIVE, or MQOO_INPUT_AS_Q_DEF on a queue with
// DEFSOPT(EXCL)) cannot be opened for input again, and a queue open for
// input of any sort cannot be opened for exclusive input: MQRC_OBJECT_IN_USE,
// whether the other handle is this application's or another's, in this
// process or another; opens for output or browse are not input.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "installed_exit.h"
#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;

struct Opened {
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  Outcome outcome;
};

Opened open_queue(mqsim::Connection& connection, const char* name, MQLONG options) {
  Opened opened;
  MQOD od = mqsim::queue_descriptor(name);
  connection.MQOPEN(&od, options, &opened.hobj, &opened.outcome.comp_code, &opened.outcome.reason);
  return opened;
}

class ExclusiveInput : public testing::Test {
 protected:
  void SetUp() override {
    qmgr_.define_queue("APP.Q");
    qmgr_.define_queue("EXCL.Q", {.default_input_exclusive = true});
    qmgr_.define_alias_queue("APP.ALIAS", "APP.Q");
  }
  mqsim::QueueManager qmgr_{"QM1"};
};

TEST_F(ExclusiveInput, ASecondOpenForInputIsRefusedAsTheHoldsConflict) {
  constexpr MQLONG kShared = MQOO_INPUT_SHARED, kExclusive = MQOO_INPUT_EXCLUSIVE,
                   kAsQueueDefines = MQOO_INPUT_AS_Q_DEF;
  const struct {
    const char* queue;
    MQLONG first;
    const char* second_queue;
    MQLONG second;
    MQLONG reason;  // of the second open
  } cases[] = {
      {"APP.Q", kExclusive, "APP.Q", kShared, MQRC_OBJECT_IN_USE},
      {"APP.Q", kExclusive, "APP.Q", kExclusive, MQRC_OBJECT_IN_USE},
      {"APP.Q", kExclusive, "APP.Q", kAsQueueDefines, MQRC_OBJECT_IN_USE},
      {"APP.Q", kShared, "APP.Q", kExclusive, MQRC_OBJECT_IN_USE},
      {"APP.Q", kAsQueueDefines, "APP.Q", kExclusive, MQRC_OBJECT_IN_USE},
      {"APP.Q", kShared, "APP.Q", kShared, MQRC_NONE},
      {"APP.Q", kAsQueueDefines, "APP.Q", kAsQueueDefines, MQRC_NONE},  // DEFSOPT(SHARED)
      {"APP.Q", kExclusive, "APP.Q", MQOO_OUTPUT, MQRC_NONE},
      {"APP.Q", kExclusive, "APP.Q", MQOO_BROWSE, MQRC_NONE},
      {"APP.Q", MQOO_OUTPUT | MQOO_BROWSE, "APP.Q", kExclusive, MQRC_NONE},
      {"EXCL.Q", kAsQueueDefines, "EXCL.Q", kShared, MQRC_OBJECT_IN_USE},
      {"EXCL.Q", kAsQueueDefines, "EXCL.Q", kAsQueueDefines, MQRC_OBJECT_IN_USE},
      {"EXCL.Q", kShared, "EXCL.Q", kShared, MQRC_NONE},
      // An alias holds the queue it stands for.
      {"APP.Q", kExclusive, "APP.ALIAS", kShared, MQRC_OBJECT_IN_USE},
      {"APP.ALIAS", kExclusive, "APP.Q", kShared, MQRC_OBJECT_IN_USE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.queue << " " << c.first << ", then " << c.second_queue << " " << c.second);
    for (const bool same_connection : {false, true}) {
      SCOPED_TRACE(same_connection ? "the same connection" : "another connection");
      auto first = qmgr_.connect();
      auto other = qmgr_.connect();
      mqsim::Connection& second = same_connection ? *first : *other;
      ASSERT_EQ(open_queue(*first, c.queue, c.first).outcome.reason, MQRC_NONE);
      const Opened opened = open_queue(second, c.second_queue, c.second);
      EXPECT_EQ(opened.outcome.reason, c.reason);
      EXPECT_EQ(opened.outcome.comp_code, c.reason == MQRC_NONE ? MQCC_OK : MQCC_FAILED);
      if (c.reason != MQRC_NONE) {
        EXPECT_EQ(opened.hobj, MQHO_UNUSABLE_HOBJ);
      }
    }
  }
}

TEST_F(ExclusiveInput, TheHoldEndsWithTheHandlesCloseOrItsConnection) {
  auto holder = qmgr_.connect();
  auto other = qmgr_.connect();
  Opened held = open_queue(*holder, "APP.Q", MQOO_INPUT_EXCLUSIVE);
  ASSERT_EQ(held.outcome.reason, MQRC_NONE);
  EXPECT_EQ(open_queue(*other, "APP.Q", MQOO_INPUT_SHARED).outcome.reason, MQRC_OBJECT_IN_USE);
  MqApp(*holder).close(held.hobj);
  Opened shared = open_queue(*other, "APP.Q", MQOO_INPUT_SHARED);
  EXPECT_EQ(shared.outcome.reason, MQRC_NONE);
  EXPECT_EQ(open_queue(*holder, "APP.Q", MQOO_INPUT_EXCLUSIVE).outcome.reason, MQRC_OBJECT_IN_USE);
  other->disconnect();
  EXPECT_EQ(open_queue(*holder, "APP.Q", MQOO_INPUT_EXCLUSIVE).outcome.reason, MQRC_NONE);
  holder.reset();  // ends without MQDISC
  auto next = qmgr_.connect();
  EXPECT_EQ(open_queue(*next, "APP.Q", MQOO_INPUT_EXCLUSIVE).outcome.reason, MQRC_NONE);
}

TEST_F(ExclusiveInput, OnlyOneInputOptionIsAllowed) {
  auto connection = qmgr_.connect();
  for (const MQLONG options :
       {MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE, MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED,
        MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_EXCLUSIVE}) {
    SCOPED_TRACE(options);
    EXPECT_EQ(open_queue(*connection, "APP.Q", options).outcome.reason, MQRC_OPTIONS_ERROR);
  }
}

// The child holds the shared queue open for exclusive input until the
// parent has tried; a child that ended without closing holds nothing.
TEST(ExclusiveInputAcrossProcesses, AnotherProcesssExclusiveHoldRefusesInputUntilItEnds) {
  const auto data = testsupport::make_temp_directory("corvane-qm-");
  {
    mqsim::QueueManager qmgr("QM1", data);
    qmgr.define_queue("SHARED.Q");
  }
  int held[2], tried[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(tried), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(held[0]);
    close(tried[1]);
    mqsim::QueueManager qmgr("QM1", data);
    auto connection = qmgr.connect();
    const char reason =
        open_queue(*connection, "SHARED.Q", MQOO_INPUT_EXCLUSIVE).outcome.reason == MQRC_NONE ? 'y'
                                                                                              : 'n';
    char done = 0;
    if (write(held[1], &reason, 1) != 1 || read(tried[0], &done, 1) != 1) _exit(1);
    _exit(0);  // without closing or disconnecting
  }
  close(held[1]);
  close(tried[0]);
  char holding = 0;
  ASSERT_EQ(read(held[0], &holding, 1), 1);
  ASSERT_EQ(holding, 'y');
  mqsim::QueueManager qmgr("QM1", data);
  auto connection = qmgr.connect();
  EXPECT_EQ(open_queue(*connection, "SHARED.Q", MQOO_INPUT_SHARED).outcome.reason,
            MQRC_OBJECT_IN_USE);
  const char done = 'd';
  ASSERT_EQ(write(tried[1], &done, 1), 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(open_queue(*connection, "SHARED.Q", MQOO_INPUT_EXCLUSIVE).outcome.reason, MQRC_NONE);
  connection->disconnect();
  std::filesystem::remove_all(data);
}

}  // namespace
