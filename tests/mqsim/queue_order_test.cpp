// The order a queue gives its messages in, as IBM documents it: with
// MsgDeliverySequence PRIORITY (the default) the highest MQMD.Priority
// first and first in first out within one priority; with FIFO arrival
// order alone; MQPRI_PRIORITY_AS_Q_DEF takes the queue's DEFPRTY. A message
// a unit of work got and backed out goes back as the reinstatement switch
// says. Each case runs on a queue in memory and on one in a data directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;

// A queue manager whose queues are in memory, or in a fresh data directory.
class QueueOrder : public testing::TestWithParam<bool> {
 protected:
  void TearDown() override {
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }
  std::unique_ptr<mqsim::QueueManager> queue_manager() {
    if (!GetParam()) return std::make_unique<mqsim::QueueManager>("QM1");
    std::string pattern = (std::filesystem::temp_directory_path() / "mqsim-order-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    directory_ = pattern;
    return std::make_unique<mqsim::QueueManager>("QM1", directory_);
  }

  std::filesystem::path directory_;
};

void put(mqsim::Connection& connection, MQHOBJ q, const std::string& data, MQLONG priority,
         const char* correl_id = "") {
  MQMD md = mqsim::message_descriptor();
  md.Priority = priority;
  std::memcpy(md.CorrelId, correl_id, std::strlen(correl_id));
  MQPMO pmo = testsupport::put_options();
  testsupport::Outcome o;
  connection.MQPUT(q, &md, &pmo, static_cast<MQLONG>(data.size()), const_cast<char*>(data.data()),
                   &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);
}

// What the queue gives, in order: data and the descriptor's priority.
std::vector<std::pair<std::string, MQLONG>> drain(MqApp& app, MQHOBJ q) {
  std::vector<std::pair<std::string, MQLONG>> got;
  for (auto r = app.get(q); r.outcome.comp_code == MQCC_OK; r = app.get(q)) {
    got.emplace_back(r.data, r.md.Priority);
  }
  return got;
}

TEST_P(QueueOrder, PriorityFirstFifoWithinAndDefPriorityForAsQueueDefined) {
  using Got = std::vector<std::pair<std::string, MQLONG>>;
  const struct {
    const char* what;
    mqsim::DeliverySequence sequence;
    Got got;
  } cases[] = {
      {"PRIORITY",
       mqsim::DeliverySequence::kPriority,
       {{"high", 5}, {"as queue", 5}, {"low 1", 1}, {"low 2", 1}}},
      {"FIFO: arrival order, each keeping its priority",
       mqsim::DeliverySequence::kFifo,
       {{"low 1", 1}, {"high", 5}, {"as queue", 5}, {"low 2", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto qmgr = queue_manager();
    mqsim::QueueAttributes attributes;
    attributes.delivery_sequence = c.sequence;
    attributes.default_priority = 5;
    qmgr->define_queue("Q", attributes);
    auto connection = qmgr->connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("Q");
    put(*connection, q, "low 1", 1);
    put(*connection, q, "high", 5);
    put(*connection, q, "as queue", MQPRI_PRIORITY_AS_Q_DEF);
    put(*connection, q, "low 2", 1);
    EXPECT_EQ(drain(app, q), c.got);
    TearDown();
  }
}

TEST_P(QueueOrder, ABackedOutMessageGoesBackAsTheSwitchSays) {
  const struct {
    const char* what;
    mqsim::Reinstatement reinstatement;
    std::vector<std::string> order;
  } cases[] = {
      {"in its own place", mqsim::Reinstatement::kInPlace, {"urgent", "first", "second"}},
      {"ahead of its priority",
       mqsim::Reinstatement::kAheadOfPriority,
       {"urgent", "second", "first"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto qmgr = queue_manager();
    qmgr->set_backout_reinstatement(c.reinstatement);
    qmgr->define_queue("Q");
    auto connection = qmgr->connect();
    MqApp app(*connection);
    const MQHOBJ q = app.open_queue("Q");
    put(*connection, q, "first", 0);
    put(*connection, q, "second", 0, "PICK");
    put(*connection, q, "urgent", 9);
    // The unit of work takes the second, by its CorrelId, and is backed out.
    auto picked = app.get(q, MQHM_NONE, 64, MQGMO_SYNCPOINT);
    EXPECT_EQ(picked.data, "urgent");
    testsupport::Received second;
    second.md = mqsim::message_descriptor("        ");
    std::memcpy(second.md.CorrelId, "PICK", 4);
    second.gmo = testsupport::get_options();
    second.gmo.Options = MQGMO_SYNCPOINT;
    second.gmo.MatchOptions = MQMO_MATCH_CORREL_ID;
    char buffer[64];
    connection->MQGET(q, &second.md, &second.gmo, sizeof buffer, buffer, &second.data_length,
                      &second.outcome.comp_code, &second.outcome.reason);
    ASSERT_EQ(second.outcome.reason, MQRC_NONE);
    ASSERT_EQ(app.back_out().comp_code, MQCC_OK);
    std::vector<std::string> order;
    for (const auto& [data, priority] : drain(app, q)) order.push_back(data);
    EXPECT_EQ(order, c.order);
    TearDown();
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, QueueOrder, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& storage) {
                           return storage.param ? "Directory" : "Memory";
                         });

}  // namespace
