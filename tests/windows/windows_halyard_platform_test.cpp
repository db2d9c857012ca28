// The agent's platform layer on Windows, run under Wine: what stands in
// for the POSIX calls the Linux build makes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/own_file.h"
#include "platform/os.h"

namespace {

namespace os = halyard::os;

TEST(WindowsAgentPlatform, HttpDatesAndUtcTimes) {
  EXPECT_EQ(os::http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  for (const char* bad : {"", "06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT x",
                          "Sun, 06 Nov 1994"}) {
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
  const std::string log = path("halyard.log");
  halyard::OwnFile file = halyard::open_own_file(log);
  ASSERT_GE(file.fd, 0) << file.problem;
  EXPECT_EQ(os::write_line(file.fd, "first"), 6);
  EXPECT_TRUE(os::write_all(file.fd, "second\n"));
  EXPECT_EQ(halyard::file_size(file.fd), 13U);
  EXPECT_TRUE(halyard::still_names(file.fd, log));
  os::close_file(file.fd);
  // Reopened, it appends.
  file = halyard::open_own_file(log);
  ASSERT_GE(file.fd, 0);
  EXPECT_EQ(os::write_line(file.fd, "third"), 6);
  std::ofstream(path("other.log")) << "x\n";
  EXPECT_FALSE(halyard::still_names(file.fd, path("other.log")));
  EXPECT_FALSE(halyard::still_names(file.fd, path("absent.log")));
  os::close_file(file.fd);
  EXPECT_TRUE(halyard::replace_file(log, path("halyard.log.1")));
  {
    std::ifstream in(path("halyard.log.1"));
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "first\nsecond\nthird\n");
  }
  // Rotation again replaces the old one.
  std::ofstream(log) << "new\n";
  EXPECT_TRUE(halyard::replace_file(log, path("halyard.log.1")));
  EXPECT_TRUE(halyard::is_own_file_or_absent(log));
  EXPECT_TRUE(halyard::is_own_file_or_absent(path("halyard.log.1")));
}

TEST_F(WindowsOwnFile, RefusesWhatIsNotAFileOfItsOwn) {
  std::filesystem::create_directory(dir_ / "adir");
  halyard::OwnFile file = halyard::open_own_file(path("adir"));
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(file.problem, "it is a directory");
  EXPECT_FALSE(halyard::is_own_file_or_absent(path("adir")));

  std::ofstream(path("target")) << "someone's\n";
  if (CreateHardLinkA(path("planted").c_str(), path("target").c_str(), nullptr)) {
    file = halyard::open_own_file(path("planted"));
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(file.problem, "it has 2 links (a planted hard link?)");
  }
  EXPECT_EQ(halyard::directory_problem(path("target")), "is not a directory");
  EXPECT_EQ(halyard::directory_problem(dir_.string()), "");
  EXPECT_EQ(halyard::directory_of("C:\\ProgramData\\halyard\\x.log"), "C:\\ProgramData\\halyard");
  EXPECT_EQ(halyard::directory_of("C:\\x.log"), "C:\\");
  EXPECT_EQ(halyard::directory_of("x.log"), ".");
}

}  // namespace
