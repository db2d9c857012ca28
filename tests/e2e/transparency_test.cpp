// The exit never changes the application's call: the same application run
// with and without the exit sees the same outcomes, descriptors and data;
// the only difference is the trace context on a traced message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exit_fixture.h"
#include "mq_app.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;

struct Observed {
  std::vector<std::pair<MQLONG, MQLONG>> outcomes;
  std::vector<MQMD> descriptors;
  std::vector<std::string> data;
  std::vector<std::vector<mqsim::Property>> properties;
  std::vector<MQLONG> exit_responses;
};

// One application's life: puts, publishes, put1s and gets of every kind.
Observed run_application(mqsim::QueueManager& qmgr) {
  Observed seen;
  auto connection = qmgr.connect();
  MqApp app(*connection);
  auto note = [&](Outcome o) { seen.outcomes.emplace_back(o.comp_code, o.reason); };
  const MQHMSG props = connection->create_message_handle();
  connection->set_property(props, mqsim::string_property("order", "42"));
  connection->set_property(
      props, mqsim::string_property("traceparent",
                                    "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"));

  const MQHOBJ q = app.open_queue("APP.Q");
  const MQHOBJ sub = app.subscribe("news");
  const MQHOBJ topic = app.open_topic("", "news");
  MQMD md{};
  note(app.put(q, "plain", &md));
  seen.descriptors.push_back(md);
  note(app.put(q, "with properties", &md, props));
  note(app.put(q, "pcf", &md, MQHM_NONE, "MQPCF   "));
  note(app.put(topic, "published", &md));
  MQOD od = testsupport::queue_descriptor("APP.Q");
  note(app.put1(od, "put1"));
  MQOD missing = testsupport::queue_descriptor("NO.SUCH.Q");
  note(app.put1(missing, "lost"));

  for (int i = 0; i < 5; ++i) {
    const MQHMSG received = connection->create_message_handle();
    const auto got = app.get(i < 4 ? q : sub, received);
    note(got.outcome);
    seen.descriptors.push_back(got.md);
    seen.data.push_back(got.data);
    seen.properties.push_back(connection->properties(received));
  }
  note(app.get(q).outcome);  // nothing left
  const auto truncated_source = app.put(q, std::string(100, 't'));
  note(truncated_source);
  const auto truncated = app.get(q, MQHM_NONE, 10);
  note(truncated.outcome);
  seen.data.push_back(truncated.data);
  seen.exit_responses = connection->exit_responses();
  return seen;
}

// Fields MQ fills anew on every put.
void forget_generated_fields(MQMD& md) {
  std::memset(md.MsgId, 0, sizeof md.MsgId);
  std::memset(md.PutDate, 0, sizeof md.PutDate);
  std::memset(md.PutTime, 0, sizeof md.PutTime);
}

bool is_trace_property(const std::string& name) {
  return name == "traceparent" || name == "tracestate" || name.rfind("X_MERIDOX_", 0) == 0 ||
         name.rfind("dunrik.", 0) == 0;
}

// Compares two runs; with ignore_trace_context, the properties the exit
// adds to a traced message are left out of the comparison.
void expect_same(const Observed& with, const Observed& without, bool ignore_trace_context) {
  EXPECT_EQ(with.outcomes, without.outcomes);
  EXPECT_EQ(with.data, without.data);
  ASSERT_EQ(with.descriptors.size(), without.descriptors.size());
  for (std::size_t i = 0; i < with.descriptors.size(); ++i) {
    MQMD a = with.descriptors[i], b = without.descriptors[i];
    forget_generated_fields(a);
    forget_generated_fields(b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "descriptor " << i;
  }
  auto kept = [&](const std::vector<mqsim::Property>& all) {
    std::vector<mqsim::Property> out;
    for (const auto& p : all) {
      if (!ignore_trace_context || !is_trace_property(p.name)) out.push_back(p);
    }
    return out;
  };
  ASSERT_EQ(with.properties.size(), without.properties.size());
  for (std::size_t i = 0; i < with.properties.size(); ++i) {
    EXPECT_EQ(kept(with.properties[i]), kept(without.properties[i])) << "message " << i;
  }
  EXPECT_TRUE(with.exit_responses.empty());
}

class Transparency : public testsupport::ExitFixture {};

TEST_F(Transparency, TheApplicationSeesTheSameCallsWithAndWithoutTheExit) {
  mqsim::QueueManager plain("QM1");
  for (auto* qmgr : {&plain, &qmgr_}) qmgr->define_queue("APP.Q");
  agent().edit_script([](recording::Script& s) { s.log_level = 0; });  // every code path

  expect_same(run_application(qmgr_), run_application(plain), true);
  EXPECT_GT(agent().count("i_alloc_span"), 0u);
}

TEST_F(Transparency, AClientApplicationRunsUnharmedAndUntraced) {
  mqsim::QueueManager plain("QM1");
  for (auto* qmgr : {&plain, &qmgr_}) qmgr->define_queue("APP.Q");
  qmgr_.set_exit_host(mqsim::ExitHost::kClient);
  agent().edit_script([](recording::Script& s) { s.log_level = 0; });

  expect_same(run_application(qmgr_), run_application(plain), false);
  EXPECT_EQ(agent().count("i_alloc_spanctx"), 0u);
  EXPECT_EQ(agent().count("i_alloc_span"), 0u);
}

}  // namespace
