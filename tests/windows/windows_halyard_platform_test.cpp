// The agent's platform layer on Windows, run under Wine: what stands in
// for the POSIX calls the Linux build makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "files/own_file.h"
#include "platform/os.h"

namespace {

namespace os = halyard::os;

TEST(WindowsAgentPlatform, HttpDatesAndUtcTimes) {
  EXPECT_EQ(os::http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  for (const char* bad :
       {"", "06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT x", "Sun, 06 Nov 1994"}) {
    EXPECT_FALSE(os::http_date(bad).has_value()) << bad;
  }
  const std::tm utc = os::utc_time(784111777);
  EXPECT_EQ(utc.tm_year, 94);
  EXPECT_EQ(utc.tm_mon, 10);
  EXPECT_EQ(utc.tm_mday, 6);
  EXPECT_EQ(utc.tm_hour, 8);
  EXPECT_EQ(utc.tm_sec, 37);
}

TEST(WindowsAgentPlatform, ExtendedRegularExpressionsAsOnLinux) {
  EXPECT_EQ(os::extended_regex_search("APP.ORDERS", "^APP\\."), 1);
  EXPECT_EQ(os::extended_regex_search("MY.APP.ORDERS", "APP"), 1);  // anywhere, as regexec
  EXPECT_EQ(os::extended_regex_search("SYSTEM.ADMIN", "^APP"), 0);
  EXPECT_EQ(os::extended_regex_search("ORDERS", "ORD(ERS|ER)$"), 1);
  EXPECT_EQ(os::extended_regex_search("x", "("), -1);
}

TEST(WindowsAgentPlatform, NamesAndIds) {
  EXPECT_EQ(os::process_id(), static_cast<long>(GetCurrentProcessId()));
  EXPECT_EQ(os::thread_id(), static_cast<long>(GetCurrentThreadId()));
  EXPECT_NE(os::executable_name().find(".exe"), std::string::npos);
  EXPECT_EQ(os::executable_name().find('\\'), std::string::npos);
  EXPECT_FALSE(os::user_id().empty());
  EXPECT_FALSE(os::host_name().empty());
  char bytes[32] = {};
  EXPECT_TRUE(os::random_bytes(bytes, sizeof bytes));
}

TEST(WindowsAgentPlatform, FilesLiveUnderProgramData) {
  const char* saved = std::getenv("ProgramData");
  const std::string kept = saved != nullptr ? saved : "";
  _putenv_s("ProgramData", "D:\\Data");
  EXPECT_EQ(os::default_file_directory(), "D:\\Data\\halyard");
  _putenv_s("ProgramData", "");
  EXPECT_EQ(os::default_file_directory(), "C:\\ProgramData\\halyard");
  _putenv_s("ProgramData", kept.c_str());
}

class WindowsOwnFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("halyard-own-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(WindowsOwnFile, AppendsLinesAndRotates) {
  halyard::OwnDirectory directory(dir_.string());
  const std::string log = path("halyard.log");
  halyard::OwnFile file = directory.open_file("halyard.log");
  ASSERT_GE(file.fd, 0) << file.problem;
  EXPECT_EQ(os::write_line(file.fd, "first"), 6);
  EXPECT_TRUE(os::write_all(file.fd, "second\n"));
  EXPECT_EQ(halyard::file_size(file.fd), 13U);
  EXPECT_TRUE(directory.still_names(file.fd, "halyard.log"));
  os::close_file(file.fd);
  // Reopened, it appends.
  file = directory.open_file("halyard.log");
  ASSERT_GE(file.fd, 0);
  EXPECT_TRUE(halyard::append_line(file.fd, "third", halyard::Turns::kTake).whole);
  std::ofstream(path("other.log")) << "x\n";
  EXPECT_FALSE(directory.still_names(file.fd, "other.log"));
  EXPECT_FALSE(directory.still_names(file.fd, "absent.log"));
  os::close_file(file.fd);
  EXPECT_TRUE(directory.replace_file("halyard.log", "halyard.log.1"));
  {
    std::ifstream in(path("halyard.log.1"));
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "first\nsecond\nthird\n");
  }
  // Rotation again replaces the old one.
  std::ofstream(log) << "new\n";
  EXPECT_TRUE(directory.replace_file("halyard.log", "halyard.log.1"));
  EXPECT_TRUE(directory.is_own_file_or_absent("halyard.log"));
  EXPECT_TRUE(directory.is_own_file_or_absent("halyard.log.1"));
}

TEST_F(WindowsOwnFile, RefusesWhatIsNotAFileOfItsOwn) {
  halyard::OwnDirectory directory(dir_.string());
  std::filesystem::create_directory(dir_ / "adir");
  halyard::OwnFile file = directory.open_file("adir");
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(file.problem, "it is a directory");
  EXPECT_FALSE(directory.is_own_file_or_absent("adir"));

  std::ofstream(path("target")) << "someone's\n";
  if (CreateHardLinkA(path("planted").c_str(), path("target").c_str(), nullptr)) {
    file = directory.open_file("planted");
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(file.problem, "it has 2 links (a planted hard link?)");
  }
  EXPECT_EQ(halyard::OwnDirectory(path("target")).refusal(), "is not a directory");
  EXPECT_EQ(directory.refusal(), "");
  EXPECT_EQ(halyard::directory_of("C:\\ProgramData\\halyard\\x.log"), "C:\\ProgramData\\halyard");
  EXPECT_EQ(halyard::directory_of("C:\\x.log"), "C:\\");
  EXPECT_EQ(halyard::directory_of("x.log"), ".");
  EXPECT_EQ(halyard::file_name_of("C:\\ProgramData\\halyard\\x.log"), "x.log");
}

// While a process keeps files in it, its directory cannot be renamed away
// (and something else put in its place): each file opened later is where
// the first one was.
TEST_F(WindowsOwnFile, ADirectoryInUseCannotBeSwapped) {
  const std::filesystem::path shared = dir_ / "shared";
  const std::filesystem::path moved = dir_ / "moved";
  std::filesystem::create_directory(shared);
  {
    halyard::OwnDirectory directory(shared.string());
    const halyard::OwnFile file = directory.open_file("halyard-spans.jsonl");
    ASSERT_GE(file.fd, 0) << file.problem;
    os::close_file(file.fd);
    EXPECT_FALSE(MoveFileExA(shared.string().c_str(), moved.string().c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(RemoveDirectoryA(shared.string().c_str()));
    const halyard::OwnFile next = directory.open_file("halyard-spans.jsonl.1");
    ASSERT_GE(next.fd, 0) << next.problem;
    os::close_file(next.fd);
  }
  EXPECT_TRUE(std::filesystem::exists(shared / "halyard-spans.jsonl.1"));
  // Let go, it may be renamed again.
  EXPECT_TRUE(MoveFileExA(shared.string().c_str(), moved.string().c_str(), 0));
}

// Without a YAML reader the file is read in YAML's JSON form: the same
// settings, and the loader's messages, as on Linux.
TEST_F(WindowsOwnFile, TheConfigurationFileInItsJsonForm) {
  std::ofstream(path("halyard.yaml")) << R"({
    "service": {"name": "orders", "resource_attributes": {"deployment.environment": "prod"}},
    "exit": {"destinations": {"off": "^PAYROLL\\.", "debug": ["^APP\\.", "^TEST\\."]},
             "span_format": 2, "pubsub_support": true, "nonsense": 1},
    "export": {"max_queue_size": 4096, "timeout_ms": 2500, "headers": {"x-team": "mq"}},
    "extra": {}
  })";
  const halyard::ConfigNode root = halyard::read_config_file(path("halyard.yaml"));
  ASSERT_TRUE(root.is_map());
  EXPECT_EQ(root.entries.front().name, "service");  // in the file's order
  EXPECT_EQ(root["exit"]["span_format"].scalar(), "2");
  EXPECT_EQ(root["exit"]["pubsub_support"].scalar(), "true");
  EXPECT_TRUE(root["exit"]["destinations"]["debug"].is_list());
  EXPECT_FALSE(root["absent"]);
  EXPECT_THROW(root["exit"]["destinations"].scalar(), halyard::WrongShape);

  const auto loaded =
      halyard::load_options([](const char*) -> const char* { return nullptr; }, dir_.string());
  EXPECT_EQ(loaded.source, path("halyard.yaml"));
  const halyard::Options& o = loaded.options;
  EXPECT_EQ(o.service_name, "orders");
  EXPECT_EQ(o.resource_attributes.at("deployment.environment"), "prod");
  EXPECT_EQ(o.exit.destinations_off, "^PAYROLL\\.");
  EXPECT_EQ(o.exit.destinations_debug, "(^APP\\.)|(^TEST\\.)");  // any item matches
  EXPECT_EQ(o.exit.span_format, 2);
  EXPECT_TRUE(o.exit.pubsub_support);
  EXPECT_EQ(o.exporting.max_queue_size, 4096U);
  EXPECT_EQ(o.exporting.timeout.count(), 2500);
  EXPECT_EQ(o.exporting.headers.at("x-team"), "mq");
  EXPECT_THAT(loaded.problems,
              testing::Contains("configuration exit.nonsense: unknown key; ignored"));
  EXPECT_THAT(loaded.problems, testing::Contains("configuration extra: unknown section; ignored"));
}

TEST_F(WindowsOwnFile, AConfigurationFileInYamlsBlockFormIsSaidToBeUnreadable) {
  std::ofstream(path("halyard.yaml")) << "service:\n  name: orders\n";
  const auto loaded =
      halyard::load_options([](const char*) -> const char* { return nullptr; }, dir_.string());
  EXPECT_TRUE(loaded.source.empty());
  EXPECT_TRUE(loaded.problems.empty());
  ASSERT_EQ(loaded.errors.size(), 1U);
  EXPECT_THAT(loaded.errors[0], testing::HasSubstr("halyard.yaml, line 1: cannot be read ("));
  EXPECT_THAT(loaded.errors[0],
              testing::HasSubstr("; it must be written as YAML in its JSON form (this build has "
                                 "no YAML reader); nothing is traced until it is mended"));
  // It may have switched any destination off.
  EXPECT_EQ(loaded.options.exit.default_trace_level, halyard::kTraceLevelOff);
  EXPECT_EQ(loaded.options.exit.destinations_off, ".*");
}

}  // namespace
