// Applications that get without a message handle from a queue with the
// default PropertyControl (COMPAT): MQ hands them every property of a
// message that carries a usr, jms, mcd or mqext property, in an MQRFH2 in
// front of the data. Where corvane sends only its own context, such an
// application receives its data unchanged; where it sends the W3C
// properties (usr properties), it receives an MQRFH2 it may never have
// seen. Either way the get span links to the put span.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exit_fixture.h"
#include "mq_app.h"
#include "rfh2.h"

namespace {

using testsupport::MqApp;

class LegacyConsumers : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    for (const char* q : {"NORMAL.Q", "QUIET.Q", "DEBUG.Q"}) qmgr_.define_queue(q);
    agent().edit_script([](recording::Script& s) {
      s.dest_quiet = "^QUIET";
      s.dest_debug = "^DEBUG";
    });
  }
};

TEST_F(LegacyConsumers, ReceiveTheirDataUnchangedUnlessW3cPropertiesGoOut) {
  const std::string kBody = "legacy payload";
  struct Case {
    const char* queue;
    const char* format;
    bool application_traceparent;
    // What the handle-less consumer receives: the data as put, or an
    // MQRFH2 with the trace context in front of it.
    bool receives_mqrfh2;
  } const cases[] = {
      {"NORMAL.Q", "MQSTR   ", false, false},  // only corvane's own context
      {"NORMAL.Q", "        ", false, false},
      {"QUIET.Q", "MQSTR   ", false, false},
      {"DEBUG.Q", "MQSTR   ", false, true},  // debug level propagates W3C
      {"DEBUG.Q", "        ", false, true},
      // At quiet level corvane takes the application's traceparent over
      // and sends only its own context.
      {"QUIET.Q", "MQSTR   ", true, false},
      {"NORMAL.Q", "MQSTR   ", true, true},  // a continued trace propagates W3C
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.queue) + " '" + c.format + "'" +
                 (c.application_traceparent ? " with the application's traceparent" : ""));
    agent().reset(agent().script());
    auto producer_connection = qmgr_.connect();
    auto consumer_connection = qmgr_.connect();
    MqApp producer(*producer_connection), consumer(*consumer_connection);
    MQHMSG original = MQHM_NONE;
    if (c.application_traceparent) {
      original = producer_connection->create_message_handle();
      producer_connection->set_property(
          original, mqsim::string_property(
                        "traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"));
    }
    ASSERT_EQ(
        producer.put(producer.open_queue(c.queue, MQOO_OUTPUT), kBody, nullptr, original, c.format)
            .comp_code,
        MQCC_OK);
    const auto got = consumer.get(consumer.open_queue(c.queue, MQOO_INPUT_AS_Q_DEF));
    ASSERT_EQ(got.outcome.comp_code, MQCC_OK);

    if (!c.receives_mqrfh2) {
      EXPECT_EQ(got.data, kBody);
      EXPECT_EQ(std::string(got.md.Format, 8), c.format);
    } else {
      // What MQ gives a handle-less application on a COMPAT queue: the
      // trace context in an MQRFH2, the format changed to MQHRF2.
      EXPECT_EQ(std::string(got.md.Format, 8), "MQHRF2  ");
      mqsim::Rfh2Contents contents;
      const auto* bytes = reinterpret_cast<const unsigned char*>(got.data.data());
      ASSERT_EQ(mqsim::read_rfh2(bytes, got.data.size(), contents), MQRC_NONE);
      EXPECT_EQ(got.data.substr(contents.header_length), kBody);
      EXPECT_EQ(contents.format, c.format);
      std::vector<std::string> names;
      for (const auto& p : contents.properties) names.push_back(p.name);
      EXPECT_THAT(names, testing::Contains("traceparent"));
      EXPECT_THAT(names, testing::Not(testing::Contains(testing::StartsWith("dunrik."))));
    }
    const auto spans = agent().calls_of("i_alloc_span");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].request->traceId, spans[0].request->traceId);
    EXPECT_EQ(spans[1].request->parentSpanId, spans[0].request->spanId);
  }
}

}  // namespace
