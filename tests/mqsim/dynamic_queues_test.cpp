// Dynamic queues in the stand-in, as IBM documents them: MQOPEN of a model
// queue creates one under the name DynamicQName gives and returns it in
// the object descriptor; a temporary one holds nonpersistent messages only
// and goes with the close of the handle that created it or with its
// connection's end; a permanent one stays until a close deletes it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dynamic_queue_name.h"
#include "installed_exit.h"
#include "mq_app.h"
#include "queue_manager.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;

TEST(DynamicQueueName, IsMadeAsDynamicQNameSays) {
  const auto none_in_use = [](const std::string&) { return false; };
  const std::string prefix32(32, 'P');
  const struct {
    std::string requested;
    std::optional<std::string> prefix;  // nothing: not valid
    std::size_t generated;              // characters the queue manager adds
  } cases[] = {
      {"AMQ.*", "AMQ.", 16},
      {"*", "", 16},
      {"APP.REPLY.FIXED", "APP.REPLY.FIXED", 0},
      {prefix32 + "*", prefix32, 16},  // the asterisk at position 33
      {"", std::nullopt, 0},
      {"A*B", std::nullopt, 0},
      {"AMQ.**", std::nullopt, 0},
      {prefix32 + "P*", std::nullopt, 0},  // position 34
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    const auto name = mqsim::dynamic_queue_name(c.requested, none_in_use);
    ASSERT_EQ(name.has_value(), c.prefix.has_value());
    if (!name) continue;
    EXPECT_EQ(name->substr(0, c.prefix->size()), *c.prefix);
    EXPECT_EQ(name->size(), c.prefix->size() + c.generated);
    EXPECT_LE(name->size(), 48u);
  }
  // A generated name never repeats one in use.
  std::string first;
  const auto second = mqsim::dynamic_queue_name("AMQ.*", [&](const std::string& n) {
    if (first.empty()) {
      first = n;
      return true;
    }
    return false;
  });
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, first);
}

class DynamicQueues : public testing::Test {
 protected:
  void SetUp() override {
    qmgr_.define_model_queue("REPLY.MODEL", MQQDT_TEMPORARY_DYNAMIC);
    qmgr_.define_model_queue("WORK.MODEL", MQQDT_PERMANENT_DYNAMIC);
    qmgr_.define_queue("FIXED.Q");
  }

  // MQOPEN of a model; the name it created comes back in od.
  static MQHOBJ open_model(mqsim::Connection& connection, const char* model,
                           const char* dynamic_name, std::string& created,
                           Outcome* outcome = nullptr) {
    MQOD od = mqsim::queue_descriptor(model);
    mqsim::fill_blank_padded(od.DynamicQName, dynamic_name);
    MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
    Outcome o;
    connection.MQOPEN(&od, MQOO_INPUT_AS_Q_DEF | MQOO_OUTPUT, &hobj, &o.comp_code, &o.reason);
    if (outcome != nullptr) *outcome = o;
    created = mqsim::field_text(od.ObjectName);
    return hobj;
  }

  static Outcome close(mqsim::Connection& connection, MQHOBJ& hobj, MQLONG options = MQCO_NONE) {
    Outcome o;
    connection.MQCLOSE(&hobj, options, &o.comp_code, &o.reason);
    return o;
  }

  mqsim::QueueManager qmgr_{"QM1"};
};

TEST_F(DynamicQueues, ATemporaryQueueGoesWithTheHandleThatCreatedIt) {
  auto requester = qmgr_.connect();
  auto server = qmgr_.connect();
  MqApp client(*requester), service(*server);
  std::string name;
  MQHOBJ reply_q = open_model(*requester, "REPLY.MODEL", "AMQ.*", name);
  ASSERT_NE(reply_q, MQHO_UNUSABLE_HOBJ);
  EXPECT_THAT(name, testing::StartsWith("AMQ."));
  EXPECT_TRUE(qmgr_.queue_exists(name));
  EXPECT_FALSE(qmgr_.queue_exists("REPLY.MODEL"));

  // Another application opens it by that name and answers there.
  const MQHOBJ answer_to = service.open_queue(name, MQOO_OUTPUT);
  ASSERT_EQ(service.put(answer_to, "reply").comp_code, MQCC_OK);
  EXPECT_EQ(client.get(reply_q).data, "reply");
  // Nonpersistent messages only.
  MQMD persistent = mqsim::message_descriptor();
  persistent.Persistence = MQPER_PERSISTENT;
  MQPMO pmo = testsupport::put_options();
  Outcome refused;
  server->MQPUT(answer_to, &persistent, &pmo, 1, const_cast<char*>("x"), &refused.comp_code,
                &refused.reason);
  EXPECT_EQ(refused.reason, MQRC_PERSISTENT_NOT_ALLOWED);

  // Closed by its creator, it is gone with what it held; the other handle
  // finds it deleted.
  ASSERT_EQ(service.put(answer_to, "late").comp_code, MQCC_OK);
  ASSERT_EQ(close(*requester, reply_q).comp_code, MQCC_OK);
  EXPECT_FALSE(qmgr_.queue_exists(name));
  EXPECT_EQ(service.put(answer_to, "too late").reason, MQRC_Q_DELETED);

  // One not closed goes when its connection ends.
  std::string second;
  open_model(*requester, "REPLY.MODEL", "APP.REPLY.*", second);
  EXPECT_THAT(second, testing::StartsWith("APP.REPLY."));
  EXPECT_NE(second, name);
  requester->disconnect();
  EXPECT_FALSE(qmgr_.queue_exists(second));
}

// Two queue managers on one data directory, as two processes see it: the
// requester's temporary queue is there for the server to reply to while
// the requester's connection lives, and gone, to a put as to an open,
// after it ends.
TEST(DynamicQueuesShared, ATemporaryQueueIsAnotherProcesssToReplyToWhileItsCreatorIsConnected) {
  const auto data = testsupport::make_temp_directory("corvane-qm-");
  mqsim::QueueManager requesting("QM1", data), serving("QM1", data);
  requesting.define_model_queue("SYSTEM.DEFAULT.MODEL.QUEUE", MQQDT_TEMPORARY_DYNAMIC);
  auto requester = requesting.connect();
  auto server = serving.connect();
  MQOD od = mqsim::queue_descriptor("SYSTEM.DEFAULT.MODEL.QUEUE");
  mqsim::fill_blank_padded(od.DynamicQName, "AMQ.*");
  MQHOBJ reply_q = MqApp(*requester).open(od, MQOO_INPUT_EXCLUSIVE);
  const std::string name = mqsim::field_text(od.ObjectName);
  ASSERT_THAT(name, testing::StartsWith("AMQ."));

  MQOD reply_to = mqsim::queue_descriptor(name);
  mqsim::fill_blank_padded(reply_to.ObjectQMgrName, "QM1");
  ASSERT_EQ(MqApp(*server).put1(reply_to, "reply").reason, MQRC_NONE);
  EXPECT_EQ(MqApp(*requester).get(reply_q).data, "reply");

  requester->disconnect();
  EXPECT_FALSE(serving.queue_exists(name));
  EXPECT_EQ(MqApp(*server).put1(reply_to, "too late").reason, MQRC_UNKNOWN_OBJECT_NAME);
  std::filesystem::remove_all(data);
}

TEST_F(DynamicQueues, APermanentQueueStaysUntilACloseDeletesIt) {
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  std::string name;
  MQHOBJ hobj = open_model(*connection, "WORK.MODEL", "WORK.ORDERS.2026", name);
  EXPECT_EQ(name, "WORK.ORDERS.2026");
  ASSERT_EQ(app.put(hobj, "kept").comp_code, MQCC_OK);
  ASSERT_EQ(close(*connection, hobj).comp_code, MQCC_OK);
  EXPECT_EQ(qmgr_.depth(name), 1u);

  // Its name is taken now.
  Outcome taken;
  std::string again;
  open_model(*connection, "WORK.MODEL", "WORK.ORDERS.2026", again, &taken);
  EXPECT_EQ(taken.reason, MQRC_OBJECT_ALREADY_EXISTS);

  // Deleting it with a message on it fails and leaves the handle open;
  // purging deletes it.
  hobj = app.open_queue(name);
  const Outcome not_empty = close(*connection, hobj, MQCO_DELETE);
  EXPECT_EQ(not_empty.reason, MQRC_Q_NOT_EMPTY);
  EXPECT_NE(hobj, MQHO_UNUSABLE_HOBJ);
  ASSERT_EQ(close(*connection, hobj, MQCO_DELETE_PURGE).comp_code, MQCC_OK);
  EXPECT_FALSE(qmgr_.queue_exists(name));
}

TEST_F(DynamicQueues, CallsThatAModelQueueCannotServe) {
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  // MQPUT1 of a model queue.
  MQOD od = mqsim::queue_descriptor("REPLY.MODEL");
  MQMD md = mqsim::message_descriptor();
  MQPMO pmo = testsupport::put_options();
  Outcome put1;
  connection->MQPUT1(&od, &md, &pmo, 1, const_cast<char*>("x"), &put1.comp_code, &put1.reason);
  EXPECT_EQ(put1.reason, MQRC_Q_TYPE_ERROR);
  // A blank or misplaced DynamicQName.
  for (const char* bad : {"", "A*B"}) {
    std::string name;
    Outcome o;
    open_model(*connection, "REPLY.MODEL", bad, name, &o);
    EXPECT_EQ(o.reason, MQRC_DYNAMIC_Q_NAME_ERROR) << bad;
  }
  // Only a dynamic queue can be deleted by a close.
  MQHOBJ fixed = app.open_queue("FIXED.Q");
  EXPECT_EQ(close(*connection, fixed, MQCO_DELETE).reason, MQRC_OPTION_NOT_VALID_FOR_TYPE);
  EXPECT_TRUE(qmgr_.queue_exists("FIXED.Q"));
}

}  // namespace
