// Request and reply as the applications of MQ's early days make them, in
// two processes through the stand-in with the built exit loaded: the
// requester opens a temporary dynamic reply queue from the model queue and
// puts a request naming it, with the default report options (a reply's
// CorrelId is the request's MsgId); the server, a process of its own, gets
// the request and answers with MQPUT1 to the request's ReplyToQ and
// ReplyToQMgr, CorrelId set to the request's MsgId, with no message handle
// or properties of its own; the requester gets the reply by that CorrelId
// from its dynamic queue. Each process records its own spans; the server
// hands its two to the requester's process (ServerSpan) for the checks.
// The reply, which carries no trace context of its own, continues the
// request's trace by its CorrelId: one trace of four spans, or, with that
// switched off, two traces.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "agent_under_test.h"
#include "installed_exit.h"
#include "mq_app.h"
#include "queue_manager.h"
#include "test_paths.h"

namespace {

using testsupport::Outcome;

constexpr const char* kModelQueue = "SYSTEM.DEFAULT.MODEL.QUEUE";
constexpr const char* kServiceQueue = "APP.SERVICE";

// One span the server's process recorded, as plain bytes through a pipe.
struct ServerSpan {
  char name[64] = {};
  char trace_id[64] = {};
  char span_id[64] = {};
  char parent_span_id[64] = {};
};
struct ServerReport {
  int outcome = 1;  // 0: the request came and the reply went
  int span_count = 0;
  ServerSpan spans[4];
};

template <typename T>
T at_version(T structure, MQLONG version) {
  structure.Version = version;
  return structure;
}

void copy_into(char (&field)[64], const std::optional<std::string>& text) {
  std::snprintf(field, sizeof field, "%s", text.value_or("").c_str());
}

// The server process: waits for one request, replies to it, and reports.
[[noreturn]] void serve_one_request(const std::filesystem::path& data,
                                    const testsupport::InstalledExit& installed, bool joined,
                                    int report_fd) {
  ServerReport report;
  try {
    mqsim::QueueManager qmgr("QM1", data);
    qmgr.add_api_exit({"corvane", installed.module_path(), "EntryPoint", ""});
    auto& agent = testsupport::recording_agent_at(installed.agent_path());
    recording::Script script;
    script.reply_correlation = joined ? "true" : "false";
    agent.reset(script);
    auto connection = qmgr.connect();
    MQOD od = at_version(mqsim::queue_descriptor(kServiceQueue), 1);
    MQHOBJ requests = MQHO_UNUSABLE_HOBJ;
    Outcome o;
    connection->MQOPEN(&od, MQOO_INPUT_AS_Q_DEF, &requests, &o.comp_code, &o.reason);
    MQMD request = at_version(mqsim::message_descriptor("        "), 1);
    MQGMO gmo = at_version(testsupport::get_options(), 1);
    gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
    gmo.WaitInterval = 30000;
    char buffer[64];
    MQLONG length = 0;
    connection->MQGET(requests, &request, &gmo, sizeof buffer, buffer, &length, &o.comp_code,
                      &o.reason);
    if (o.reason == MQRC_NONE && request.MsgType == MQMT_REQUEST) {
      // The reply: MQRO_NONE asks for a new MsgId and the request's MsgId
      // as CorrelId.
      MQOD reply_to = at_version(mqsim::queue_descriptor(""), 1);
      std::memcpy(reply_to.ObjectName, request.ReplyToQ, sizeof reply_to.ObjectName);
      std::memcpy(reply_to.ObjectQMgrName, request.ReplyToQMgr, sizeof reply_to.ObjectQMgrName);
      MQMD reply = at_version(mqsim::message_descriptor(), 1);
      reply.MsgType = MQMT_REPLY;
      std::memcpy(reply.CorrelId, request.MsgId, sizeof reply.CorrelId);
      MQPMO pmo = at_version(testsupport::put_options(), 1);
      const std::string answer = "re: " + std::string(buffer, static_cast<std::size_t>(length));
      connection->MQPUT1(&reply_to, &reply, &pmo, static_cast<MQLONG>(answer.size()),
                         const_cast<char*>(answer.data()), &o.comp_code, &o.reason);
      if (o.reason == MQRC_NONE) report.outcome = 0;
    }
    connection->disconnect();
    const auto spans = agent.calls_of("i_alloc_span");
    report.span_count = static_cast<int>(spans.size());
    for (std::size_t i = 0; i < spans.size() && i < std::size(report.spans); ++i) {
      const auto& span = *spans[i].request;
      copy_into(report.spans[i].name, span.name);
      copy_into(report.spans[i].trace_id, span.traceId);
      copy_into(report.spans[i].span_id, span.spanId);
      copy_into(report.spans[i].parent_span_id, span.parentSpanId);
    }
  } catch (...) {
    report.outcome = 2;
  }
  const bool written = write(report_fd, &report, sizeof report) == sizeof report;
  _exit(written ? 0 : 1);
}

void request_and_reply(bool joined) {
  const auto data = testsupport::make_temp_directory("corvane-qm-");
  testsupport::InstalledExit installed(testsupport::kRecordingAgentPath);
  {
    mqsim::QueueManager qmgr("QM1", data);
    qmgr.define_queue(kServiceQueue);
  }
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    close(channel[0]);
    serve_one_request(data, installed, joined, channel[1]);
  }
  close(channel[1]);

  mqsim::QueueManager qmgr("QM1", data);
  qmgr.add_api_exit({"corvane", installed.module_path(), "EntryPoint", ""});
  qmgr.define_model_queue(kModelQueue, MQQDT_TEMPORARY_DYNAMIC);
  auto& agent = testsupport::recording_agent_at(installed.agent_path());
  agent.reset();
  auto requester = qmgr.connect();
  Outcome o;

  // The reply queue, made from the model.
  MQOD model = at_version(mqsim::queue_descriptor(kModelQueue), 1);
  mqsim::fill_blank_padded(model.DynamicQName, "AMQ.*");
  MQHOBJ replies = MQHO_UNUSABLE_HOBJ;
  requester->MQOPEN(&model, MQOO_INPUT_EXCLUSIVE, &replies, &o.comp_code, &o.reason);
  ASSERT_EQ(o.reason, MQRC_NONE);
  const std::string reply_queue = mqsim::field_text(model.ObjectName);

  // The request, naming it; the queue manager fills in ReplyToQMgr.
  MQOD service = at_version(mqsim::queue_descriptor(kServiceQueue), 1);
  MQHOBJ requests = MQHO_UNUSABLE_HOBJ;
  requester->MQOPEN(&service, MQOO_OUTPUT, &requests, &o.comp_code, &o.reason);
  ASSERT_EQ(o.reason, MQRC_NONE);
  MQMD request = at_version(mqsim::message_descriptor(), 1);
  request.MsgType = MQMT_REQUEST;
  request.Report = MQRO_NONE;
  mqsim::fill_blank_padded(request.ReplyToQ, reply_queue);
  MQPMO pmo = at_version(testsupport::put_options(), 1);
  requester->MQPUT(requests, &request, &pmo, 9, const_cast<char*>("price eur"), &o.comp_code,
                   &o.reason);
  ASSERT_EQ(o.reason, MQRC_NONE);

  // The reply, by the CorrelId the request's MsgId became.
  MQMD reply = at_version(mqsim::message_descriptor("        "), 1);
  std::memcpy(reply.CorrelId, request.MsgId, sizeof reply.CorrelId);
  MQGMO gmo = at_version(testsupport::get_options(), 2);
  gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
  gmo.WaitInterval = 30000;
  gmo.MatchOptions = MQMO_MATCH_CORREL_ID;
  char buffer[64];
  MQLONG length = 0;
  requester->MQGET(replies, &reply, &gmo, sizeof buffer, buffer, &length, &o.comp_code, &o.reason);

  ServerReport report;
  const ssize_t read_bytes = read(channel[0], &report, sizeof report);
  close(channel[0]);
  int status = -1;
  waitpid(server, &status, 0);
  ASSERT_EQ(read_bytes, static_cast<ssize_t>(sizeof report));
  EXPECT_EQ(report.outcome, 0) << "the server got no request or could not reply";

  ASSERT_EQ(o.reason, MQRC_NONE);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), "re: price eur");
  EXPECT_EQ(reply.MsgType, MQMT_REPLY);
  EXPECT_EQ(std::memcmp(reply.CorrelId, request.MsgId, sizeof reply.CorrelId), 0);
  EXPECT_NE(std::memcmp(reply.MsgId, request.MsgId, sizeof reply.MsgId), 0);
  EXPECT_EQ(mqsim::field_text(gmo.ResolvedQName), reply_queue);

  // Four spans: the request's put and the reply's get here, the request's
  // get and the reply's MQPUT1 in the server.
  const auto spans = agent.calls_of("i_alloc_span");
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].request->name, std::string("PUT ") + kServiceQueue);
  EXPECT_EQ(spans[1].request->name, "GET " + reply_queue);
  ASSERT_EQ(report.span_count, 2);
  EXPECT_EQ(std::string(report.spans[0].name), std::string("GET ") + kServiceQueue);
  EXPECT_EQ(std::string(report.spans[1].name), "PUT " + reply_queue);  // the MQPUT1
  const ServerSpan& request_get = report.spans[0];
  const ServerSpan& reply_put = report.spans[1];
  const std::string request_trace = spans[0].request->traceId.value_or("");
  EXPECT_EQ(request_get.trace_id, request_trace);
  EXPECT_EQ(spans[1].request->traceId.value_or(""), std::string(reply_put.trace_id));
  EXPECT_EQ(spans[1].request->parentSpanId.value_or(""), std::string(reply_put.span_id));
  if (joined) {
    EXPECT_EQ(reply_put.trace_id, request_trace);
    EXPECT_STREQ(reply_put.parent_span_id, request_get.span_id);
  } else {
    // A trace of its own (the recording agents of the two processes number
    // their new traces alike, so the ids tell nothing here).
    EXPECT_STRNE(reply_put.parent_span_id, request_get.span_id);
  }

  requester->disconnect();
  EXPECT_FALSE(qmgr.queue_exists(reply_queue));
  std::filesystem::remove_all(data);
}

TEST(RequestReplyAcrossProcesses, TheReplyComesToTheRequestersDynamicQueueInTheRequestsTrace) {
  for (const bool joined : {true, false}) {
    SCOPED_TRACE(joined ? "replies joined to their requests" : "switched off");
    request_and_reply(joined);
  }
}

}  // namespace
