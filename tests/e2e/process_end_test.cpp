// What a process's end does with its spans, whatever the backend does: a
// short-lived MQ program (its own process, the exit and halyard loaded as
// MQ loads them) puts and gets 3 messages and ends; its log alone must say
// what became of each of its 6 spans: delivered, or counted in exactly one
// line of loss.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "installed_exit.h"
#include "otlp_protobuf_json.h"
#include "otlp_receiver.h"
#include "otlp_spans.h"
#include "test_paths.h"

namespace {

using testsupport::OtlpReceiver;
using testsupport::ScriptedAnswer;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the lines of one process say about its spans.
struct Accounts {
  std::optional<std::uint64_t> handed_over;  // from the shutdown's summary
  std::uint64_t delivered = 0;               // from the same line
  std::uint64_t lost_in_summary = 0;
  std::uint64_t lost_in_lines = 0;  // the sum of every loss line's count
};

Accounts read_accounts(const std::string& text) {
  Accounts accounts;
  static const std::regex summary(
      "at shutdown, export to \\S+: of (\\d+) spans? handed over, "
      "(?:all were delivered|(\\d+) were delivered and (\\d+) lost)");
  std::smatch match;
  if (std::regex_search(text, match, summary)) {
    accounts.handed_over = std::stoull(match[1]);
    if (match[2].matched) {
      accounts.delivered = std::stoull(match[2]);
      accounts.lost_in_summary = std::stoull(match[3]);
    } else {
      accounts.delivered = *accounts.handed_over;
    }
  }
  static const std::regex loss(
      "(\\d+) spans (?:were dropped while it was full|were lost while it failed|were rejected "
      "meanwhile|could not be exported before shutdown|without a valid trace id were left out)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), loss); it != std::sregex_iterator();
       ++it) {
    accounts.lost_in_lines += std::stoull((*it)[1]);
  }
  return accounts;
}

class ProcessEnd : public testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_directory("corvane-end-"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the program with its own trace directory and these variables;
  // returns its exit status, keeps its standard error.
  int run(const std::string& name, std::map<std::string, std::string> variables,
          const std::string& how = "") {
    trace_dir_ = dir_ / name;
    std::filesystem::create_directories(trace_dir_);
    variables.emplace("MERIDOX_IBMMQ_TRACE_DIR", trace_dir_.string());
    const auto stderr_path = trace_dir_ / "stderr";
    std::vector<std::string> argv = {testsupport::kShortLivedAppPath, installed_.module_path(),
                                     "3"};
    if (!how.empty()) argv.push_back(how);
    const int status = testsupport::run_child(argv, variables, stderr_path.string());
    stderr_ = read_file(stderr_path);
    return status;
  }

  std::string agent_log() const {
    return read_file(trace_dir_ / ("halyard-" + std::to_string(getuid()) + ".log"));
  }

  std::filesystem::path dir_;
  std::filesystem::path trace_dir_;
  std::string stderr_;
  testsupport::InstalledExit installed_{testsupport::kHalyardPath};
};

TEST_F(ProcessEnd, EverySpanIsDeliveredOrCountedInExactlyOneLine) {
  const ScriptedAnswer hang{200, "", true};
  const ScriptedAnswer partial{200, "", false, testsupport::otlp_partial_success(2, "too old"),
                               "application/x-protobuf"};
  const struct {
    const char* name;
    std::optional<std::vector<ScriptedAnswer>> script;  // none: nothing listens
    std::string batch_size;
    // -1: the spans of the backend's first request (how many the exporter
    // took into its first batch depends on timing).
    int delivered;
  } cases[] = {
      {"healthy", std::vector<ScriptedAnswer>{}, "512", 6},
      {"refusing", std::nullopt, "512", 0},
      {"hanging", std::vector<ScriptedAnswer>(10, hang), "512", 0},
      {"hanging_after_the_first_batch",
       std::vector<ScriptedAnswer>{{200, "", false}, hang, hang, hang}, "2", -1},
      {"bad_request", std::vector<ScriptedAnswer>(10, {400, "", false}), "512", 0},
      {"unavailable_with_retry_after", std::vector<ScriptedAnswer>(10, {503, "1", false}), "512",
       0},
      {"partial_success", std::vector<ScriptedAnswer>(10, partial), "512", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<OtlpReceiver> backend;
    std::string endpoint = "http://127.0.0.1:1";  // nothing listens on port 1
    if (c.script) {
      backend.emplace();
      backend->script(*c.script);
      endpoint = backend->endpoint();
    }
    ASSERT_EQ(run(c.name, {{"OTEL_EXPORTER_OTLP_ENDPOINT", endpoint},
                           {"OTEL_BSP_MAX_EXPORT_BATCH_SIZE", c.batch_size}}),
              0)
        << stderr_;
    const std::string log = agent_log();
    const Accounts accounts = read_accounts(log);
    ASSERT_TRUE(accounts.handed_over.has_value()) << log;
    EXPECT_EQ(*accounts.handed_over, 6u) << log;
    const std::uint64_t delivered =
        c.delivered >= 0 ? static_cast<std::uint64_t>(c.delivered)
                         : testsupport::spans_of({backend->requests().front()}).size();
    EXPECT_EQ(accounts.delivered, delivered) << log;
    EXPECT_EQ(accounts.lost_in_lines, accounts.lost_in_summary) << log;
    EXPECT_EQ(accounts.delivered + accounts.lost_in_lines, 6u) << log;
    if (backend) backend->release_hanging();
  }
}

// A process that exports to the span file never loads libcurl, nor the
// TLS libraries it brings; one that exports over OTLP loads it and
// delivers every span.
TEST_F(ProcessEnd, OnlyAnOtlpExportLoadsTheHttpClient) {
  OtlpReceiver backend;
  const struct {
    const char* name;
    std::map<std::string, std::string> variables;
    bool loads_libcurl;
  } cases[] = {
      {"to_the_file", {{"OTEL_EXPORTER_OTLP_ENDPOINT", ""}}, false},
      {"over_otlp", {{"OTEL_EXPORTER_OTLP_ENDPOINT", backend.endpoint()}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run(c.name, c.variables, "libraries"), 0) << stderr_;
    EXPECT_EQ(stderr_.find("libcurl") != std::string::npos, c.loads_libcurl) << stderr_;
    const Accounts accounts = read_accounts(agent_log());
    EXPECT_EQ(accounts.delivered, 6u) << agent_log();
  }
}

TEST_F(ProcessEnd, WithoutAUsableLogLossesAreSaidOnStandardError) {
  const struct {
    const char* name;
    std::string log_file;  // empty: the default, refused by a planted link
  } cases[] = {
      {"log_under_a_missing_directory", "/nonexistent/halyard/halyard.log"},
      {"log_refused", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = dir_ / (std::string(c.name) + ".yaml");
    std::ofstream(config) << (c.log_file.empty() ? "{}" : "log:\n  file: " + c.log_file + "\n");
    if (c.log_file.empty()) {
      const auto trace_dir = dir_ / c.name;
      std::filesystem::create_directories(trace_dir);
      std::filesystem::create_symlink(dir_ / "elsewhere.log",
                                      trace_dir / ("halyard-" + std::to_string(getuid()) + ".log"));
    }
    ASSERT_EQ(run(c.name, {{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:1"},
                           {"HALYARD_CONFIG", config.string()}}),
              0);
    EXPECT_THAT(stderr_, testing::HasSubstr("no log is kept"));
    const Accounts accounts = read_accounts(stderr_);
    ASSERT_TRUE(accounts.handed_over.has_value()) << stderr_;
    EXPECT_EQ(*accounts.handed_over, 6u) << stderr_;
    EXPECT_EQ(accounts.delivered + accounts.lost_in_lines, 6u) << stderr_;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere.log"));
  }
}

// Without an endpoint the spans go to the span file in the trace
// directory. A directory that is refused keeps no file, and its spans are
// accounted for as any others: each lost, with the reason, on standard
// error, where the lines go when the log (refused with its directory)
// cannot be kept.
TEST_F(ProcessEnd, TheSpansOfARefusedTraceDirectoryAreCountedAsLost) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& target)> make;
    const char* refusal;
  } cases[] = {
      {"writable_by_all_without_the_sticky_bit",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms::all);
       },
       "may be written by users other than its owner and has no sticky bit"},
      {"a_symbolic_link",
       [](const fs::path& at, const fs::path& target) {
         fs::create_directory(target);
         fs::create_directory_symlink(target, at);
       },
       "is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path refused = dir_ / (std::string(c.name) + "-traces");
    const fs::path target = dir_ / (std::string(c.name) + "-target");
    c.make(refused, target);
    ASSERT_EQ(run(c.name, {{"MERIDOX_IBMMQ_TRACE_DIR", refused.string()},
                           {"OTEL_EXPORTER_OTLP_ENDPOINT", ""}}),
              0);
    EXPECT_THAT(stderr_, testing::HasSubstr(c.refusal));
    const Accounts accounts = read_accounts(stderr_);
    ASSERT_TRUE(accounts.handed_over.has_value()) << stderr_;
    EXPECT_EQ(*accounts.handed_over, 6u) << stderr_;
    EXPECT_EQ(accounts.delivered, 0u) << stderr_;
    EXPECT_EQ(accounts.lost_in_summary, 6u) << stderr_;
    EXPECT_EQ(accounts.lost_in_lines, 6u) << stderr_;
    EXPECT_TRUE(fs::is_empty(refused)) << "files were made in the refused directory";
  }
}

}  // namespace
