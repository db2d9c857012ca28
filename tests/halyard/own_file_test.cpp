// halyard's files in a directory shared by every user: whatever a local
// user plants under their names is refused and never written through.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "files/own_file.h"
#include "installed_exit.h"
#include "log/agent_log.h"
#include "pipeline/metrics_export.h"
#include "transport/file_transport.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Any user but the one running the tests.
constexpr uid_t kOtherUser = 65534;

std::string contents(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class OwnFiles : public testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(dir_, fs::perms::all | fs::perms::sticky_bit);
    std::ofstream(victim_) << "precious\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  const fs::path dir_ = testsupport::make_temp_directory("halyard-files-");
  // A file the attacker wants an MQ process to write into.
  const fs::path victim_ = dir_ / "victim";
  const fs::path name_ = dir_ / "halyard-0.log";
};

struct Planted {
  const char* what;
  bool needs_second_user;
  std::function<void(const fs::path& name, const fs::path& victim)> plant;
  const char* refusal;
};

const Planted kPlanted[] = {
    {"a symbolic link to a file", false,
     [](const fs::path& name, const fs::path& victim) { fs::create_symlink(victim, name); },
     "symbolic link"},
    {"a hard link to a file", false,
     [](const fs::path& name, const fs::path& victim) { fs::create_hard_link(victim, name); },
     "2 links"},
    {"a directory", false,
     [](const fs::path& name, const fs::path&) { fs::create_directory(name); }, "directory"},
    {"a FIFO", false,
     [](const fs::path& name, const fs::path&) { ASSERT_EQ(mkfifo(name.c_str(), 0666), 0); },
     "FIFO"},
    {"another user's file, writable by all", true,
     [](const fs::path& name, const fs::path&) {
       std::ofstream(name) << "";
       ASSERT_EQ(chown(name.c_str(), kOtherUser, kOtherUser), 0);
       ASSERT_EQ(chmod(name.c_str(), 0666), 0);
     },
     "belongs to user 65534"},
};

TEST_F(OwnFiles, WhatIsPlantedUnderTheNameIsRefusedAndNeverWritten) {
  for (const auto& planted : kPlanted) {
    SCOPED_TRACE(planted.what);
    if (planted.needs_second_user && geteuid() != 0) {
      std::printf("skipped '%s': creating another user's file needs root\n", planted.what);
      continue;
    }
    fs::remove_all(name_);
    planted.plant(name_, victim_);

    const halyard::OwnFile file = halyard::OwnDirectory(dir_).open_file(name_.filename());
    EXPECT_EQ(file.fd, -1);
    EXPECT_THAT(file.problem, HasSubstr(planted.refusal));

    halyard::FileTransport transport(name_, 1 << 20);
    const auto sent = transport.send("{}", std::chrono::steady_clock::now());
    EXPECT_FALSE(sent.delivered);
    EXPECT_THAT(sent.problem, HasSubstr(planted.refusal));

    testing::internal::CaptureStderr();
    {
      halyard::AgentLog log(name_, 0, 1 << 20);
      EXPECT_FALSE(log.write(halyard::kError, "attacker's wish"));
    }
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("halyard: the log file " + name_.string() + " is refused"));
    EXPECT_EQ(contents(victim_), "precious\n");
  }
}

TEST_F(OwnFiles, OurOwnFileIsCreatedPrivateAndAppendedTo) {
  halyard::OwnDirectory directory(dir_);
  for (int round = 0; round < 2; ++round) {
    const halyard::OwnFile file = directory.open_file(name_.filename());
    ASSERT_GE(file.fd, 0) << file.problem;
    ASSERT_EQ(write(file.fd, "line\n", 5), 5);
    close(file.fd);
  }
  EXPECT_EQ(contents(name_), "line\nline\n");
  EXPECT_EQ(fs::status(name_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Both files that halyard keeps in the shared directory rotate: each
// writes lines through its own class, with a limit of 200 bytes.
struct RotatingKind {
  const char* name;
  std::function<void(const fs::path& path, const std::vector<std::string>& lines)> write;
};

const RotatingKind kRotatingKinds[] = {
    {"the log",
     [](const fs::path& path, const std::vector<std::string>& lines) {
       halyard::AgentLog log(path, 0, 200);
       for (const auto& line : lines) EXPECT_TRUE(log.write(halyard::kInfo, line));
     }},
    {"the span file",
     [](const fs::path& path, const std::vector<std::string>& lines) {
       halyard::FileTransport spans(path, 200);
       for (const auto& line : lines) {
         EXPECT_TRUE(spans.send(line, std::chrono::steady_clock::now()).delivered);
       }
     }},
};

std::vector<std::string> numbered_lines(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back("a line of the file, number " + std::to_string(i));
  return lines;
}

TEST_F(OwnFiles, RotationKeepsOneOldFileOfOurOwn) {
  for (const auto& kind : kRotatingKinds) {
    SCOPED_TRACE(kind.name);
    const fs::path old_file = name_.string() + ".1";
    fs::remove(name_);
    fs::remove(old_file);
    kind.write(name_, numbered_lines(20));
    EXPECT_TRUE(fs::is_regular_file(old_file));
    EXPECT_LE(fs::file_size(name_), 200u);
    EXPECT_LE(fs::file_size(old_file), 200u);
    EXPECT_THAT(contents(name_), HasSubstr("number 19\n"));
    EXPECT_EQ(fs::status(old_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(OwnFiles, RotationNeitherFollowsNorReplacesAPlantedOldFile) {
  for (const auto& kind : kRotatingKinds) {
    SCOPED_TRACE(kind.name);
    const fs::path old_file = name_.string() + ".1";
    fs::remove(name_);
    fs::remove(old_file);
    fs::create_symlink(victim_, old_file);
    kind.write(name_, numbered_lines(20));
    EXPECT_TRUE(fs::is_symlink(old_file));
    EXPECT_EQ(contents(victim_), "precious\n");
    EXPECT_LE(fs::file_size(name_), 200u);
    EXPECT_THAT(contents(name_), HasSubstr("number 19\n"));
  }
}

// Each file halyard keeps in the shared directory, written once before the
// directory is swapped and then again, which opens the file anew: record
// n's text holds "record-<n>".
struct SwappedUnder {
  const char* what;
  const char* file;
  bool rotates;  // the writes after the swap start the file afresh
  std::function<std::function<void(int n)>(const fs::path& path)> writer;
};

const SwappedUnder kSwappedUnder[] = {
    {"the span file, opened for the next request", "halyard-spans-0.jsonl", false,
     [](const fs::path& path) -> std::function<void(int)> {
       auto spans = std::make_shared<halyard::FileTransport>(path, 1 << 20);
       return [spans](int n) {
         spans->send("{\"record\":\"record-" + std::to_string(n) + "\"}",
                     std::chrono::steady_clock::now());
       };
     }},
    {"the span file's rotation", "halyard-spans-0.jsonl", true,
     [](const fs::path& path) -> std::function<void(int)> {
       auto spans = std::make_shared<halyard::FileTransport>(path, 200);
       return [spans](int n) {
         spans->send("{\"record\":\"record-" + std::to_string(n) + "\",\"padding\":\"" +
                         std::string(60, 'x') + "\"}",
                     std::chrono::steady_clock::now());
       };
     }},
    {"the log's rotation", "halyard-0.log", true,
     [](const fs::path& path) -> std::function<void(int)> {
       auto log = std::make_shared<halyard::AgentLog>(path, halyard::kDebug, 200);
       return [log](int n) { log->write(halyard::kInfo, "record-" + std::to_string(n)); };
     }},
    {"the metrics file", "halyard-metrics-0.jsonl", false,
     [](const fs::path& path) -> std::function<void(int)> {
       auto metrics = std::make_shared<halyard::MetricsExport>(
           halyard::MetricsOptions{}, std::make_unique<halyard::FileTransport>(path, 1 << 20),
           [](int, const std::string&) {});
       return [metrics](int n) {
         const halyard::Resource process{{{"service.name", "record-" + std::to_string(n)}}};
         metrics->export_now(std::chrono::steady_clock::time_point::max(), process, {});
       };
     }},
};

// The directory is renamed away while its files are in use, and a symbolic
// link to another directory (in the attack, one that only root may write
// into) put in its place: what is opened next stays in the directory that
// was checked, now under its new name, and nothing is made where the link
// points.
TEST_F(OwnFiles, AFileOpenedAfterItsDirectoryIsSwappedStaysInTheDirectoryChecked) {
  int n = 0;
  for (const auto& c : kSwappedUnder) {
    SCOPED_TRACE(c.what);
    const fs::path shared = dir_ / ("trace" + std::to_string(++n));
    const fs::path moved = dir_ / ("moved" + std::to_string(n));
    const fs::path elsewhere = dir_ / ("root-only" + std::to_string(n));
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);

    const auto write = c.writer(shared / c.file);
    write(0);
    ASSERT_TRUE(fs::exists(shared / c.file));
    fs::rename(shared, moved);
    fs::create_directory_symlink(elsewhere, shared);
    for (int record = 1; record <= 6; ++record) write(record);

    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_THAT(contents(moved / c.file), HasSubstr("record-6"));
    EXPECT_EQ(fs::exists(moved / (std::string(c.file) + ".1")), c.rotates);
  }
}

TEST(SharedDirectories, OnlyThoseWhereOthersCannotSwapOurFilesAreUsed) {
  const fs::path base = testsupport::make_temp_directory("halyard-dirs-");
  struct Case {
    const char* what;
    fs::perms mode;
    bool symlink;
    bool other_owner;
    const char* refusal;  // empty: usable
  } const cases[] = {
      {"private (0700)", fs::perms::owner_all, false, false, ""},
      {"shared like /tmp (1777)", fs::perms::all | fs::perms::sticky_bit, false, false, ""},
      {"another user's, shared like /tmp (1777)", fs::perms::all | fs::perms::sticky_bit, false,
       true, ""},
      {"world-writable without the sticky bit (0777)", fs::perms::all, false, false,
       "no sticky bit"},
      {"group-writable without the sticky bit (0775)",
       fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
           fs::perms::others_exec,
       false, false, "no sticky bit"},
      {"a symbolic link to a usable directory", fs::perms::all | fs::perms::sticky_bit, true, false,
       "symbolic link"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_owner && geteuid() != 0) {
      std::printf("skipped '%s': creating another user's directory needs root\n", c.what);
      continue;
    }
    const fs::path real = base / ("d" + std::to_string(++n));
    fs::create_directory(real);
    fs::permissions(real, c.mode);
    if (c.other_owner) {
      ASSERT_EQ(chown(real.c_str(), kOtherUser, kOtherUser), 0);
    }
    fs::path named = real;
    if (c.symlink) {
      named = base / ("link" + std::to_string(n));
      fs::create_directory_symlink(real, named);
    }
    const std::string problem = halyard::OwnDirectory(named).refusal();
    EXPECT_THAT(problem, HasSubstr(c.refusal));
    EXPECT_EQ(problem.empty(), c.refusal[0] == '\0');
    // A trailing slash must not make the check follow the link.
    EXPECT_EQ(halyard::OwnDirectory(named.string() + "/").refusal(), problem);
  }
  fs::remove_all(base);
}

}  // namespace
