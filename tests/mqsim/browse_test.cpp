// Browsing in the stand-in as IBM documents it: a browse too long for its
// buffer fails with 2080 and leaves the cursor where it was, unless the
// application accepts the truncation (2079, the cursor on the message); the
// cursor is a position on the queue, which MQGMO_BROWSE_MSG_UNDER_CURSOR
// and MQGMO_MSG_UNDER_CURSOR act on; MQGMO_LOCK keeps the browsed message
// for the handle alone.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;

// Puts data with the given MsgId (the queue manager's own when empty).
void put_with_id(mqsim::Connection& connection, MQHOBJ q, const std::string& data,
                 const char* msg_id = "") {
  MQMD md = mqsim::message_descriptor();
  std::memcpy(md.MsgId, msg_id, std::strlen(msg_id));
  MQPMO pmo = testsupport::put_options();
  testsupport::Outcome o;
  connection.MQPUT(q, &md, &pmo, static_cast<MQLONG>(data.size()), const_cast<char*>(data.data()),
                   &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);
}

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

// Each step gets with options on one handle of the queue a, b, c (a and b
// with one MsgId); then the queue holds what is left.
TEST(Browse, TheCursorIsAPositionThatUnderCursorOptionsActOn) {
  struct Step {
    MQLONG options;
    MQLONG reason;
    const char* seen;
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::size_t depth;
  } cases[] = {
      {"one MsgId twice: both browsed",
       {{MQGMO_BROWSE_FIRST, MQRC_NONE, "a"},
        {MQGMO_BROWSE_NEXT, MQRC_NONE, "b"},
        {MQGMO_BROWSE_NEXT, MQRC_NONE, "c"},
        {MQGMO_BROWSE_NEXT, MQRC_NO_MSG_AVAILABLE, ""}},
       3},
      {"under the cursor: the message browsed last, again, then removed",
       {{MQGMO_BROWSE_FIRST, MQRC_NONE, "a"},
        {MQGMO_BROWSE_NEXT, MQRC_NONE, "b"},
        {MQGMO_BROWSE_MSG_UNDER_CURSOR, MQRC_NONE, "b"},
        {MQGMO_MSG_UNDER_CURSOR, MQRC_NONE, "b"},
        {MQGMO_BROWSE_MSG_UNDER_CURSOR, MQRC_NO_MSG_UNDER_CURSOR, ""},
        {MQGMO_BROWSE_NEXT, MQRC_NONE, "c"}},
       2},
      {"nothing browsed yet: nothing under the cursor",
       {{MQGMO_BROWSE_MSG_UNDER_CURSOR, MQRC_NO_MSG_UNDER_CURSOR, ""},
        {MQGMO_MSG_UNDER_CURSOR, MQRC_NO_MSG_UNDER_CURSOR, ""}},
       3},
      {"removed by another handle: not under the cursor any more",
       {{MQGMO_BROWSE_FIRST, MQRC_NONE, "a"},
        {-1, MQRC_NONE, "a"},
        {MQGMO_MSG_UNDER_CURSOR, MQRC_NO_MSG_UNDER_CURSOR, ""},
        {MQGMO_BROWSE_NEXT, MQRC_NONE, "b"}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mqsim::QueueManager qmgr("QM1");
    qmgr.define_queue("Q");
    auto connection = qmgr.connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("Q", MQOO_OUTPUT | MQOO_BROWSE | MQOO_INPUT_AS_Q_DEF);
    const MQHOBJ other = app.open_queue("Q", MQOO_INPUT_AS_Q_DEF);
    put_with_id(*connection, q, "a", "SAME");
    put_with_id(*connection, q, "b", "SAME");
    put_with_id(*connection, q, "c");
    for (const Step& step : c.steps) {
      // -1: another handle gets the first message.
      const auto seen =
          step.options == -1 ? app.get(other) : app.get(q, MQHM_NONE, 64, step.options);
      EXPECT_EQ(seen.outcome.reason, step.reason);
      EXPECT_EQ(seen.data, step.seen);
    }
    EXPECT_EQ(qmgr.depth("Q"), c.depth);
  }
}

TEST(Browse, ALockedMessageIsForItsHandleAlone) {
  mqsim::QueueManager qmgr("QM1");
  qmgr.define_queue("Q");
  auto mine = qmgr.connect();
  auto theirs = qmgr.connect();
  MqApp me(*mine), them(*theirs);
  const MQHOBJ q = me.open_queue("Q", MQOO_OUTPUT | MQOO_BROWSE | MQOO_INPUT_AS_Q_DEF);
  const MQHOBJ their_q = them.open_queue("Q", MQOO_BROWSE | MQOO_INPUT_AS_Q_DEF);
  me.put(q, "a");
  me.put(q, "b");
  me.put(q, "c");
  ASSERT_EQ(me.get(q, MQHM_NONE, 64, MQGMO_BROWSE_FIRST | MQGMO_LOCK).data, "a");
  // Another handle neither browses nor gets it.
  EXPECT_EQ(them.get(their_q, MQHM_NONE, 64, MQGMO_BROWSE_FIRST).data, "b");
  EXPECT_EQ(them.get(their_q).data, "b");
  // One lock a handle: locking the next gives the first up.
  ASSERT_EQ(me.get(q, MQHM_NONE, 64, MQGMO_BROWSE_NEXT | MQGMO_LOCK).data, "c");
  EXPECT_EQ(them.get(their_q, MQHM_NONE, 64, MQGMO_BROWSE_FIRST).data, "a");
  // MQGMO_UNLOCK: no message, the lock gone; again: nothing locked.
  const auto unlocked = me.get(q, MQHM_NONE, 64, MQGMO_UNLOCK);
  EXPECT_EQ(unlocked.outcome.comp_code, MQCC_OK);
  EXPECT_EQ(unlocked.data_length, 0);
  const auto again = me.get(q, MQHM_NONE, 64, MQGMO_UNLOCK);
  EXPECT_EQ(again.outcome.comp_code, MQCC_WARNING);
  EXPECT_EQ(again.outcome.reason, MQRC_NO_MSG_LOCKED);
  EXPECT_EQ(them.get(their_q, MQHM_NONE, 64, MQGMO_BROWSE_NEXT).data, "c");
  // The handle that holds the lock removes its message; the lock goes with it.
  ASSERT_EQ(me.get(q, MQHM_NONE, 64, MQGMO_BROWSE_FIRST | MQGMO_LOCK).data, "a");
  EXPECT_EQ(me.get(q, MQHM_NONE, 64, MQGMO_MSG_UNDER_CURSOR).data, "a");
  EXPECT_EQ(me.get(q, MQHM_NONE, 64, MQGMO_UNLOCK).outcome.reason, MQRC_NO_MSG_LOCKED);
  EXPECT_EQ(qmgr.depth("Q"), 1u);
}

}  // namespace
