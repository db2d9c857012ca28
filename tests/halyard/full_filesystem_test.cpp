// halyard's files on a file system that fills up and then has room again.
// The span and metrics files are read line by line (by collectors' file
// receivers, by people with jq), so every line must stay one whole request,
// and a request that did not land must be counted as lost with the reason;
// the log keeps whole lines too.
//
// The kernel itself cuts the writes short, in a child process of the test
// (whose file size limit or mount namespace stay its own): a file size
// limit (RLIMIT_FSIZE), which every machine has, and a small tmpfs in a
// mount namespace of the child's own, where the machine allows one.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "installed_exit.h"
#include "log/agent_log.h"
#include "pipeline/batch_processor.h"
#include "pipeline/metrics_export.h"
#include "trace/ids.h"
#include "transport/file_transport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::HasSubstr;

std::string contents(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// How the child's file system is made to run out of room for the file
// being written, and to have room again.
struct Mechanism {
  const char* name;
  // Makes dir the child's place to write; empty, or why this machine cannot.
  std::function<std::string(const fs::path& dir)> prepare;
  // From now on, file (of dir) can grow by less than a record needs.
  std::function<void(const fs::path& file)> fill;
  std::function<void(const fs::path& file)> make_room;
};

std::string system_error(const char* what) { return std::string(what) + ": " + strerror(errno); }

bool write_file(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return done;
}

// A 64 KiB tmpfs over dir, in a mount namespace of the child's own (in a
// user namespace of its own as well unless it is root).
std::string mount_small_tmpfs(const fs::path& dir) {
  if (geteuid() != 0) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return system_error("unshare");
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return system_error("mapping the user namespace");
    }
  } else if (unshare(CLONE_NEWNS) != 0) {
    return system_error("unshare");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return system_error("making the mounts private");
  }
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
    return system_error("mounting a tmpfs");
  }
  return {};
}

// What takes the tmpfs's last page: the file being written has room left
// only in the page it has begun.
void fill_the_tmpfs(const fs::path& file) {
  const int fd =
      open((file.parent_path() / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

void set_file_size_limit(rlim_t limit) {
  rlimit now{};
  getrlimit(RLIMIT_FSIZE, &now);
  now.rlim_cur = std::min(limit, now.rlim_max);
  setrlimit(RLIMIT_FSIZE, &now);
}

const Mechanism kMechanisms[] = {
    {"file_size_limit",
     [](const fs::path&) {
       // A write past the limit fails with EFBIG instead of ending the child.
       std::signal(SIGXFSZ, SIG_IGN);
       return std::string();
     },
     [](const fs::path& file) {
       // Room for 64 more bytes: the next record lands in part.
       set_file_size_limit(static_cast<rlim_t>(fs::file_size(file)) + 64);
     },
     [](const fs::path&) { set_file_size_limit(RLIM_INFINITY); }},
    {"small_tmpfs", mount_small_tmpfs, fill_the_tmpfs,
     [](const fs::path& file) { fs::remove(file.parent_path() / "filler"); }},
};

// What the child saw: for each record whether it was written, the lines
// its writer said, and the file at the end. Or why the mechanism could not
// be set up.
json run_in_child(const std::function<json()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {{"error", system_error("pipe")}};
  const pid_t child = fork();
  if (child < 0) return {{"error", system_error("fork")}};
  if (child == 0) {
    close(pipe_fds[0]);
    std::string said;
    try {
      said = body().dump();
    } catch (const std::exception& e) {
      said = json{{"error", e.what()}}.dump();
    }
    for (std::string_view rest = said; !rest.empty();) {
      const ssize_t n = write(pipe_fds[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Neither the test program's exit handlers nor a leak check: they are
    // the parent's.
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (said.empty()) return {{"error", "the child said nothing, status " + std::to_string(status)}};
  return json::parse(said);
}

// A record's text: "record-<n>", and enough besides (bytes in all, about)
// that a full file system cannot take it whole.
std::string record_text(int n, std::size_t bytes) {
  std::string text = "record-" + std::to_string(n) + " ";
  text.append(bytes > text.size() ? bytes - text.size() : 0, 'x');
  return text + " end of record-" + std::to_string(n);
}

// The four records each writer writes: the first with room, two once the
// file system is full, the last once it has room again.
constexpr int kRecords = 4;
constexpr std::size_t kSmall = 200;
constexpr std::size_t kLarge = 6000;  // more than a tmpfs page

halyard::SpanData span_of(int record, int n) {
  halyard::SpanData s;
  s.name = "PUT RECORD" + std::to_string(record);
  s.kind = 3;
  s.start_micros = 1000;
  s.end_micros = 2000;
  s.trace_id = halyard::new_trace_id();
  s.span_id = halyard::new_span_id();
  s.tags = R"({"messaging.destination.name":")" + record_text(record, kLarge / 3) + "-" +
           std::to_string(n) + "\"}";
  return s;
}

constexpr int kSpansPerRecord = 3;

// One of halyard's writers, as it writes in the child: record n, then
// whether it landed.
struct Writer {
  const char* name;
  const char* file;
  // Makes the writer of path, saying its lines into said.
  std::function<std::function<bool(int n, std::size_t bytes)>(const fs::path& path,
                                                              std::vector<std::string>& said)>
      make;
  // Whether a line of the file is one whole record.
  std::function<bool(const std::string& line)> whole;
};

bool parses_as_json(const std::string& line) { return json::accept(line); }

// A log line ends with its record, whole.
bool ends_with_a_whole_record(const std::string& line) {
  static const std::regex whole(" record-(\\d+) x+ end of record-\\1$");
  return std::regex_search(line, whole);
}

// The file transport, and what became of each of its sends.
class RecordedFileTransport : public halyard::FileTransport {
 public:
  RecordedFileTransport(const fs::path& path, std::vector<halyard::SendResult>& results)
      : FileTransport(path, std::size_t{1} << 30), results_(results) {}
  halyard::SendResult send(std::string_view body,
                           std::chrono::steady_clock::time_point deadline) override {
    results_.push_back(FileTransport::send(body, deadline));
    return results_.back();
  }

 private:
  std::vector<halyard::SendResult>& results_;
};

const Writer kWriters[] = {
    {"span_file", "halyard-spans-0.jsonl",
     [](const fs::path& path, std::vector<std::string>& said) {
       halyard::ExportOptions options;
       options.schedule_delay = 1h;  // each record is one flushed batch
       auto processor = std::make_shared<halyard::BatchProcessor>(
           options, halyard::Resource{{{"service.name", "full"}}},
           std::make_unique<halyard::FileTransport>(path, std::size_t{1} << 30),
           [&said](int, const std::string& text) { said.push_back(text); });
       return std::function<bool(int, std::size_t)>([processor](int n, std::size_t bytes) {
         const auto before = processor->counts();
         const int spans = bytes == kSmall ? 1 : kSpansPerRecord;
         for (int i = 0; i < spans; ++i) processor->submit(span_of(n, i));
         processor->flush(60s);
         return processor->counts().delivered == before.delivered + static_cast<unsigned>(spans);
       });
     },
     parses_as_json},
    {"metrics_file", "halyard-metrics-0.jsonl",
     [](const fs::path& path, std::vector<std::string>& said) {
       auto results = std::make_shared<std::vector<halyard::SendResult>>();
       auto metrics = std::make_shared<halyard::MetricsExport>(
           halyard::MetricsOptions{}, std::make_unique<RecordedFileTransport>(path, *results),
           [&said](int, const std::string& text) { said.push_back(text); });
       auto process = std::make_shared<halyard::Resource>();
       return std::function<bool(int, std::size_t)>(
           [metrics, process, results](int n, std::size_t bytes) {
             // The record is the service's name, which the request carries.
             process->attributes = {{"service.name", record_text(n, bytes)}};
             metrics->export_now(std::chrono::steady_clock::time_point::max(), *process, {});
             return !results->empty() && results->back().delivered;
           });
     },
     parses_as_json},
    {"log", "halyard-0.log",
     [](const fs::path& path, std::vector<std::string>&) {
       auto log = std::make_shared<halyard::AgentLog>(path, halyard::kDebug, std::size_t{1} << 30);
       return std::function<bool(int, std::size_t)>([log](int n, std::size_t bytes) {
         return log->write(halyard::kInfo, record_text(n, bytes));
       });
     },
     ends_with_a_whole_record},
};

class FullFileSystem : public testing::TestWithParam<std::tuple<int, int>> {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  const fs::path dir_ = testsupport::make_temp_directory("halyard-full-");
};

TEST_P(FullFileSystem, EveryLineStaysOneWholeRecordAndWhatDidNotLandIsSaid) {
  const Writer& writer = kWriters[std::get<0>(GetParam())];
  const Mechanism& mechanism = kMechanisms[std::get<1>(GetParam())];
  const fs::path file = dir_ / writer.file;
  const json seen = run_in_child([&]() -> json {
    if (std::string why = mechanism.prepare(dir_); !why.empty()) return {{"unavailable", why}};
    std::vector<std::string> said;
    json landed = json::array();
    {
      const auto write = writer.make(file, said);
      landed.push_back(write(0, kSmall));
      mechanism.fill(file);
      landed.push_back(write(1, kLarge));
      landed.push_back(write(2, kLarge));
      mechanism.make_room(file);
      landed.push_back(write(3, kSmall));
    }
    return {{"landed", landed}, {"said", said}, {"file", contents(file)}};
  });
  if (seen.contains("unavailable")) {
    GTEST_SKIP() << mechanism.name
                 << " cannot be set up on this machine: " << seen["unavailable"].get<std::string>();
  }
  ASSERT_FALSE(seen.contains("error")) << seen.dump();

  EXPECT_EQ(seen["landed"], json({true, false, false, true})) << seen.dump();
  const std::string text = seen["file"];
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
  ASSERT_EQ(lines.size(), 2u) << text;
  for (const std::string& line : lines) EXPECT_TRUE(writer.whole(line)) << line;
  // The records that landed, and no part of those that did not.
  EXPECT_THAT(lines[0], HasSubstr("record-0"));
  EXPECT_THAT(lines[1], HasSubstr("record-3"));
  EXPECT_THAT(text, testing::Not(HasSubstr("record-1")));
  EXPECT_THAT(text, testing::Not(HasSubstr("record-2")));

  // What did not land is said once, with its reason, and so is the
  // recovery, with the count of the spans lost.
  const std::string said = seen["said"].dump();
  if (std::string(writer.name) == "span_file") {
    EXPECT_THAT(said, HasSubstr("bytes be written, and those were cut off again")) << said;
    EXPECT_THAT(said, HasSubstr("works again; " + std::to_string(2 * kSpansPerRecord) +
                                " spans were lost while it failed"))
        << said;
  } else if (std::string(writer.name) == "metrics_file") {
    EXPECT_THAT(said, HasSubstr("bytes be written, and those were cut off again")) << said;
    EXPECT_THAT(said, HasSubstr("works again")) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, FullFileSystem,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kWriters))),
                                          testing::Range(0,
                                                         static_cast<int>(std::size(kMechanisms)))),
                         [](const auto& p) {
                           return std::string(kWriters[std::get<0>(p.param)].name) + "_" +
                                  kMechanisms[std::get<1>(p.param)].name;
                         });

}  // namespace
