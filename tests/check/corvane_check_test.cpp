// corvane-check run as an administrator runs it, in a process of its own,
// with a generated configuration, qm.ini and receivers. The built command
// by default; CORVANE_CHECK_BINARY names an installed one instead (the
// test command runs the one its package installs).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "grpc_receiver.h"
#include "installed_exit.h"
#include "otlp_receiver.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string check_binary() {
  const char* installed = std::getenv("CORVANE_CHECK_BINARY");
  return installed != nullptr && installed[0] != '\0' ? installed : testsupport::kCorvaneCheckPath;
}

// The exit module installed beside the command (../lib).
std::string module_beside_check() {
  return (fs::path(check_binary()).parent_path().parent_path() / "lib" / "corvane.so").string();
}

std::string replaced(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), value);
      at += value.size();
    }
  }
  return text;
}

struct CheckRun {
  int status = -1;
  std::string said;  // standard output and standard error
};

class CorvaneCheck : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_directory("corvane-check-");
    fs::create_directory(dir_ / "traces");
    fs::create_directory_symlink(dir_ / "traces", dir_ / "linked");
    placeholders_ = {{"{dir}", dir_.string()}, {"{module}", module_beside_check()}};
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << replaced(text, placeholders_);
    return path.string();
  }

  // The check with halyard.yaml holding config, in the test's trace
  // directory unless env names another.
  CheckRun run(const std::string& config, std::map<std::string, std::string> env,
               const std::vector<std::string>& args) {
    std::map<std::string, std::string> variables = {
        {"HALYARD_CONFIG", write("halyard.yaml", config)},
        {"MERIDOX_IBMMQ_TRACE_DIR", (dir_ / "traces").string()}};
    for (auto& [name, value] : env) variables[name] = replaced(value, placeholders_);
    std::vector<std::string> argv = {check_binary()};
    for (const std::string& arg : args) argv.push_back(replaced(arg, placeholders_));
    CheckRun result;
    const fs::path out = dir_ / "out", err = dir_ / "err";
    result.status = testsupport::run_child(argv, variables, err.string(), out.string());
    for (const fs::path& file : {out, err}) {
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) result.said += line + "\n";
    }
    return result;
  }

  fs::path dir_;
  std::map<std::string, std::string> placeholders_;
};

// Each line the check should say (a regular expression one of its lines
// matches), and texts it must never say.
void expect_said(const CheckRun& run, int status, const std::vector<std::string>& said,
                 const std::vector<std::string>& never_said = {}) {
  EXPECT_EQ(run.status, status) << run.said;
  for (const std::string& expected : said) {
    const std::regex pattern(expected);
    std::istringstream lines(run.said);
    bool found = false;
    for (std::string line; !found && std::getline(lines, line);) {
      found = std::regex_search(line, pattern);
    }
    EXPECT_TRUE(found) << "no line matches " << expected << " in:\n" << run.said;
  }
  for (const std::string& secret : never_said) {
    EXPECT_EQ(run.said.find(secret), std::string::npos) << secret << " said in:\n" << run.said;
  }
}

struct CheckCase {
  const char* name;
  std::string config;  // halyard.yaml; {dir} and {module} are replaced
  std::map<std::string, std::string> env;
  std::vector<std::string> args;
  std::string qm_ini;  // none when empty: written to {dir}/qm.ini
  int status;
  std::vector<std::string> said;
  std::vector<std::string> never_said = {};
};

const std::string kStanza =
    "ApiExitLocal:\n   Name=corvane\n   Sequence=100\n   Function=EntryPoint\n"
    "   Module={module}\n";

const CheckCase kCases[] = {
    {"a good configuration works",
     "exit:\n  destinations:\n    off: \"^PAYROLL\\\\.\"\n",
     {},
     {},
     "",
     0,
     {R"(^configuration problems$)", R"(^  none$)", R"(^  spans go to: the OTLP file )",
      R"(traces \(owner \d+, mode 0\d+\): halyard may keep its files there)",
      R"(^result: everything would work$)"}},
    {"a pattern that does not compile is named with its key",
     "exit:\n  destinations:\n    off: \"^(PAYROLL\"\n",
     {},
     {},
     "",
     1,
     {R"(^  problem: configuration file .*halyard\.yaml, line 3: exit\.destinations\.off: )"
      R"('\^\(PAYROLL' is not a POSIX extended regular expression)",
      R"(nothing is traced until it is mended)", R"(^result: 1 problem\(s\) found$)"}},
    {"a variable overrides the file and says so",
     "export:\n  timeout_ms: 2000\n  max_attempts: 3\n",
     {{"OTEL_EXPORTER_OTLP_TIMEOUT", "3000"}, {"OTEL_EXPORTER_OTLP_TIMEUOT", "1"}},
     {},
     "",
     0,
     {R"(^  export\.timeout_ms +3000  \[variable OTEL_EXPORTER_OTLP_TIMEOUT\]$)",
      R"(^  export\.max_attempts +3  \[file .*halyard\.yaml:3\]$)",
      R"(^  export\.max_queue_size +2048  \[default\]$)",
      R"(variable OTEL_EXPORTER_OTLP_TIMEUOT is set but halyard does not read it)"}},
    {"each destination's level comes with the pattern that decided it",
     "exit:\n  default_trace_level: normal\n  destinations:\n"
     "    off: \"^PAYROLL\\\\.\"\n    quiet: \"^LOG\\\\.\"\n    debug: [\"^APP\\\\.\"]\n",
     {},
     {"PAYROLL.IN", "LOG.AUDIT", "APP.ORDERS", "ORDERS", "SYSTEM.BROKER.CONTROL.QUEUE"},
     "",
     0,
     {R"(^  PAYROLL\.IN: off, decided by exit\.destinations\.off '\^PAYROLL\\\.' \[file .*:4\]$)",
      R"(^  LOG\.AUDIT: quiet, decided by exit\.destinations\.quiet '\^LOG\\\.')",
      R"(^  APP\.ORDERS: debug, decided by exit\.destinations\.debug '\(\^APP\\\.\)')",
      R"(^  ORDERS: normal, decided by exit\.default_trace_level \[file .*:2\], as no pattern)",
      R"(^  SYSTEM\.BROKER\.CONTROL\.QUEUE: off, decided by the exit's built-in off pattern)"}},
    {"a stanza that loads the exit works",
     "",
     {},
     {"--qm-ini", "{dir}/qm.ini"},
     kStanza,
     0,
     {R"(qm\.ini:1 ApiExitLocal: Name=corvane Function=EntryPoint Sequence=100 Module=)",
      R"(^  module .*corvane\.so: loads, with its entry point EntryPoint$)",
      R"(^  agent .*halyard\.so: the exit would load it)"}},
    {"a stanza with another function is named",
     "",
     {},
     {"--qm-ini", "{dir}/qm.ini"},
     "ApiExitLocal:\n   Name=corvane\n   Sequence=100\n   Function=MQStart\n"
     "   Module={module}\n",
     1,
     {R"(^  problem: .*qm\.ini:1 ApiExitLocal: Function=MQStart, but corvane's entry point is )"
      R"(EntryPoint)"}},
    {"an ini without corvane's stanza is a problem",
     "",
     {},
     {"--qm-ini", "{dir}/qm.ini"},
     "ApiExitLocal:\n   Name=audit\n   Sequence=10\n   Function=Audit\n   Module=audit.so\n",
     1,
     {R"(another exit, Name=audit Sequence=10)",
      R"(^  problem: no ApiExitLocal, ApiExitCommon or ApiExitTemplate stanza loads corvane)"}},
    {"a trace directory that is a link is refused",
     "",
     {{"MERIDOX_IBMMQ_TRACE_DIR", "{dir}/linked"}},
     {},
     "",
     1,
     {R"(^  problem: the directory .*linked is a symbolic link: halyard would refuse it)"}},
    {"a trace directory whose parent is missing is a problem",
     "",
     {{"MERIDOX_IBMMQ_TRACE_DIR", "{dir}/absent/traces"}},
     {},
     "",
     1,
     {R"(^  problem: .*absent/traces does not exist, nor its parent .*: the exit creates only)"}},
    {"an unknown option cannot run",
     "",
     {},
     {"--frobnicate"},
     "",
     2,
     {R"(corvane-check: unknown option --frobnicate)"}},
    {"an ini that cannot be read cannot run",
     "",
     {},
     {"--qm-ini", "{dir}/absent.ini"},
     "",
     2,
     {R"(corvane-check: cannot read .*absent\.ini)"}},
};

TEST_F(CorvaneCheck, SaysWhatWouldHappenAndFailsOnEachProblem) {
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!c.qm_ini.empty()) write("qm.ini", c.qm_ini);
    expect_said(run(c.config, c.env, c.args), c.status, c.said, c.never_said);
  }
}

// One request to the configured endpoint, through halyard's transport,
// with the configured headers, whose values are never shown.
struct EndpointCase {
  const char* name;
  std::string protocol;
  std::vector<testsupport::ScriptedAnswer> answers;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> said;
  std::string body_holds;  // empty: the request is empty
};

const EndpointCase kEndpointCases[] = {
    {"an empty request taken",
     "http/protobuf",
     {},
     {},
     0,
     {R"(^  sending an empty export request to http://127\.0\.0\.1:\d+/v1/traces )"
      R"(\(otlp_http_span_exporter, headers api-key=\(set\)\)$)",
      R"(^  answer: HTTP 200$)", R"(^  the endpoint took it$)"},
     ""},
    {"a partial success is shown and is a problem",
     "http/json",
     {{200, "", false,
       R"({"partialSuccess":{"rejectedSpans":"2","errorMessage":"two spans too old"}})",
       "application/json"}},
     {},
     1,
     {R"(^  partial success: 2 rejected: two spans too old$)",
      R"(^  problem: the endpoint rejected 2 span\(s\)$)"},
     ""},
    {"a refusal is the collector's answer",
     "http/protobuf",
     {{401, "", false, "unknown api key", "text/plain"}},
     {},
     1,
     {R"(^  answer: HTTP 401$)", R"(^  problem: the endpoint did not take the request: .*401)"},
     ""},
    {"a test span on request",
     "http/json",
     {},
     {"--test-span"},
     0,
     {R"(^  sending one test span \("corvane-check test span"\) to )", R"(^  answer: HTTP 200$)"},
     "corvane-check test span"},
};

TEST_F(CorvaneCheck, SendsOneRequestAndShowsTheAnswer) {
  for (const EndpointCase& c : kEndpointCases) {
    SCOPED_TRACE(c.name);
    testsupport::OtlpReceiver receiver;
    receiver.script(c.answers);
    const CheckRun said = run("",
                              {{"OTEL_EXPORTER_OTLP_ENDPOINT", receiver.endpoint()},
                               {"OTEL_EXPORTER_OTLP_PROTOCOL", c.protocol},
                               {"OTEL_EXPORTER_OTLP_HEADERS", "api-key=s3cret-value"}},
                              c.args);
    expect_said(said, c.status, c.said, {"s3cret-value"});
    const auto requests = receiver.requests();
    ASSERT_EQ(requests.size(), 1u) << said.said;
    EXPECT_EQ(requests[0].path, "/v1/traces");
    EXPECT_EQ(requests[0].headers.at("api-key"), "s3cret-value");
    if (c.body_holds.empty()) {
      EXPECT_TRUE(requests[0].body.empty() || requests[0].body == "{}") << requests[0].body;
    } else {
      EXPECT_NE(requests[0].body.find(c.body_holds), std::string::npos);
    }
  }
}

TEST_F(CorvaneCheck, SpeaksGrpcToAGrpcCollector) {
  testsupport::GrpcReceiver receiver({"partial"});
  ASSERT_TRUE(receiver.failure().empty()) << receiver.failure();
  const CheckRun said = run("",
                            {{"OTEL_EXPORTER_OTLP_ENDPOINT", receiver.url()},
                             {"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"},
                             {"OTEL_EXPORTER_OTLP_HEADERS", "api-key=s3cret-value"}},
                            {});
  expect_said(said, 1,
              {R"(TraceService/Export \(otlp_grpc_span_exporter, headers api-key=\(set\)\)$)",
               R"(^  answer: HTTP 200, gRPC status 0$)",
               R"(^  partial success: 2 rejected: two spans too old$)"},
              {"s3cret-value"});
  EXPECT_EQ(receiver.calls().size(), 1u);
}

}  // namespace
