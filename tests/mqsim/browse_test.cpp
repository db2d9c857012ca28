// Browsing in the stand-in as IBM documents it: a browse too long for its
// buffer fails with 2080 and leaves the cursor where it was, unless the
// application accepts the truncation (2079, the cursor on the message).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;

TEST(Browse, ATruncatedBrowseMovesTheCursorOnlyWhenAccepted) {
  struct Step {
    MQLONG options;
    MQLONG buffer;
    MQLONG reason;
    const char* seen;  // the start of the data returned
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"not accepted: the same message again",
       {{MQGMO_BROWSE_NEXT, 2, MQRC_TRUNCATED_MSG_FAILED, "lo"},
        {MQGMO_BROWSE_NEXT, 64, MQRC_NONE, "long one"},
        {MQGMO_BROWSE_NEXT, 64, MQRC_NONE, "b"}}},
      {"browse first, not accepted: before the first again",
       {{MQGMO_BROWSE_FIRST, 2, MQRC_TRUNCATED_MSG_FAILED, "lo"},
        {MQGMO_BROWSE_NEXT, 64, MQRC_NONE, "long one"}}},
      {"accepted: on to the next",
       {{MQGMO_BROWSE_NEXT | MQGMO_ACCEPT_TRUNCATED_MSG, 2, MQRC_TRUNCATED_MSG_ACCEPTED, "lo"},
        {MQGMO_BROWSE_NEXT, 64, MQRC_NONE, "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("Q");
    auto connection = qmgr.connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("Q", MQOO_OUTPUT | MQOO_BROWSE | MQOO_INPUT_AS_Q_DEF);
    app.put(q, "long one");
    app.put(q, "b");
    for (const Step& step : c.steps) {
      const auto seen = app.get(q, MQHM_NONE, step.buffer, step.options);
      EXPECT_EQ(seen.outcome.reason, step.reason);
      EXPECT_EQ(seen.data, step.seen);
    }
    EXPECT_EQ(qmgr.depth("Q"), 2u);
  }
}

}  // namespace
