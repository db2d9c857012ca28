// Publications, subscriptions and MQPUT1 through the built exit.
#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>

#include "exit/exit_user_area.h"
#include "exit/object_table.h"
#include "exit_fixture.h"
#include "mq/mq_exits.h"
#include "mq_app.h"

namespace {

using testsupport::MqApp;
using testsupport::TopicDescriptor;

class PublishSubscribe : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    qmgr_.define_topic("SPORTS", "sports");
    qmgr_.define_queue("APP.Q");
  }
};

TEST_F(PublishSubscribe, OnePutSpanAndAGetSpanFromEachSubscriber) {
  agent();
  auto publisher = qmgr_.connect();
  auto first = qmgr_.connect();
  auto second = qmgr_.connect();
  MqApp pub(*publisher), sub1(*first), sub2(*second);
  const MQHOBJ in1 = sub1.subscribe("sports/scores");
  const MQHOBJ in2 = sub2.subscribe("sports/#");
  const MQHOBJ topic = pub.open_topic("SPORTS", "scores");
  ASSERT_EQ(pub.put(topic, "3:1").comp_code, MQCC_OK);
  const auto got1 = sub1.get(in1);
  const auto got2 = sub2.get(in2, second->create_message_handle());
  EXPECT_EQ(got1.data, "3:1");
  EXPECT_EQ(got2.data, "3:1");

  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 3u);
  const auto& put = *spans[0].request;
  EXPECT_EQ(put.name, "PUB scores");                // the topic string the application opened
  EXPECT_EQ(agent().count("i_alloc_spanctx"), 1u);  // no get span set aside for a publication
  for (int i : {1, 2}) {
    const auto& get = *spans[static_cast<std::size_t>(i)].request;
    EXPECT_EQ(get.kind, 4);
    EXPECT_EQ(get.traceId, put.traceId);
    EXPECT_EQ(get.parentSpanId, put.spanId);
    EXPECT_EQ(get.spanId, std::nullopt);  // the agent chooses each subscriber's span id
    // The managed queue's generated name stays in the tags.
    EXPECT_THAT(nlohmann::json::parse(*get.tags)["ibm-mq"]["queue"].get<std::string>(),
                testing::StartsWith("SYSTEM.MANAGED.NDURABLE."));
  }
  // Named after the topic the publication came on, where the subscriber's
  // message handle shows it (MQTopicString); else after the queue.
  EXPECT_THAT(spans[1].request->name.value_or(""),
              testing::StartsWith("GET SYSTEM.MANAGED.NDURABLE."));
  EXPECT_EQ(spans[2].request->name, "GET sports/scores");

  // The subscription's handle was learned from the resolved queue name.
  ExitUserArea* area = user_area(*first);
  char name[256] = {};
  const ObjHandleNode* node = getObjHandleNode(area->objectTable, in1, name);
  ASSERT_NE(node, nullptr);
  EXPECT_THAT(std::string(name), testing::StartsWith("SYSTEM.MANAGED.NDURABLE."));
  EXPECT_EQ(node->objectType, MQOT_Q);
}

// A publication and its subscriber's get name one destination, in either
// tag format: the topic string MQ resolved (the topic object's string and
// the application's after it), with what the application opened beside
// it; the subscriber's get, which sees no topic in its message here, takes
// the one its MQSUB resolved, and the subscription's name. Span names stay.
TEST_F(PublishSubscribe, ATopicIsNamedByTheStringMqResolvedInEitherTagFormat) {
  for (const int format : {1, 2}) {
    SCOPED_TRACE(format);
    agent().reset();
    agent().edit_script([&](recording::Script& s) { s.span_format = format; });
    auto publisher = qmgr_.connect();
    auto subscriber = qmgr_.connect();
    MqApp pub(*publisher);
    MQSD sd{};
    std::memcpy(sd.StrucId, "SD  ", 4);
    sd.Version = 1;
    sd.Options = MQSO_CREATE | MQSO_MANAGED | MQSO_NON_DURABLE;
    mqsim::fill_blank_padded(sd.ObjectName, "SPORTS");
    std::string topic_string = "scores", subscription_name = "WATCHER";
    sd.ObjectString.VSPtr = topic_string.data();
    sd.ObjectString.VSLength = static_cast<MQLONG>(topic_string.size());
    sd.SubName.VSPtr = subscription_name.data();
    sd.SubName.VSLength = static_cast<MQLONG>(subscription_name.size());
    char resolved[64] = {};
    sd.ResObjectString.VSPtr = resolved;
    sd.ResObjectString.VSBufSize = sizeof resolved;
    MQHOBJ in = MQHO_NONE, hsub = MQHO_NONE;
    testsupport::Outcome o;
    subscriber->MQSUB(&sd, &in, &hsub, &o.comp_code, &o.reason);
    ASSERT_EQ(o.comp_code, MQCC_OK);
    ASSERT_EQ(pub.put(pub.open_topic("SPORTS", "scores"), "3:1").comp_code, MQCC_OK);
    ASSERT_EQ(MqApp(*subscriber).get(in).data, "3:1");

    const auto spans = agent().calls_of("i_alloc_span");
    ASSERT_EQ(spans.size(), 2u);
    const auto put = nlohmann::json::parse(*spans[0].request->tags);
    const auto get = nlohmann::json::parse(*spans[1].request->tags);
    EXPECT_EQ(spans[0].request->name, "PUB scores");
    EXPECT_THAT(*spans[1].request->name, testing::StartsWith("GET SYSTEM.MANAGED.NDURABLE."));
    if (format == 2) {
      EXPECT_EQ(put["messaging.destination.name"], "sports/scores");
      EXPECT_EQ(put["messaging.ibmmq.topic.object"], "scores");
      EXPECT_EQ(get["messaging.destination.name"], "sports/scores");
      EXPECT_EQ(get["messaging.destination.subscription.name"], "WATCHER");
      EXPECT_THAT(get["messaging.ibmmq.gmo.resolved_q_name"].get<std::string>(),
                  testing::StartsWith("SYSTEM.MANAGED.NDURABLE."));
    } else {
      EXPECT_EQ(put["ibm-mq"]["queue"], "scores");
      EXPECT_EQ(put["ibm-mq"]["topic"], "sports/scores");
      EXPECT_EQ(get["ibm-mq"]["topic"], "sports/scores");
      EXPECT_EQ(get["ibm-mq"]["subscription"], "WATCHER");
      EXPECT_THAT(get["ibm-mq"]["queue"].get<std::string>(),
                  testing::StartsWith("SYSTEM.MANAGED.NDURABLE."));
    }
  }
}

// MQ writes a resolved topic string only into a buffer the application
// gave. Where it gave none, the exit lends one for the call: the
// application finds its descriptor as MQ leaves it (no buffer, the
// string's length), and the publication is named by the string all the
// same. A buffer the application gave is its own still.
TEST_F(PublishSubscribe, TheBufferLentForTheResolvedTopicIsTakenBack) {
  agent();
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  testsupport::Outcome o;
  TopicDescriptor opened("SPORTS", "scores");
  MQHOBJ hobj = MQHO_NONE;
  connection->MQOPEN(&opened.od, MQOO_OUTPUT, &hobj, &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);
  ASSERT_EQ(app.put(hobj, "3:1").comp_code, MQCC_OK);
  TopicDescriptor put1("SPORTS", "goals");
  ASSERT_EQ(app.put1(put1.od, "1:0").comp_code, MQCC_OK);
  char own[8] = {};
  TopicDescriptor given("SPORTS", "fouls");
  given.od.ResObjectString.VSPtr = own;
  given.od.ResObjectString.VSBufSize = sizeof own;
  ASSERT_EQ(app.put1(given.od, "0:0").comp_code, MQCC_OK);

  for (const MQOD* od : {&opened.od, &put1.od}) {
    EXPECT_EQ(od->ResObjectString.VSPtr, nullptr);
    EXPECT_EQ(od->ResObjectString.VSBufSize, 0);
  }
  EXPECT_EQ(opened.od.ResObjectString.VSLength, 13);  // "sports/scores"
  EXPECT_EQ(put1.od.ResObjectString.VSLength, 12);    // "sports/goals"
  // A buffer too small for the string: MQ's part of it names no topic.
  EXPECT_EQ(given.od.ResObjectString.VSPtr, own);
  EXPECT_EQ(std::string(own, sizeof own), "sports/f");
  const auto spans = agent().calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 3u);
  std::vector<std::string> destinations;
  for (const auto& span : spans) {
    destinations.push_back(
        nlohmann::json::parse(*span.request->tags)["ibm-mq"].value("topic", "-"));
  }
  EXPECT_THAT(destinations, testing::ElementsAre("sports/scores", "sports/goals", "-"));
}

TEST_F(PublishSubscribe, Put1ToAQueueAndToATopic) {
  struct Case {
    bool topic;
    int pubsub;
    bool traced;
    const char* span;
  } const cases[] = {{false, 1, true, "PUT APP.Q"},
                     {true, 1, true, "PUB SPORTS"},
                     {false, 0, true, "PUT APP.Q"},
                     {true, 0, false, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.topic) + "/" + std::to_string(c.pubsub));
    recording::Script script;
    script.pubsub_support = c.pubsub;
    script.log_level = 0;  // where the agent keeps the skip lines
    agent().reset(script);
    auto connection = qmgr_.connect();
    MqApp app(*connection);
    app.subscribe("sports");  // so that the publication reaches a queue
    agent().reset(script);    // forget the subscription's calls
    if (c.topic) {
      TopicDescriptor descriptor("SPORTS", "");
      ASSERT_EQ(app.put1(descriptor.od, "x").comp_code, MQCC_OK);
    } else {
      MQOD od = testsupport::queue_descriptor("APP.Q");
      ASSERT_EQ(app.put1(od, "x").comp_code, MQCC_OK);
    }
    const auto spans = agent().calls_of("i_alloc_span");
    ASSERT_EQ(spans.size(), c.traced ? 1u : 0u);
    if (c.traced) {
      EXPECT_EQ(spans[0].request->name, c.span);
      // An MQPUT1 says so in either tag format; an MQPUT to the same
      // destination does not.
      for (const int format : {1, 2}) {
        SCOPED_TRACE(format);
        recording::Script formatted = script;
        formatted.span_format = format;
        agent().reset(formatted);
        auto second = qmgr_.connect();
        MqApp again(*second);
        MQOD od =
            c.topic ? TopicDescriptor("SPORTS", "").od : testsupport::queue_descriptor("APP.Q");
        ASSERT_EQ(again.put1(od, "x").comp_code, MQCC_OK);
        MQHOBJ hobj = c.topic ? again.open_topic("SPORTS", "") : again.open_queue("APP.Q");
        ASSERT_EQ(again.put(hobj, "x").comp_code, MQCC_OK);
        again.close(hobj);
        const auto puts = agent().calls_of("i_alloc_span");
        ASSERT_EQ(puts.size(), 2u);
        auto call_of = [&](std::size_t i) {
          const auto tags = nlohmann::json::parse(*puts[i].request->tags);
          return format == 2 ? tags.value("messaging.ibmmq.call", "-")
                             : tags["ibm-mq"].value("call", "-");
        };
        EXPECT_EQ(call_of(0), "MQPUT1");
        EXPECT_EQ(call_of(1), "-");
      }
    } else {
      EXPECT_THAT(
          agent().log_texts(),
          testing::Contains("  Put1Before: PubSub supported is turned off.  Skip tracing."));
      EXPECT_THAT(agent().log_texts(),
                  testing::Contains("  Put1After: This message is not traced"));
    }
  }
}

TEST_F(PublishSubscribe, Put1AfterTakesItsOwnDestinationBackFromACallback) {
  agent();
  auto connection = qmgr_.connect();
  void* module = dlopen(installed_.module_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto* put1_before = reinterpret_cast<MQ_PUT1_EXIT*>(dlsym(module, "Put1Before"));
  auto* put1_after = reinterpret_cast<MQ_PUT1_EXIT*>(dlsym(module, "Put1After"));
  auto* callback_before = reinterpret_cast<MQ_CALLBACK_EXIT*>(dlsym(module, "CallbackBefore"));
  ASSERT_TRUE(put1_before && put1_after && callback_before);

  // MQ calls a consumer of the connection between the two halves of an
  // MQPUT1: the callback's destination must not become the put's.
  auto& exit = connection->exit();
  MQHCONN hconn = connection->hconn();
  MQOD od = testsupport::queue_descriptor("APP.Q");
  MQMD md = testsupport::message_descriptor();
  MQPMO pmo = testsupport::put_options();
  MQLONG length = 1, cc = 0, rc = 0;
  char data[] = "x";
  PMQOD pod = &od;
  PMQMD pmd = &md;
  PMQPMO ppmo = &pmo;
  PMQVOID pbuffer = data;
  put1_before(&exit.prepare_call(MQXR_BEFORE, MQXF_PUT1), &exit.context(), &hconn, &pod, &pmd,
              &ppmo, &length, &pbuffer, &cc, &rc);

  MQMD delivered = testsupport::message_descriptor();
  MQGMO gmo = testsupport::get_options();
  mqsim::fill_blank_padded(gmo.ResolvedQName, "OTHER.Q");
  MQCBC cbc{};
  cbc.CallType = MQCBCT_MSG_REMOVED;
  PMQMD pdelivered = &delivered;
  PMQGMO pgmo = &gmo;
  PMQCBC pcbc = &cbc;
  callback_before(&exit.prepare_call(MQXR_BEFORE, MQXF_CALLBACK), &exit.context(), &hconn,
                  &pdelivered, &pgmo, &pbuffer, &pcbc);
  EXPECT_STREQ(user_area(*connection)->operationName, "OTHER.Q");

  put1_after(&exit.prepare_call(MQXR_AFTER, MQXF_PUT1), &exit.context(), &hconn, &pod, &pmd, &ppmo,
             &length, &pbuffer, &cc, &rc);
  std::vector<recording::RecordedRequest> puts;
  for (const auto& call : agent().calls_of("i_alloc_span")) {
    if (call.request->kind == 3) puts.push_back(*call.request);
  }
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].name, "PUT APP.Q");
  EXPECT_EQ(user_area(*connection)->operationNameSource, 2);
  dlclose(module);
}

}  // namespace
