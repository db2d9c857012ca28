// Replies and forwards made with message handles, through the built exit:
// the trace context the application's handle carries is continued, whatever
// MQ's copy options would carry on by themselves; puts and gets without a
// message descriptor go through unharmed and untraced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>

#include "exit_fixture.h"
#include "mq_app.h"

namespace {

using testsupport::MqApp;
using testsupport::Outcome;

class ReplyAndForward : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    qmgr_.define_queue("SERVICE.REQUEST");
    qmgr_.define_queue("SERVICE.REPLY");
    qmgr_.define_queue("AUDIT.IN");
    // The context reaches the application's handle (as "traceparent") only
    // where the exit propagates it: at debug level, or for messages with an
    // MQ header. At normal level with plain data the server's handle holds
    // no context and its reply begins a trace of its own.
    agent().edit_script([](recording::Script& s) { s.dest_debug = "^SERVICE|^AUDIT"; });
  }

  // The server's answer to a message it got into `original`, as IBM shows
  // it: the original handle, a new handle and the Action.
  static Outcome put_with_action(mqsim::Connection& connection, MQHOBJ hobj, MQHMSG original,
                                 MQLONG action, MQMD* md, const std::string& data) {
    MQPMO pmo = testsupport::put_options(original);
    pmo.NewMsgHandle = connection.create_message_handle();
    pmo.Action = action;
    Outcome o;
    connection.MQPUT(hobj, md, &pmo, static_cast<MQLONG>(data.size()),
                     const_cast<char*>(data.data()), &o.comp_code, &o.reason);
    return o;
  }

  // Three applications: a producer that has put "order" on
  // SERVICE.REQUEST, a router that passes it on, and a consumer.
  struct Hops {
    std::unique_ptr<mqsim::Connection> producer, router, consumer;
  };
  Hops order_put() {
    Hops hops{qmgr_.connect(), qmgr_.connect(), qmgr_.connect()};
    MqApp producer(*hops.producer);
    EXPECT_EQ(producer.put(producer.open_queue("SERVICE.REQUEST", MQOO_OUTPUT), "order").comp_code,
              MQCC_OK);
    return hops;
  }

  struct Span {
    std::string name, trace, parent, id;
  };
  // The recording agent's new traces have 16-digit ids, which the W3C form
  // carries on padded to 32.
  static std::string full_trace_id(const std::string& id) {
    return std::string(id.size() < 32 ? 32 - id.size() : 0, '0') + id;
  }
  std::vector<Span> spans() {
    std::vector<Span> out;
    for (const auto& call : agent().calls_of("i_alloc_span")) {
      const auto& r = *call.request;
      out.push_back({r.name.value_or(""), full_trace_id(r.traceId.value_or("")),
                     r.parentSpanId.value_or(""), r.spanId.value_or("")});
    }
    return out;
  }
};

TEST_F(ReplyAndForward, AReplyContinuesTheTraceOfTheRequest) {
  auto requester = qmgr_.connect();
  auto server = qmgr_.connect();
  MqApp client(*requester), service(*server);
  MQMD request = mqsim::message_descriptor();
  request.MsgType = MQMT_REQUEST;
  mqsim::fill_blank_padded(request.ReplyToQ, "SERVICE.REPLY");
  MQPMO pmo = testsupport::put_options();
  const std::string data = "quote?";
  Outcome o;
  requester->MQPUT(client.open_queue("SERVICE.REQUEST", MQOO_OUTPUT), &request, &pmo,
                   static_cast<MQLONG>(data.size()), const_cast<char*>(data.data()), &o.comp_code,
                   &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);

  const MQHMSG got = server->create_message_handle();
  const auto received = service.get(service.open_queue("SERVICE.REQUEST"), got);
  ASSERT_EQ(received.outcome.comp_code, MQCC_OK);
  MQMD reply = mqsim::message_descriptor();
  reply.MsgType = MQMT_REPLY;
  std::memcpy(reply.CorrelId, received.md.MsgId, 24);
  ASSERT_EQ(put_with_action(*server, service.open_queue("SERVICE.REPLY", MQOO_OUTPUT), got,
                            MQACTP_REPLY, &reply, "42")
                .comp_code,
            MQCC_OK);
  ASSERT_EQ(client.get(client.open_queue("SERVICE.REPLY"), requester->create_message_handle()).data,
            "42");

  // One trace: request put, its get, the reply's put as a child of that
  // get, and the reply's get.
  const auto s = spans();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].name, "PUT SERVICE.REQUEST");
  EXPECT_EQ(s[1].name, "GET SERVICE.REQUEST");
  EXPECT_EQ(s[2].name, "PUT SERVICE.REPLY");
  EXPECT_EQ(s[3].name, "GET SERVICE.REPLY");
  for (const auto& span : s) EXPECT_EQ(span.trace, s[0].trace) << span.name;
  EXPECT_EQ(s[1].parent, s[0].id);
  EXPECT_EQ(s[2].parent, s[1].id);
  EXPECT_EQ(s[3].parent, s[2].id);
}

// Most servers answer by the descriptor alone: the reply's CorrelId is the
// request's MsgId (MQ's default, MQRO_COPY_MSG_ID_TO_CORREL_ID) or its
// CorrelId (MQRO_PASS_CORREL_ID), put without a message handle. Such a
// reply continues the trace of the get it answers, as that get's child,
// and says why; only an exact match of a recent get's ids counts.
TEST_F(ReplyAndForward, AReplyByItsDescriptorAloneContinuesTheTraceOfTheGetItAnswers) {
  qmgr_.define_queue("OTHER.WORK");
  enum class Correl { kRequestsMsgId, kRequestsCorrelId, kUnrelated };
  const struct {
    const char* name;
    Correl correl;
    bool put1;
    const char* setting;  // the agent's answer; null: it does not know the key
    int gets_between;     // other traced gets of the server before it replies
    bool joined;
    bool backed_out = false;  // the server's first get of the request
    bool datagram = false;    // no request: MQMT_DATAGRAM, and no ReplyToQ
  } cases[] = {
      {"CorrelId the request's MsgId", Correl::kRequestsMsgId, false, nullptr, 0, true},
      // The redelivery's span id is the exit's own, so that the reply can
      // name it.
      {"a redelivered request", Correl::kRequestsMsgId, true, "true", 0, true, true},
      {"by MQPUT1", Correl::kRequestsMsgId, true, "true", 0, true},
      {"CorrelId passed on", Correl::kRequestsCorrelId, true, "true", 0, true},
      {"an unrelated CorrelId", Correl::kUnrelated, true, "true", 0, false},
      {"switched off", Correl::kRequestsMsgId, true, "false", 0, false},
      {"the oldest get still remembered", Correl::kRequestsMsgId, true, "true", 31, true},
      {"a get too long ago", Correl::kRequestsMsgId, true, "true", 32, false},
      {"an answer to a datagram", Correl::kRequestsMsgId, true, "true", 0, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent().reset();
    agent().edit_script([&](recording::Script& script) {
      if (c.setting != nullptr) script.reply_correlation = c.setting;
    });
    auto requester = qmgr_.connect();
    auto server = qmgr_.connect();
    MqApp client(*requester), service(*server);
    MQMD request = mqsim::message_descriptor();
    request.MsgType = c.datagram ? MQMT_DATAGRAM : MQMT_REQUEST;
    std::memcpy(request.CorrelId, "ORDER-0000000000000042", 22);
    if (!c.datagram) mqsim::fill_blank_padded(request.ReplyToQ, "SERVICE.REPLY");
    MQPMO pmo = testsupport::put_options();
    std::string data = "quote?";
    Outcome o;
    requester->MQPUT(client.open_queue("SERVICE.REQUEST", MQOO_OUTPUT), &request, &pmo,
                     static_cast<MQLONG>(data.size()), data.data(), &o.comp_code, &o.reason);
    ASSERT_EQ(o.comp_code, MQCC_OK);
    const MQHOBJ requests = service.open_queue("SERVICE.REQUEST");
    if (c.backed_out) {
      ASSERT_EQ(service.get(requests, MQHM_NONE, 4096, MQGMO_SYNCPOINT).outcome.comp_code, MQCC_OK);
      ASSERT_EQ(service.back_out().comp_code, MQCC_OK);
    }
    const auto received = service.get(requests);
    ASSERT_EQ(received.outcome.comp_code, MQCC_OK);
    if (c.gets_between > 0) {
      const MQHOBJ out = client.open_queue("OTHER.WORK", MQOO_OUTPUT);
      const MQHOBJ in = service.open_queue("OTHER.WORK");
      for (int i = 0; i < c.gets_between; ++i) {
        // Requests too: only messages that may be answered are remembered.
        MQMD work = request;
        std::memset(work.MsgId, 0, sizeof work.MsgId);  // a new one from MQ
        std::memset(work.CorrelId, 0, sizeof work.CorrelId);
        MQPMO work_pmo = testsupport::put_options();
        std::string text = "work";
        requester->MQPUT(out, &work, &work_pmo, static_cast<MQLONG>(text.size()), text.data(),
                         &o.comp_code, &o.reason);
        ASSERT_EQ(o.comp_code, MQCC_OK);
        ASSERT_EQ(service.get(in).outcome.comp_code, MQCC_OK);
      }
    }

    MQMD reply = mqsim::message_descriptor();
    reply.MsgType = MQMT_REPLY;
    if (c.correl == Correl::kRequestsMsgId) std::memcpy(reply.CorrelId, received.md.MsgId, 24);
    if (c.correl == Correl::kRequestsCorrelId) {
      std::memcpy(reply.CorrelId, received.md.CorrelId, 24);
    }
    if (c.correl == Correl::kUnrelated) std::memcpy(reply.CorrelId, "SOMETHING-ELSE-ENTIRELY", 23);
    MQPMO reply_pmo = testsupport::put_options();
    data = "42";
    if (c.put1) {
      MQOD od = testsupport::queue_descriptor("SERVICE.REPLY");
      server->MQPUT1(&od, &reply, &reply_pmo, static_cast<MQLONG>(data.size()), data.data(),
                     &o.comp_code, &o.reason);
    } else {
      server->MQPUT(service.open_queue("SERVICE.REPLY", MQOO_OUTPUT), &reply, &reply_pmo,
                    static_cast<MQLONG>(data.size()), data.data(), &o.comp_code, &o.reason);
    }
    ASSERT_EQ(o.comp_code, MQCC_OK);
    ASSERT_EQ(client.get(client.open_queue("SERVICE.REPLY")).data, "42");

    // Request put, its get, (the other work), the reply's put and its get.
    const auto s = spans();
    const std::size_t request_gets = c.backed_out ? 2 : 1;
    ASSERT_EQ(s.size(), 3u + request_gets + 2u * static_cast<std::size_t>(c.gets_between));
    const Span& request_get = s[request_gets];
    const Span& reply_put = s[s.size() - 2];
    const Span& reply_get = s[s.size() - 1];
    EXPECT_EQ(reply_put.name, "PUT SERVICE.REPLY");
    EXPECT_EQ(reply_get.parent, reply_put.id);
    EXPECT_EQ(reply_get.trace, reply_put.trace);
    const auto tags = nlohmann::json::parse(
        *agent().calls_of("i_alloc_span")[s.size() - 2].request->tags)["ibm-mq"];
    if (c.joined) {
      EXPECT_EQ(reply_put.trace, s[0].trace);
      EXPECT_EQ(reply_put.parent, request_get.id);
      EXPECT_FALSE(request_get.id.empty());
      EXPECT_EQ(tags.value("context_source", "-"), "correlation");
    } else {
      EXPECT_NE(reply_put.trace, s[0].trace);
      EXPECT_EQ(tags.count("context_source"), 0u);
    }
  }
}

TEST_F(ReplyAndForward, AForwardedMessageKeepsItsTrace) {
  const Hops hops = order_put();
  auto& router_connection = hops.router;
  auto& auditor_connection = hops.consumer;
  MqApp router(*router_connection), auditor(*auditor_connection);
  const MQHMSG got = router_connection->create_message_handle();
  ASSERT_EQ(router.get(router.open_queue("SERVICE.REQUEST"), got).outcome.comp_code, MQCC_OK);
  MQMD md = mqsim::message_descriptor();
  ASSERT_EQ(put_with_action(*router_connection, router.open_queue("AUDIT.IN", MQOO_OUTPUT), got,
                            MQACTP_FORWARD, &md, "order")
                .comp_code,
            MQCC_OK);
  ASSERT_EQ(auditor.get(auditor.open_queue("AUDIT.IN"), auditor_connection->create_message_handle())
                .outcome.comp_code,
            MQCC_OK);

  const auto s = spans();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[2].name, "PUT AUDIT.IN");
  for (const auto& span : s) EXPECT_EQ(span.trace, s[0].trace) << span.name;
  EXPECT_EQ(s[2].parent, s[1].id);
  EXPECT_EQ(s[3].parent, s[2].id);
}

// Without an MQMD the exit leaves the put and the get alone: the message,
// its properties and the outcome are as MQ makes them; a forward of this
// kind still carries the traceparent MQ copies on, so the next traced get
// joins the trace.
TEST_F(ReplyAndForward, PutsAndGetsWithoutADescriptorAreUnharmedAndUntraced) {
  const Hops hops = order_put();
  auto& router_connection = hops.router;
  auto& consumer_connection = hops.consumer;
  MqApp router(*router_connection), consumer(*consumer_connection);

  // A get into a handle, without a descriptor.
  const MQHMSG got = router_connection->create_message_handle();
  router_connection->set_property(got, mqsim::string_property("stale", "cleared by the get"));
  MQGMO gmo = testsupport::get_options(got);
  char buffer[32];
  MQLONG length = 0;
  Outcome o;
  router_connection->MQGET(router.open_queue("SERVICE.REQUEST"), nullptr, &gmo, sizeof buffer,
                           buffer, &length, &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK) << o.reason;
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), "order");
  std::map<std::string, std::string> handed;
  for (const auto& p : router_connection->properties(got)) handed[p.name] = p.text();
  EXPECT_EQ(handed.count("stale"), 0u);
  ASSERT_EQ(handed.count("traceparent"), 1u);
  const std::string traceparent = handed["traceparent"];

  // A forward without a descriptor: the handle gives it, and its
  // traceparent goes on as MQ copies it.
  router_connection->set_property(got, mqsim::string_property("hop", "router"));
  ASSERT_EQ(put_with_action(*router_connection, router.open_queue("AUDIT.IN", MQOO_OUTPUT), got,
                            MQACTP_FORWARD, nullptr, "order")
                .comp_code,
            MQCC_OK);
  EXPECT_EQ(router_connection->properties(got).size(), handed.size() + 1);  // left as it was

  const MQHMSG delivered = consumer_connection->create_message_handle();
  const auto received = consumer.get(consumer.open_queue("AUDIT.IN"), delivered);
  ASSERT_EQ(received.outcome.comp_code, MQCC_OK);
  EXPECT_EQ(received.data, "order");
  std::map<std::string, std::string> properties;
  for (const auto& p : consumer_connection->properties(delivered)) properties[p.name] = p.text();
  handed["hop"] = "router";
  EXPECT_EQ(properties, handed);

  EXPECT_THAT(agent().log_texts(), testing::Contains("  GetAfter: MQMD is NULL, exit..."));
  EXPECT_THAT(agent().log_texts(), testing::Contains("  PutBefore: MQMD is NULL, exit..."));
  // Traced: the first put, and the last get, which joins its trace as a
  // child of the context the message still carries.
  const auto s = spans();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].name, "PUT SERVICE.REQUEST");
  EXPECT_EQ(s[1].name, "GET AUDIT.IN");
  EXPECT_EQ(s[1].trace, s[0].trace);
  EXPECT_EQ("00-" + s[1].trace + "-" + s[1].parent + "-01", traceparent);
}

}  // namespace
