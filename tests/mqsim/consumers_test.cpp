// Consumer functions in the stand-in as IBM documents them: one consumer a
// handle, selected and truncated as an MQGET is, browsing without removing;
// MQOP_START_WAIT back when the consumers stop; the connection the
// consumers' own while they are started.
//
// Every consumer here stops the consumers (MQCTL MQOP_STOP) once it has what
// the test waits for, so that no MQOP_START_WAIT can wait for ever.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mq_app.h"
#include "queue_manager.h"
#include "scripted_exit.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;

struct Delivered {
  MQLONG call_type;
  MQLONG comp_code;
  MQLONG reason;
  std::string buffer;  // what the buffer held: BufferLength bytes
  MQLONG data_length;
  MQLONG returned_length;
  MQLONG backout_count;

  bool operator==(const Delivered&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Delivered& d) {
  return out << "{call " << d.call_type << ", " << d.comp_code << "/" << d.reason << ", '"
             << d.buffer << "', length " << d.data_length << ", returned " << d.returned_length
             << ", backouts " << d.backout_count << "}";
}

// The consumer's CallbackArea: what it was given, and when to stop.
struct Recorder {
  mqsim::Connection* connection = nullptr;
  std::size_t stop_after = 1;       // message deliveries; then MQCTL MQOP_STOP
  bool grow_on_truncation = false;  // on 2080: register again with room for it
  bool deregister_itself = false;   // MQCB MQOP_DEREGISTER instead of stopping
  MQHOBJ hobj = MQHO_NONE;
  MQMD md{};
  MQGMO gmo{};
  std::vector<Delivered> delivered;
  std::vector<MQLONG> control_calls;  // MQCBCT_START_CALL, MQCBCT_STOP_CALL
  std::latch* started = nullptr;      // counted down on MQCBCT_START_CALL
  // A call made from inside the consumer, on its own connection.
  std::function<Outcome(mqsim::Connection&)> inside;
  std::vector<Outcome> inside_outcomes;
  std::latch* inside_done = nullptr;  // counted down once its outcome is kept
};

void record(MQHCONN, PMQVOID md, PMQVOID gmo, PMQVOID buffer, PMQCBC context) {
  auto& r = *static_cast<Recorder*>(context->CallbackArea);
  if (context->CallType == MQCBCT_START_CALL || context->CallType == MQCBCT_STOP_CALL) {
    r.control_calls.push_back(context->CallType);
    if (context->CallType == MQCBCT_START_CALL && r.started != nullptr) r.started->count_down();
    return;
  }
  const auto* received_gmo = static_cast<const MQGMO*>(gmo);
  r.delivered.push_back({context->CallType, context->CompCode, context->Reason,
                         std::string(static_cast<const char*>(buffer),
                                     static_cast<std::size_t>(context->BufferLength)),
                         context->DataLength, received_gmo->ReturnedLength,
                         static_cast<const MQMD*>(md)->BackoutCount});
  if (r.inside) r.inside_outcomes.push_back(r.inside(*r.connection));
  if (r.inside_done != nullptr) r.inside_done->count_down();
  Outcome o;
  if (r.grow_on_truncation && context->Reason == MQRC_TRUNCATED_MSG_FAILED) {
    // IBM's way: register again with a MaxMsgLength that fits; it replaces
    // this consumer, without start or stop calls.
    MQCBD cbd = mqsim::callback_descriptor(&record);
    cbd.CallbackArea = &r;
    cbd.MaxMsgLength = context->DataLength;
    r.connection->MQCB(MQOP_REGISTER, &cbd, r.hobj, &r.md, &r.gmo, &o.comp_code, &o.reason);
    EXPECT_EQ(o.reason, MQRC_NONE);
    return;
  }
  if (r.delivered.size() < r.stop_after) return;
  if (r.deregister_itself) {
    r.connection->MQCB(MQOP_DEREGISTER, nullptr, r.hobj, nullptr, nullptr, &o.comp_code, &o.reason);
  } else {
    MQCTLO ctlo = mqsim::control_options();
    r.connection->MQCTL(MQOP_STOP, &ctlo, &o.comp_code, &o.reason);
  }
  EXPECT_EQ(o.reason, MQRC_NONE);
}

// A queue manager with queue Q, a producer connection and the consumer's.
struct Stand {
  // Registers the recorder on a new handle of Q. The consumer's descriptor
  // has correl_id when one is given, matched with MQMO_MATCH_CORREL_ID.
  Outcome register_consumer(Recorder& r, MQLONG gmo_options,
                            MQLONG max_length = MQCBD_FULL_MSG_LENGTH,
                            MQLONG cbd_options = MQCBDO_NONE, const char* correl_id = nullptr) {
    r.connection = consumer.get();
    r.hobj = app.open_queue("Q", MQOO_INPUT_AS_Q_DEF | MQOO_BROWSE);
    r.md = mqsim::message_descriptor("        ");
    r.gmo = testsupport::get_options();
    r.gmo.Options |= gmo_options;
    if ((gmo_options & MQGMO_SYNCPOINT) != 0) r.gmo.Options &= ~MQGMO_NO_SYNCPOINT;
    if (correl_id != nullptr) {
      std::memcpy(r.md.CorrelId, correl_id, std::strlen(correl_id));
      r.gmo.MatchOptions = MQMO_MATCH_CORREL_ID;
    }
    MQCBD cbd = mqsim::callback_descriptor(&record, cbd_options);
    cbd.CallbackArea = &r;
    cbd.MaxMsgLength = max_length;
    Outcome o;
    consumer->MQCB(MQOP_REGISTER, &cbd, r.hobj, &r.md, &r.gmo, &o.comp_code, &o.reason);
    return o;
  }
  Outcome control(MQLONG operation) {
    MQCTLO ctlo = mqsim::control_options();
    Outcome o;
    consumer->MQCTL(operation, &ctlo, &o.comp_code, &o.reason);
    return o;
  }
  void put(const std::string& data, const char* correl_id = "") {
    MQMD md = mqsim::message_descriptor();
    std::memcpy(md.CorrelId, correl_id, std::strlen(correl_id));
    MQPMO pmo = testsupport::put_options();
    Outcome o;
    producer->MQPUT(out, &md, &pmo, static_cast<MQLONG>(data.size()),
                    const_cast<char*>(data.data()), &o.comp_code, &o.reason);
    EXPECT_EQ(o.comp_code, MQCC_OK);
  }

  mqsim::QueueManager qmgr{"QM1"};
  bool defined = (qmgr.define_queue("Q"), true);
  std::unique_ptr<mqsim::Connection> producer = qmgr.connect();
  std::unique_ptr<mqsim::Connection> consumer = qmgr.connect();
  MqApp producer_app{*producer};
  MqApp app{*consumer};
  MQHOBJ out = producer_app.open_queue("Q", MQOO_OUTPUT);
};

TEST(Consumers, AConsumerIsGivenWhatAGetWithItsOptionsWouldTake) {
  constexpr MQLONG kWhole = MQCBD_FULL_MSG_LENGTH;
  const struct {
    const char* what;
    MQLONG gmo_options;
    MQLONG max_length;
    const char* correl_id;  // the consumer's, if any
    bool grow_on_truncation;
    std::size_t stop_after;
    std::vector<Delivered> delivered;
    std::size_t depth_after;
  } cases[] = {
      {"a browsing consumer: each message once, none removed",
       MQGMO_BROWSE_FIRST,
       kWhole,
       nullptr,
       false,
       3,
       {{MQCBCT_MSG_NOT_REMOVED, MQCC_OK, MQRC_NONE, "first", 5, 5, 0},
        {MQCBCT_MSG_NOT_REMOVED, MQCC_OK, MQRC_NONE, "second!", 7, 7, 0},
        {MQCBCT_MSG_NOT_REMOVED, MQCC_OK, MQRC_NONE, "third", 5, 5, 0}},
       3},
      {"too long, not accepted: MaxMsgLength bytes of it, and it stays",
       0,
       3,
       nullptr,
       false,
       1,
       {{MQCBCT_MSG_NOT_REMOVED, MQCC_WARNING, MQRC_TRUNCATED_MSG_FAILED, "fir", 5, 3, 0}},
       3},
      {"too long, accepted: MaxMsgLength bytes of it, removed",
       MQGMO_ACCEPT_TRUNCATED_MSG,
       4,
       nullptr,
       false,
       1,
       {{MQCBCT_MSG_REMOVED, MQCC_WARNING, MQRC_TRUNCATED_MSG_ACCEPTED, "firs", 5, 4, 0}},
       2},
      {"too long, registered again with room: then the whole of it",
       0,
       6,
       nullptr,
       true,
       2,
       {{MQCBCT_MSG_REMOVED, MQCC_OK, MQRC_NONE, "first", 5, 5, 0},
        {MQCBCT_MSG_NOT_REMOVED, MQCC_WARNING, MQRC_TRUNCATED_MSG_FAILED, "second", 7, 6, 0},
        {MQCBCT_MSG_REMOVED, MQCC_OK, MQRC_NONE, "second!", 7, 7, 0}},
       1},
      {"a CorrelId selects as on MQGET",
       0,
       kWhole,
       "ORDER-2",
       false,
       1,
       {{MQCBCT_MSG_REMOVED, MQCC_OK, MQRC_NONE, "second!", 7, 7, 0}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stand stand;
    stand.put("first", "ORDER-1");
    stand.put("second!", "ORDER-2");
    stand.put("third", "ORDER-3");
    ASSERT_EQ(stand.qmgr.depth("Q"), 3u);  // what makes the consumer stop
    Recorder r;
    r.stop_after = c.stop_after;
    r.grow_on_truncation = c.grow_on_truncation;
    ASSERT_EQ(
        stand.register_consumer(r, c.gmo_options, c.max_length, MQCBDO_NONE, c.correl_id).reason,
        MQRC_NONE);
    ASSERT_EQ(stand.control(MQOP_START_WAIT).reason, MQRC_NONE);
    EXPECT_THAT(r.delivered, testing::ElementsAreArray(c.delivered));
    EXPECT_EQ(stand.qmgr.depth("Q"), c.depth_after);
  }
}

TEST(Consumers, AHandleHasOneConsumerAndDeregisteringNoneFails) {
  Stand stand;
  stand.put("only");
  ASSERT_EQ(stand.qmgr.depth("Q"), 1u);
  Recorder first, second;
  ASSERT_EQ(stand.register_consumer(first, 0).reason, MQRC_NONE);
  // Registered again on the same handle: the second replaces the first.
  second.connection = stand.consumer.get();
  second.hobj = first.hobj;
  MQCBD cbd = mqsim::callback_descriptor(&record);
  cbd.CallbackArea = &second;
  Outcome o;
  stand.consumer->MQCB(MQOP_REGISTER, &cbd, first.hobj, &first.md, &first.gmo, &o.comp_code,
                       &o.reason);
  ASSERT_EQ(o.reason, MQRC_NONE);
  ASSERT_EQ(stand.control(MQOP_START_WAIT).reason, MQRC_NONE);
  EXPECT_TRUE(first.delivered.empty());
  ASSERT_EQ(second.delivered.size(), 1u);
  EXPECT_EQ(second.delivered[0].buffer, "only");

  const struct {
    const char* what;
    MQLONG operation;
    std::function<void(MQCBD&)> describe;
    MQLONG reason;
  } refusals[] = {
      {"deregistered twice", MQOP_DEREGISTER, nullptr, MQRC_CALLBACK_NOT_REGISTERED},
      {"no function", MQOP_REGISTER, [](MQCBD& d) { d.CallbackFunction = nullptr; },
       MQRC_CALLBACK_ROUTINE_ERROR},
      {"a function and a name", MQOP_REGISTER,
       [](MQCBD& d) { std::memcpy(d.CallbackName, "lib(fn)", 7); }, MQRC_CALLBACK_ROUTINE_ERROR},
  };
  stand.consumer->MQCB(MQOP_DEREGISTER, nullptr, first.hobj, nullptr, nullptr, &o.comp_code,
                       &o.reason);
  ASSERT_EQ(o.reason, MQRC_NONE);
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    MQCBD d = mqsim::callback_descriptor(&record);
    if (c.describe) c.describe(d);
    Outcome refused;
    stand.consumer->MQCB(c.operation, &d, first.hobj, &first.md, &first.gmo, &refused.comp_code,
                         &refused.reason);
    EXPECT_EQ(refused.comp_code, MQCC_FAILED);
    EXPECT_EQ(refused.reason, c.reason);
  }
}

// IBM: closing the handle deregisters its consumer.
TEST(Consumers, ClosingTheHandleDeregistersItsConsumer) {
  Stand stand;
  stand.put("left");
  Recorder r;
  ASSERT_EQ(stand.register_consumer(r, 0).reason, MQRC_NONE);
  ASSERT_EQ(stand.app.close(r.hobj).comp_code, MQCC_OK);
  EXPECT_EQ(stand.control(MQOP_START_WAIT).reason, MQRC_NO_CALLBACKS_ACTIVE);
  EXPECT_TRUE(r.delivered.empty());
  EXPECT_EQ(stand.qmgr.depth("Q"), 1u);
}

TEST(Consumers, StartWaitComesBackWhenTheConsumersStopNotWhenTheQueueIsEmpty) {
  const struct {
    const char* what;
    bool deregister_itself;
    bool registered;
    bool stopped_by_another_thread;
    Outcome outcome;
    std::vector<MQLONG> control_calls;
  } cases[] = {
      {"a consumer stops them",
       false,
       true,
       false,
       {MQCC_OK, MQRC_NONE},
       {MQCBCT_START_CALL, MQCBCT_STOP_CALL}},
      {"the last consumer deregisters",
       true,
       true,
       false,
       {MQCC_FAILED, MQRC_NO_CALLBACKS_ACTIVE},
       {MQCBCT_START_CALL}},
      {"none registered", false, false, false, {MQCC_FAILED, MQRC_NO_CALLBACKS_ACTIVE}, {}},
      {"another thread stops them, the queue empty",
       false,
       true,
       true,
       {MQCC_OK, MQRC_NONE},
       {MQCBCT_START_CALL, MQCBCT_STOP_CALL}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stand stand;
    Recorder r;
    r.deregister_itself = c.deregister_itself;
    std::latch started(1);
    r.started = &started;
    if (c.registered) {
      ASSERT_EQ(
          stand.register_consumer(r, 0, MQCBD_FULL_MSG_LENGTH, MQCBDO_START_CALL | MQCBDO_STOP_CALL)
              .reason,
          MQRC_NONE);
    }
    // Nothing on the queue when the consumers start: a START_WAIT that came
    // back once the queue is empty would give nothing.
    std::thread other;
    if (c.stopped_by_another_thread) {
      other = std::thread([&] {
        started.wait();
        MQCTLO ctlo = mqsim::control_options();
        Outcome o;
        stand.consumer->MQCTL(MQOP_STOP, &ctlo, &o.comp_code, &o.reason);
        EXPECT_EQ(o.reason, MQRC_NONE);
      });
    } else if (c.registered) {
      stand.put("wanted");
      ASSERT_EQ(stand.qmgr.depth("Q"), 1u);
    }
    const Outcome o = stand.control(MQOP_START_WAIT);
    if (other.joinable()) other.join();
    EXPECT_EQ(o.comp_code, c.outcome.comp_code);
    EXPECT_EQ(o.reason, c.outcome.reason);
    EXPECT_THAT(r.control_calls, testing::ElementsAreArray(c.control_calls));
    EXPECT_EQ(r.delivered.size(), c.registered && !c.stopped_by_another_thread ? 1u : 0u);
  }
}

TEST(Consumers, WhileStartedTheConnectionIsTheConsumers) {
  testsupport::clear_scripted_exit_calls();
  Stand stand;
  testsupport::add_scripted_exit(stand.qmgr, "name=x");
  stand.qmgr.define_queue("OTHER");
  auto consumer = stand.qmgr.connect();
  MqApp app(*consumer);
  const MQHOBJ other_queue = app.open_queue("OTHER", MQOO_OUTPUT | MQOO_INPUT_AS_Q_DEF);
  Recorder r;
  std::latch delivered(1);
  // Inside the consumer, its own connection's calls are its own.
  r.inside = [&](mqsim::Connection& c) {
    MqApp inside(c);
    Outcome put = inside.put(other_queue, "from the consumer");
    Outcome wait;
    MQCTLO ctlo = mqsim::control_options();
    c.MQCTL(MQOP_START_WAIT, &ctlo, &wait.comp_code, &wait.reason);
    EXPECT_EQ(wait.reason, MQRC_ENVIRONMENT_ERROR);  // not from a consumer
    return put;
  };
  r.inside_done = &delivered;
  r.stop_after = 99;  // the application's thread stops them
  r.connection = consumer.get();
  r.hobj = app.open_queue("Q", MQOO_INPUT_AS_Q_DEF);
  r.md = mqsim::message_descriptor("        ");
  r.gmo = testsupport::get_options();
  MQCBD cbd = mqsim::callback_descriptor(&record);
  cbd.CallbackArea = &r;
  Outcome o;
  consumer->MQCB(MQOP_REGISTER, &cbd, r.hobj, &r.md, &r.gmo, &o.comp_code, &o.reason);
  ASSERT_EQ(o.reason, MQRC_NONE);
  MQCTLO ctlo = mqsim::control_options();
  consumer->MQCTL(MQOP_START, &ctlo, &o.comp_code, &o.reason);
  ASSERT_EQ(o.reason, MQRC_NONE);
  stand.put("trigger");
  delivered.wait();
  ASSERT_THAT(r.inside_outcomes, testing::ElementsAre(testing::Field(&Outcome::reason, MQRC_NONE)));

  // From the application's thread every call fails, and reaches no exit,
  // but MQCTL MQOP_STOP.
  testsupport::clear_scripted_exit_calls();
  const struct {
    const char* what;
    std::function<Outcome()> call;
  } calls[] = {
      {"MQPUT", [&] { return app.put(other_queue, "refused"); }},
      {"MQGET", [&] { return app.get(other_queue).outcome; }},
      {"MQCMIT", [&] { return app.commit(); }},
      {"MQCB",
       [&] {
         Outcome refused;
         consumer->MQCB(MQOP_DEREGISTER, nullptr, r.hobj, nullptr, nullptr, &refused.comp_code,
                        &refused.reason);
         return refused;
       }},
      {"MQCTL MQOP_START",
       [&] {
         Outcome refused;
         consumer->MQCTL(MQOP_START, &ctlo, &refused.comp_code, &refused.reason);
         return refused;
       }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    const Outcome refused = c.call();
    EXPECT_EQ(refused.comp_code, MQCC_FAILED);
    EXPECT_EQ(refused.reason, MQRC_HCONN_ASYNC_ACTIVE);
  }
  EXPECT_THAT(testsupport::scripted_exit_calls(), testing::IsEmpty());
  consumer->MQCTL(MQOP_STOP, &ctlo, &o.comp_code, &o.reason);
  EXPECT_EQ(o.reason, MQRC_NONE);
  // Stopped, the connection is the application's again.
  EXPECT_EQ(app.get(other_queue).data, "from the consumer");
  EXPECT_THAT(testsupport::scripted_exit_calls(), testing::Contains("x:get:before"));
}

// A consumer whose application dies inside the unit of work: MQ backs it
// out, and the message comes to the next consumer with BackoutCount 1.
TEST(Consumers, AMessageOfAConsumerThatDiesInItsUnitOfWorkComesBack) {
  Stand stand;
  stand.put("work");
  ASSERT_EQ(stand.qmgr.depth("Q"), 1u);
  {
    Recorder dying;
    ASSERT_EQ(stand.register_consumer(dying, MQGMO_SYNCPOINT).reason, MQRC_NONE);
    ASSERT_EQ(stand.control(MQOP_START_WAIT).reason, MQRC_NONE);
    ASSERT_EQ(dying.delivered.size(), 1u);
    EXPECT_EQ(stand.qmgr.depth("Q"), 0u);
    stand.consumer.reset();  // ends without MQCMIT or MQDISC
  }
  stand.consumer = stand.qmgr.connect();
  MqApp app(*stand.consumer);
  Recorder next;
  next.connection = stand.consumer.get();
  next.hobj = app.open_queue("Q", MQOO_INPUT_AS_Q_DEF);
  next.md = mqsim::message_descriptor("        ");
  next.gmo = testsupport::get_options();
  MQCBD cbd = mqsim::callback_descriptor(&record);
  cbd.CallbackArea = &next;
  Outcome o;
  stand.consumer->MQCB(MQOP_REGISTER, &cbd, next.hobj, &next.md, &next.gmo, &o.comp_code,
                       &o.reason);
  ASSERT_EQ(stand.control(MQOP_START_WAIT).reason, MQRC_NONE);
  EXPECT_THAT(next.delivered, testing::ElementsAre(Delivered{MQCBCT_MSG_REMOVED, MQCC_OK, MQRC_NONE,
                                                             "work", 4, 4, 1}));
}

}  // namespace
