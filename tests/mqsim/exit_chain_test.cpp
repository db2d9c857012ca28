// Two exits on one connection, run as MQ runs an exit chain: before-
// functions in order, after-functions in reverse for the exits reached, and
// the responses that skip or suppress the call, the chain or the exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mq_app.h"
#include "queue_manager.h"
#include "scripted_exit.h"

namespace {

using testing::ElementsAreArray;
using testsupport::MqApp;

TEST(ExitChain, RunsAsMqRunsIt) {
  const std::vector<std::string> all_four = {"A:put:before", "B:put:before", "B:put:after",
                                             "A:put:after"};
  struct Case {
    const char* what;
    std::string first;   // Data= of the first exit
    std::string second;  // and of the second
    MQLONG comp_code;
    MQLONG reason;
    std::size_t depth;  // messages on the queue after one put
    std::vector<std::string> calls;
  } const cases[] = {
      {"both answer OK", "name=A", "name=B", MQCC_OK, MQRC_NONE, 1, all_four},
      {"the first suppresses the put",
       "name=A;put=-1",
       "name=B",
       MQCC_FAILED,
       MQRC_SUPPRESSED_BY_EXIT,
       0,
       {"A:put:before", "A:put:after"}},
      {"... and lets the chain go on", "name=A;put=-1;put2=8", "name=B", MQCC_FAILED,
       MQRC_SUPPRESSED_BY_EXIT, 0, all_four},
      {"the first skips the put",
       "name=A;put=-2",
       "name=B",
       -99,
       -99,
       0,
       {"A:put:before", "A:put:after"}},
      {"the first suppresses the chain",
       "name=A;put2=16",
       "name=B",
       MQCC_OK,
       MQRC_NONE,
       1,
       {"A:put:before", "A:put:after"}},
      {"the first fails",
       "name=A;put=-8",
       "name=B",
       MQCC_FAILED,
       MQRC_API_EXIT_ERROR,
       0,
       {"A:put:before", "A:put:after"}},
      {"the first suppresses itself",
       "name=A;put=-5",
       "name=B",
       MQCC_OK,
       MQRC_NONE,
       1,
       {"A:put:before", "B:put:before", "B:put:after"}},
      // After the call: the put is made, and the first exit's after-function
      // still runs.
      {"the second's after-function fails", "name=A", "name=B;put_after=-8", MQCC_WARNING,
       MQRC_API_EXIT_ERROR, 1, all_four},
      {"... answers what MQ does not know", "name=A", "name=B;put_after=77", MQCC_WARNING,
       MQRC_API_EXIT_ERROR, 1, all_four},
      {"... suppresses the call, too late", "name=A", "name=B;put_after=-1", MQCC_OK, MQRC_NONE, 1,
       all_four},
      {"... skips the call, too late", "name=A", "name=B;put_after=-2", MQCC_OK, MQRC_NONE, 1,
       all_four},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("Q");
    testsupport::add_scripted_exit(qmgr, c.first);
    testsupport::add_scripted_exit(qmgr, c.second);
    auto connection = qmgr.connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("Q", MQOO_OUTPUT);
    testsupport::clear_scripted_exit_calls();
    const auto outcome = app.put(q, "body");
    EXPECT_EQ(outcome.comp_code, c.comp_code);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(qmgr.depth("Q"), c.depth);
    EXPECT_THAT(testsupport::scripted_exit_calls(), ElementsAreArray(c.calls));
  }
}

TEST(ExitChain, ASuppressedExitStaysOutForTheRestOfTheConnection) {
  mqsim::QueueManager qmgr("QM1");
  qmgr.define_queue("Q");
  testsupport::add_scripted_exit(qmgr, "name=A;put=-5");
  testsupport::add_scripted_exit(qmgr, "name=B");
  auto connection = qmgr.connect();
  MqApp app(*connection);
  const MQHOBJ q = app.open_queue("Q");
  app.put(q, "first");
  testsupport::clear_scripted_exit_calls();
  app.put(q, "second");
  app.get(q);
  EXPECT_THAT(testsupport::scripted_exit_calls(),
              ElementsAreArray({"B:put:before", "B:put:after", "B:get:before", "B:get:after"}));
}

}  // namespace
