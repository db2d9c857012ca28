// corvane in a chain with another exit: a put that another exit suppresses
// is no span; a message that another exit changes is traced as MQ sends it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "exit_fixture.h"
#include "mq_app.h"
#include "scripted_exit.h"

namespace {

using testsupport::MqApp;

class InAnExitChain : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();  // corvane first
    qmgr_.define_queue("APP.Q");
    agent();
  }
};

TEST_F(InAnExitChain, APutAnotherExitSuppressesIsNoSpan) {
  for (const char* data : {"name=S;put=-1", "name=S;put=-1;put2=8"}) {
    SCOPED_TRACE(data);
    agent().reset();
    mqsim::QueueManager suppressor_first("QM1"), corvane_first("QM1");
    testsupport::add_scripted_exit(suppressor_first, data);
    for (auto* q : {&suppressor_first, &corvane_first}) {
      q->add_api_exit({"corvane", installed_.module_path(), "EntryPoint", ""});
      q->define_queue("APP.Q");
    }
    testsupport::add_scripted_exit(corvane_first, data);
    for (auto* q : {&suppressor_first, &corvane_first}) {
      auto connection = q->connect();
      MqApp app(*connection);
      EXPECT_EQ(app.put(app.open_queue("APP.Q", MQOO_OUTPUT), "body").reason,
                MQRC_SUPPRESSED_BY_EXIT);
      EXPECT_EQ(q->depth("APP.Q"), 0u);
    }
    EXPECT_EQ(agent().count("i_alloc_span"), 0u);
  }
}

TEST_F(InAnExitChain, AMessageAnotherExitChangesIsTracedAsSent) {
  testsupport::add_scripted_exit(qmgr_, "name=C;change");
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  const MQHOBJ q = app.open_queue("APP.Q");
  ASSERT_EQ(app.put(q, "the original body").comp_code, MQCC_OK);
  EXPECT_EQ(app.get(q).data, "changed");
  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 2u);
  const auto put = nlohmann::json::parse(spans[0].request->tags.value_or("{}"));
  EXPECT_EQ(put["sdk.custom.tags"]["MQMDPriority"], "7");
  EXPECT_EQ(put["sdk.custom.tags"]["generalBufferLength"], "7");
}

}  // namespace
