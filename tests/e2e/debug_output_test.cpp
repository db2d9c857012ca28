// What the exit functions write to the agent's log: at debug level each
// handler's banner and dumps in order, at any other level no debug line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exit_fixture.h"
#include "mq_app.h"

namespace {

using testsupport::MqApp;

// Checks that lines beginning with the markers appear in this order (other
// lines between them).
void expect_in_order(const std::vector<std::string>& lines,
                     const std::vector<std::string>& markers) {
  auto at = lines.begin();
  for (const auto& marker : markers) {
    at = std::find_if(at, lines.end(),
                      [&](const std::string& line) { return line.rfind(marker, 0) == 0; });
    ASSERT_NE(at, lines.end()) << "missing or out of order: '" << marker << "'";
    ++at;
  }
}

const std::string kSeparator(74, '-');

class DebugOutput : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    qmgr_.define_queue("APP.Q");
  }

  void traffic(mqsim::Connection& connection) {
    MqApp app(connection);
    const MQHOBJ q = app.open_queue("APP.Q");
    app.put(q, "hello");
    MQOD od = testsupport::queue_descriptor("APP.Q");
    app.put1(od, "again");
    app.get(q);
    app.get(q);
    app.subscribe("topic/x");
  }
};

TEST_F(DebugOutput, EachHandlerWritesItsBannerAndDumpsInOrder) {
  agent().edit_script([](recording::Script& s) { s.log_level = 0; });
  auto connection = qmgr_.connect();
  agent().reset();
  agent().edit_script([](recording::Script& s) { s.log_level = 0; });
  traffic(*connection);
  const auto lines = agent().log_texts();
  expect_in_order(lines, {"MQOPEN",
                          " OPEN BEFORE",
                          kSeparator,
                          " OPEN AFTER",
                          "  PARMS",
                          "  CONTEXT",
                          "        CompCode: (",
                          kSeparator,
                          "MQPUT",
                          " PUT BEFORE",
                          "  PutBefore: Message format before MQBUFMH Call",
                          "    Format : 'MQSTR   '",
                          "  PARMS",
                          "  CONTEXT",
                          "****Message descriptor****",
                          "  MQ PutBefore->dumpProperties",
                          kSeparator,
                          "  PutBeforeTraceFunction",
                          " PUT AFTER",
                          "  PARMS",
                          "****Message descriptor****",
                          "  MQ PutAfter->dumpProperties",
                          kSeparator,
                          "MQPUT1",
                          " PUT1 BEFORE",
                          "  Put1Before: Message format before MQBUFMH Call",
                          "  MQ PUT1Before->dumpProperties",
                          kSeparator,
                          " PUT1 AFTER",
                          "  MQ PUT1After->dumpProperties",
                          kSeparator,
                          "MQGET",
                          " GET BEFORE",
                          kSeparator,
                          " GET AFTER",
                          "  GetAfter: OperationName = APP.Q.",
                          "  PARMS",
                          "****Message descriptor****",
                          "  MQ GET AFTER->dumpProperties",
                          "   dunrik.spanctx : '",
                          kSeparator,
                          "MQ Sub",
                          " SubBefore",
                          kSeparator,
                          " SubAfter",
                          kSeparator});
  for (const auto& line : agent().log()) EXPECT_EQ(line.level, 0) << line.text;
}

TEST_F(DebugOutput, OutsideDebugLevelTracedTrafficWritesNothing) {
  auto connection = qmgr_.connect();
  agent().reset();
  traffic(*connection);
  EXPECT_GT(agent().count("i_alloc_span"), 0u);
  EXPECT_TRUE(agent().log().empty());
}

}  // namespace
