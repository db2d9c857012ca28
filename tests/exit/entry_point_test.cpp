#include <dlfcn.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channel.h"
#include "exit/exit_user_area.h"
#include "exit/object_table.h"
#include "exit/trace_levels.h"
#include "exit_fixture.h"
#include "mq/mq_constants.h"
#include "mq/mq_exits.h"
#include "mq_app.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testsupport::ExitFixture;

const std::string kSeparator(74, '-');

std::vector<std::string> tokens_of(char** list) {
  std::vector<std::string> tokens;
  for (int i = 0; list != nullptr && list[i] != nullptr; ++i) tokens.emplace_back(list[i]);
  return tokens;
}

class EntryPoint : public ExitFixture {};

TEST_F(EntryPoint, RegistersItsTwentyFunctionsInOrderWithTheExitOptionsOnlyOnTheFirst) {
  agent();
  auto connection = qmgr_.connect();
  ASSERT_TRUE(connection->connected());
  EXPECT_EQ(connection->exit().parms().ExitResponse, MQXCC_OK);

  struct Row {
    MQLONG reason, function;
    const char* name;
  } const rows[] = {
      {MQXR_CONNECTION, MQXF_INIT, "Initialize"},
      {MQXR_BEFORE, MQXF_CALLBACK, "CallbackBefore"},
      {MQXR_AFTER, MQXF_CALLBACK, "CallbackAfter"},
      {MQXR_BEFORE, MQXF_CB, "CbBefore"},
      {MQXR_AFTER, MQXF_CB, "CbAfter"},
      {MQXR_BEFORE, MQXF_OPEN, "OpenBefore"},
      {MQXR_AFTER, MQXF_OPEN, "OpenAfter"},
      {MQXR_BEFORE, MQXF_CLOSE, "CloseBefore"},
      {MQXR_AFTER, MQXF_CLOSE, "CloseAfter"},
      {MQXR_BEFORE, MQXF_PUT, "PutBefore"},
      {MQXR_AFTER, MQXF_PUT, "PutAfter"},
      {MQXR_BEFORE, MQXF_PUT1, "Put1Before"},
      {MQXR_AFTER, MQXF_PUT1, "Put1After"},
      {MQXR_BEFORE, MQXF_GET, "GetBefore"},
      {MQXR_AFTER, MQXF_GET, "GetAfter"},
      {MQXR_BEFORE, MQXF_SUB, "SubBefore"},
      {MQXR_AFTER, MQXF_SUB, "SubAfter"},
      {MQXR_BEFORE, MQXF_SUBRQ, "SubrqBefore"},
      {MQXR_AFTER, MQXF_SUBRQ, "SubrqAfter"},
      {MQXR_CONNECTION, MQXF_TERM, "Terminate"},
  };
  void* module = dlopen(installed_.module_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  const auto& registrations = connection->exit().registrations();
  ASSERT_EQ(registrations.size(), std::size(rows));
  for (std::size_t i = 0; i < registrations.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(registrations[i].reason, rows[i].reason);
    EXPECT_EQ(registrations[i].function, rows[i].function);
    EXPECT_EQ(reinterpret_cast<void*>(registrations[i].entry), dlsym(module, rows[i].name));
    EXPECT_EQ(registrations[i].options.has_value(), i == 0);
  }
  dlclose(module);

  const MQXEPO& options = *registrations[0].options;
  EXPECT_EQ(std::string(options.StrucId, 4), "XEPO");
  EXPECT_EQ(options.Version, 1);
  EXPECT_EQ(options.Options, 0);
  EXPECT_EQ(registrations[0].exit_properties, "dunrik");
  EXPECT_EQ(options.ExitProperties.VSOffset, 0);
  EXPECT_EQ(options.ExitProperties.VSBufSize, 0);
  EXPECT_EQ(options.ExitProperties.VSLength, 6);
  EXPECT_EQ(options.ExitProperties.VSCCSID, MQCCSI_APPL);
}

TEST_F(EntryPoint, ReadsTheConfigurationFromTheAgentInItsOrder) {
  agent().edit_script([](recording::Script& s) {
    s.span_format = 2;
    s.log_level = 1;
    s.monitor_level = 6;
    s.pubsub_support = 0;
    s.host_name = "mqhost.example";
    s.headers = " app , ,order.id ";
    s.dest_off = "^OFF\\.";
    s.dest_quiet = "";
    s.dest_normal = std::nullopt;
    s.dest_debug = "(BROKEN";
  });
  auto connection = qmgr_.connect();

  EXPECT_THAT(agent().call_sequence(),
              ElementsAre("i_init", "i_start_agent", "i_span_format", "i_log_level",
                          "i_monitor_level", "i_ibmmq_pubsub_support", "i_read_cfg",
                          "i_ibmmq_rfh2_heasders_to_expose", "i_ibmmq_dest_monitor_level_off",
                          "i_ibmmq_dest_monitor_level_quiet", "i_ibmmq_dest_monitor_level_normal",
                          "i_ibmmq_dest_monitor_level_debug", "i_read_cfg", "i_read_cfg"));
  EXPECT_THAT(agent().calls_of("i_read_cfg")[0].numbers, ElementsAre(1, 256));
  EXPECT_THAT(agent().calls_of("i_read_cfg")[1].numbers, ElementsAre(2, 512));
  EXPECT_THAT(agent().calls_of("i_read_cfg")[2].numbers, ElementsAre(3, 8));

  ExitUserArea* area = user_area(*connection);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->agent, agent().calls_of("i_span_format")[0].agent);
  EXPECT_EQ(area->spanFormat, 2);
  EXPECT_EQ(area->logLevel, 1);
  EXPECT_EQ(area->monitorLevel, 6);
  EXPECT_EQ(area->destTracingLevel, 6);
  EXPECT_EQ(area->msgTraced, 1);
  EXPECT_EQ(area->pubsubSupport, 0);
  EXPECT_EQ(area->objectType, MQOT_Q);
  EXPECT_STREQ(area->qmgrHost, "mqhost.example");
  EXPECT_THAT(tokens_of(area->headersToExpose), ElementsAre("app", "order.id"));
  EXPECT_EQ(area->correlationEnabled, 1);
  ASSERT_NE(area->objectTable, nullptr);
  EXPECT_EQ(area->objectTable->bucketCount, 16);
  EXPECT_EQ(area->cacheEmpty, 1);
  EXPECT_STREQ(area->operationName, "");
  EXPECT_STREQ(area->destRegexOffDefault, kBuiltInOffPattern);
  EXPECT_STREQ(area->destRegexOff, "^OFF\\.");
  EXPECT_STREQ(area->destRegexQuiet, "");
  EXPECT_EQ(area->destRegexNormal, nullptr);
  EXPECT_STREQ(area->destRegexDebug, "(BROKEN");
  EXPECT_THAT(area->destRegexUsable, ElementsAre(1, 1, 0, 0, 0));
  EXPECT_EQ(getMsgDestTraceLevel(area, "OFF.Q"), 11);
  EXPECT_EQ(getMsgDestTraceLevel(area, "APP.Q"), 6);
}

TEST_F(EntryPoint, SplitsAndCleansTheHeaderNames) {
  struct Case {
    recording::Text headers;
    bool listed;
    std::vector<std::string> names;
  } const cases[] = {
      {std::nullopt, false, {}},
      {std::string(""), false, {}},
      {std::string(" a , ,b "), true, {"a", "b"}},
      {std::string("only"), true, {"only"}},
      {std::string(" , "), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.value_or("(null)"));
    agent().edit_script([&](recording::Script& s) { s.headers = c.headers; });
    auto connection = qmgr_.connect();
    ExitUserArea* area = user_area(*connection);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->headersToExpose != nullptr, c.listed);
    EXPECT_EQ(tokens_of(area->headersToExpose), c.names);
  }
}

TEST_F(EntryPoint, AHostNameTheAgentLeavesUnwrittenReadsAsEmpty) {
  agent().edit_script([](recording::Script& s) { s.host_name = std::nullopt; });
  auto connection = qmgr_.connect();
  EXPECT_STREQ(user_area(*connection)->qmgrHost, "");
}

TEST_F(EntryPoint, SkipsCommandServerMqscAndChannelAgentConnections) {
  const auto trace_dir = testsupport::make_temp_directory("corvane-env-") / "traces";
  setenv("MERIDOX_IBMMQ_TRACE_DIR", trace_dir.c_str(), 1);
  struct Case {
    MQLONG environment, channel_type;
    const char* text;
  } const cases[] = {
      {MQXE_COMMAND_SERVER, 0, "DUNRIK:Command server or mqsc."},
      {MQXE_MQSC, 0, "DUNRIK:Command server or mqsc."},
      {MQXE_MCA, 0, "DUNRIK:Message channel agent."},
      {MQXE_MCA, MQCHT_SENDER, "DUNRIK:Message channel agent."},
      {MQXE_MCA, MQCHT_RECEIVER, "DUNRIK:Message channel agent."},
  };
  for (const auto& [environment, channel_type, text] : cases) {
    SCOPED_TRACE(testing::Message() << environment << "/" << channel_type);
    mqsim::ApplicationIdentity identity;
    identity.environment = environment;
    identity.channel_type = channel_type;
    identity.channel_name = channel_type != 0 ? "QM1.TO.QM2" : "";
    auto connection = qmgr_.connect(identity);
    EXPECT_TRUE(connection->connected());
    EXPECT_EQ(connection->exit().parms().ExitResponse, MQXCC_OK);
    EXPECT_EQ(problem_text(*connection), text);
    EXPECT_TRUE(connection->exit().registrations().empty());
    EXPECT_EQ(user_area(*connection), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(trace_dir));
  EXPECT_TRUE(agent().calls().empty());
}

// MQ does not say which environment a server-connection agent's first
// calls show, made before it knows its client: its channel's type says
// that it serves clients either way.
TEST_F(EntryPoint, AServerConnectionAgentIsTracedWhicheverEnvironmentItsFirstCallsShow) {
  qmgr_.define_queue("APP.Q");
  for (const MQLONG first : {MQXE_MCA_SVRCONN, MQXE_MCA}) {
    SCOPED_TRACE(first);
    agent().reset();
    mqsim::ApplicationIdentity client = mqsim::served_client("orders-client");
    client.agent_calls_first = true;
    client.agent_environment = first;
    auto connection = qmgr_.connect(client);
    EXPECT_EQ(connection->exit().context().Environment, first);
    EXPECT_EQ(connection->exit().registrations().size(), 20u);
    connection->serve_client();
    EXPECT_EQ(connection->exit().context().Environment, MQXE_MCA_SVRCONN);
    testsupport::MqApp app(*connection);
    ASSERT_EQ(app.put(app.open_queue("APP.Q"), "order").comp_code, MQCC_OK);
    EXPECT_EQ(agent().count("i_alloc_span"), 1u);
  }
}

TEST_F(EntryPoint, RefusesAConfigurationHandleThatIsNotAnEntryPointTable) {
  void* module = dlopen(installed_.module_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto* entry = reinterpret_cast<MQ_INIT_EXIT*>(dlsym(module, "EntryPoint"));
  ASSERT_NE(entry, nullptr);

  MQIEP wrong{};
  std::memcpy(wrong.StrucId, "XYZ ", 4);
  for (MQIEP* hconfig : {&wrong, static_cast<MQIEP*>(nullptr)}) {
    MQAXP parms{};
    std::memcpy(parms.StrucId, "AXP ", 4);
    parms.Version = 2;
    parms.Hconfig = hconfig;
    MQAXC context{};
    context.Version = 2;
    MQLONG comp_code = MQCC_OK, reason = MQRC_NONE;
    entry(&parms, &context, &comp_code, &reason);
    EXPECT_EQ(parms.ExitResponse, MQXCC_FAILED);
    EXPECT_STREQ(
        reinterpret_cast<const char*>(parms.ExitPDArea),
        hconfig != nullptr ? "DUNRIK:Hconfig->StrucId=XYZ ." : "DUNRIK:Hconfig->StrucId=(null).");
    EXPECT_EQ(corvane::user_area_of(&parms), nullptr);
  }
  dlclose(module);
  EXPECT_TRUE(agent().calls().empty());
}

TEST_F(EntryPoint, StartsTheAgentOnceWithTheTrimmedQueueManagerName) {
  agent();
  auto first = qmgr_.connect();
  auto second = qmgr_.connect();
  EXPECT_EQ(second->exit().registrations().size(), 20u);

  const auto inits = agent().calls_of("i_init");
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].texts[0], "QM1");
  const auto starts = agent().calls_of("i_start_agent");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_THAT(starts[0].texts,
              ElementsAre("IBM-MQ", "QM1", "3.1.11-202408211048-fa268c2(pinewell)"));
  EXPECT_THAT(starts[0].numbers, ElementsAre(0, 0));  // flags 0, no error stream
  // The first connection's name field is cut at its first blank in place.
  EXPECT_EQ(first->exit().parms().QMgrName[3], '\0');
  EXPECT_EQ(second->exit().parms().QMgrName[3], ' ');

  std::vector<recording::LogLine> start_lines;
  for (const auto& line : agent().log()) {
    if (line.text == "Trace library loaded." ||
        line.text.rfind("IBMMQ Tracing user exit version", 0) == 0) {
      start_lines.push_back(line);
    }
  }
  ASSERT_EQ(start_lines.size(), 2u);
  EXPECT_EQ(start_lines[0].text, "Trace library loaded.");
  EXPECT_EQ(start_lines[0].level, 0);
  EXPECT_EQ(start_lines[1].text, "IBMMQ Tracing user exit version 3.1.11-202408211048-fa268c2.");
  EXPECT_EQ(start_lines[1].level, 1);
  EXPECT_EQ(agent().count("i_span_format"), 2u);  // the configuration is read per connection
}

class EntryPointFullName : public ExitFixture {
 protected:
  EntryPointFullName() : ExitFixture(testsupport::kRecordingAgentPath, std::string(48, 'Q')) {}
};

TEST_F(EntryPointFullName, TakesANameThatFillsTheWholeFieldWhole) {
  agent();
  auto connection = qmgr_.connect();
  EXPECT_EQ(agent().calls_of("i_init")[0].texts[0], std::string(48, 'Q'));
}

TEST_F(EntryPoint, WritesTheDebugBannerOnlyAtDebugLogLevel) {
  agent().edit_script([](recording::Script& s) {
    s.log_level = 0;
    s.headers = " a , b";
    s.pubsub_support = 1;
    s.dest_off = "^OFF";
    s.dest_quiet = std::nullopt;
    s.dest_normal = "(";
    s.dest_debug = "DBG";
  });
  auto debug_connection = qmgr_.connect();
  const auto texts = agent().log_texts();
  ASSERT_GT(texts.size(), 13u);
  EXPECT_THAT(std::vector<std::string>(texts.begin(), texts.begin() + 12),
              ElementsAre("Trace library loaded.",
                          "IBMMQ Tracing user exit version 3.1.11-202408211048-fa268c2.",
                          testing::StartsWith("Failed to compile regular expression ( with "
                                              "error "),
                          "IBMMQ tracing configuration: ibmmq_rfh2_heasders_to_expose = a,b.",
                          "IBMMQ tracing configuration: ibmmq_pubsub_support = 1.",
                          "IBMMQ tracing configuration: ibmmq_dest_monitor_level_off = ^OFF.",
                          "IBMMQ tracing configuration: ibmmq_dest_monitor_level_quiet = (null).",
                          "IBMMQ tracing configuration: ibmmq_dest_monitor_level_normal = (.",
                          "IBMMQ tracing configuration: ibmmq_dest_monitor_level_debug = DBG.",
                          "Regex compiled: off_default = 1; off = 1; quiet = 0; normal = 0; "
                          "debug = 1.",
                          "MQAPI Trace", " START"));
  // Then the dumps of the connection's MQAXP and MQAXC, and the separator.
  const std::vector<std::string> dumps(texts.begin() + 12, texts.end() - 1);
  EXPECT_EQ(dumps.front(), "  PARMS");
  EXPECT_THAT(dumps, testing::Contains("   ExitReason:             MQXR_CONNECTION"));
  EXPECT_THAT(dumps, testing::Contains("   Function:               MQXF_INIT"));
  EXPECT_THAT(dumps, testing::Contains("   QMgrName:               QM1"));
  EXPECT_THAT(dumps, testing::Contains("  CONTEXT"));
  EXPECT_THAT(dumps,
              testing::Contains("   ApplName:               mqsim-app" + std::string(19, ' ')));
  EXPECT_EQ(dumps.back(), "   ChannelName:            " + std::string(20, ' '));
  EXPECT_EQ(texts.back(), kSeparator);
  for (const auto& line : agent().log()) {
    if (line.text.rfind("IBMMQ Tracing user exit version", 0) != 0 &&
        line.text.rfind("Failed to compile", 0) != 0) {
      EXPECT_EQ(line.level, 0) << line.text;
    }
  }

  agent().reset();  // log level 1 by default
  auto quiet_connection = qmgr_.connect();
  EXPECT_TRUE(agent().log().empty());
}

TEST_F(EntryPoint, AFailedRegistrationFailsTheConnectionAndKeepsTheEarlierOnes) {
  agent();
  qmgr_.fail_registration(3, MQRC_FUNCTION_ERROR);
  auto connection = qmgr_.connect();
  EXPECT_FALSE(connection->connected());
  EXPECT_EQ(connection->comp_code(), MQCC_FAILED);
  EXPECT_EQ(connection->reason(), MQRC_API_EXIT_ERROR);  // as IBM documents MQ_INIT_EXIT
  EXPECT_EQ(connection->exit().parms().ExitResponse, MQXCC_FAILED);
  EXPECT_EQ(problem_text(*connection), "DUNRIK:Failed to register CallbackAfter.");
  const auto& registrations = connection->exit().registrations();
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(registrations[0].function, MQXF_INIT);
  EXPECT_EQ(registrations[1].function, MQXF_CALLBACK);
  EXPECT_EQ(connection->exit().mqxep_calls(), 3);
  // Terminate was never registered, so the record is released at once.
  EXPECT_EQ(user_area(*connection), nullptr);
}

TEST_F(EntryPoint, InAnMqClientTheConnectionGoesOnUntracedAndSaysWhyOnce) {
  agent();
  qmgr_.set_exit_host(mqsim::ExitHost::kClient);
  for (int i = 0; i < 2; ++i) {
    auto connection = qmgr_.connect();
    EXPECT_TRUE(connection->connected());
    EXPECT_EQ(connection->comp_code(), MQCC_OK);
    EXPECT_EQ(connection->reason(), MQRC_NONE);
    EXPECT_EQ(connection->exit().parms().ExitResponse, MQXCC_OK);
    EXPECT_EQ(problem_text(*connection), "");
    EXPECT_EQ(connection->exit().mqxep_calls(), 1);
    EXPECT_TRUE(connection->exit().registrations().empty());
    EXPECT_EQ(user_area(*connection), nullptr);
  }
  const auto texts = agent().log_texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& text) {
                            return text.find("does not support exit properties") !=
                                   std::string::npos;
                          }),
            1);
}

TEST_F(EntryPoint, AnyOtherRefusalOfTheFirstRegistrationStillFailsTheConnection) {
  agent();
  qmgr_.fail_registration(1, MQRC_XEPO_ERROR);
  auto connection = qmgr_.connect();
  EXPECT_FALSE(connection->connected());
  EXPECT_EQ(connection->exit().parms().ExitResponse, MQXCC_FAILED);
  EXPECT_EQ(problem_text(*connection), "DUNRIK:Failed to register Initialize.");
  EXPECT_EQ(user_area(*connection), nullptr);
}

TEST_F(EntryPoint, TerminateFlushesTheAgentAndWritesTheEndBannerAtDebugLevel) {
  agent().edit_script([](recording::Script& s) {
    s.log_level = 0;
    s.flush_result = 7;
  });
  auto connection = qmgr_.connect();
  agent().edit_script([](recording::Script&) {});
  const std::size_t lines_before = agent().log().size();
  connection->disconnect();

  EXPECT_EQ(agent().count("i_flush"), 1u);
  const auto all = agent().log_texts();
  const std::vector<std::string> texts(all.begin() + static_cast<long>(lines_before), all.end());
  ASSERT_GT(texts.size(), 6u);
  EXPECT_EQ(texts[0], "MQAPI Trace");
  EXPECT_EQ(texts[1], " END");
  EXPECT_EQ(texts[2], "  PARMS");
  EXPECT_THAT(texts, testing::Contains("   Function:               MQXF_TERM"));
  EXPECT_THAT(texts, testing::Contains("  CONTEXT"));
  EXPECT_EQ(texts[texts.size() - 2], "i_flush : rc = 7.");
  EXPECT_EQ(texts.back(), kSeparator);
  EXPECT_EQ(agent().count("i_stop_agent"), 0u);
  EXPECT_EQ(agent().count("i_deinit"), 0u);
}

TEST_F(EntryPoint, TerminateWritesNothingOutsideDebugLevel) {
  agent();
  auto connection = qmgr_.connect();
  connection->disconnect();
  EXPECT_EQ(agent().count("i_flush"), 1u);
  EXPECT_THAT(agent().log_texts(),
              ElementsAre("Trace library loaded.",
                          "IBMMQ Tracing user exit version 3.1.11-202408211048-fa268c2."));
}

TEST_F(EntryPoint, CreatesTheTraceDirectorySharedLikeTmp) {
  const auto base = testsupport::make_temp_directory("corvane-dir-");
  const auto created = base / "traces";
  const auto existing = base / "existing";
  std::filesystem::create_directory(existing);
  chmod(existing.c_str(), 0755);
  const mode_t old_umask = umask(022);

  for (const auto& dir : {created, existing}) {
    setenv("MERIDOX_IBMMQ_TRACE_DIR", dir.c_str(), 1);
    auto connection = qmgr_.connect();
  }
  umask(old_umask);

  struct stat info {};
  ASSERT_EQ(stat(created.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 01777u);
  ASSERT_EQ(stat(existing.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  std::filesystem::remove_all(base);
}

// --- Without a usable agent the connection runs untraced ---------------------

class EntryPointWithoutAgent : public ExitFixture {
 protected:
  EntryPointWithoutAgent() : ExitFixture("") {}
};

TEST_F(EntryPointWithoutAgent, LeavesTheConnectionUntracedAndTriesAgainNextTime) {
  testing::internal::CaptureStdout();
  auto untraced = qmgr_.connect();
  auto also_untraced = qmgr_.connect();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "no tracing agent library found (searched " + installed_.agent_path() +
                ", /var/mqm/exits64/halyard.so, /var/mqm/exits/halyard.so, " +
                CORVANE_AGENT_INSTALL_PATH + "); connections run untraced\n");
  EXPECT_TRUE(untraced->connected());
  EXPECT_EQ(untraced->exit().parms().ExitResponse, MQXCC_OK);
  EXPECT_TRUE(untraced->exit().registrations().empty());
  EXPECT_EQ(user_area(*untraced), nullptr);  // released again

  installed_.install_agent(testsupport::kRecordingAgentPath);
  agent();
  auto traced = qmgr_.connect();
  EXPECT_EQ(traced->exit().registrations().size(), 20u);
  EXPECT_EQ(agent().count("i_init"), 1u);
}

// A library cut short (a copy still in progress, a full disk) cannot be
// loaded: said once for the process, tried again at every connection, so
// that the mended library is taken without a restart.
TEST_F(EntryPointWithoutAgent, ALibraryThatCannotBeLoadedIsReportedOnceAndTakenWhenMended) {
  {
    std::ifstream whole(testsupport::kRecordingAgentPath, std::ios::binary);
    std::string head(4096, '\0');
    whole.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(installed_.agent_path(), std::ios::binary | std::ios::trunc) << head;
  }
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) {
    auto untraced = qmgr_.connect();
    EXPECT_TRUE(untraced->connected());
    EXPECT_TRUE(untraced->exit().registrations().empty());
  }
  const std::string said = testing::internal::GetCapturedStdout();
  const std::string line = "failed to load tracing agent library!\n";
  ASSERT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;  // the line and the loader's

  installed_.install_agent(testsupport::kRecordingAgentPath);
  agent();
  auto traced = qmgr_.connect();
  EXPECT_EQ(traced->exit().registrations().size(), 20u);
}

class EntryPointWithAgentThatFailsToStart : public ExitFixture {
 protected:
  EntryPointWithAgentThatFailsToStart() : ExitFixture(testsupport::kAgentThatFailsToStartPath) {}
};

TEST_F(EntryPointWithAgentThatFailsToStart, ReleasesTheRecordAndStartsAgainAtTheNextConnection) {
  agent();
  auto first = qmgr_.connect();
  EXPECT_TRUE(first->exit().registrations().empty());
  EXPECT_EQ(user_area(*first), nullptr);

  testing::internal::CaptureStdout();
  auto second = qmgr_.connect();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Load Tracing Agent in shared mode (loaded)\n");
  EXPECT_TRUE(second->exit().registrations().empty());
  EXPECT_EQ(agent().count("i_init"), 2u);
  EXPECT_EQ(agent().count("i_start_agent"), 2u);
  EXPECT_EQ(agent().count("i_span_format"), 0u);
  EXPECT_TRUE(agent().log().empty());
}

class EntryPointWithIncompatibleAgent : public ExitFixture {
 protected:
  EntryPointWithIncompatibleAgent() : ExitFixture(testsupport::kAgentWithoutRenderJsPath) {}
};

TEST_F(EntryPointWithIncompatibleAgent, ReportsItOnceAndKeepsTheProcessRunningUntraced) {
  testing::internal::CaptureStdout();
  auto first = qmgr_.connect();
  auto second = qmgr_.connect();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "no symbol, incompatible tracing agent!\ni_eum_render_js\n");
  for (auto* connection : {first.get(), second.get()}) {
    EXPECT_TRUE(connection->connected());
    EXPECT_TRUE(connection->exit().registrations().empty());
    EXPECT_EQ(user_area(*connection), nullptr);
  }
  // The library was opened once and unloaded again.
  EXPECT_EQ(dlopen(installed_.agent_path().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
