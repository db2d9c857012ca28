// What halyard's re-read of its configuration stands on: the watch that
// notices a new version of the file, the key-by-key account of what
// differs, and the value MQ's threads read while it is replaced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config_changes.h"
#include "config/config_watch.h"
#include "installed_exit.h"
#include "platform/os.h"
#include "saved_file.h"
#include "settings/switched.h"

namespace {

using namespace std::chrono_literals;

using testsupport::save;

TEST(ConfigChanges, NameEachKeyThatDiffersAndHideWhatMayBeSecret) {
  const auto dir = testsupport::make_temp_directory("halyard-changes-");
  auto parsed = [&](const std::string& yaml) {
    save(dir / "c.yaml", yaml);
    return halyard::read_config_file((dir / "c.yaml").string());
  };
  const std::map<std::string, std::string> set = {{"OTEL_TRACES_SAMPLER", "always_on"}};
  auto environment = [&](const char* name) -> const char* {
    const auto it = set.find(name);
    return it == set.end() ? nullptr : it->second.c_str();
  };
  struct Case {
    std::string before, after;
    std::vector<std::string> changes;
  } const cases[] = {
      {"exit: {span_format: 1}\n", "exit: {span_format: 1}\n\n# a comment\n", {}},
      {"exit: {span_format: 1}\n", "exit: {span_format: 2}\n", {"exit.span_format '2'"}},
      {"exit: {span_format: 1, log_level: info}\n",
       "exit: {span_format: 1}\n",
       {"exit.log_level (removed)"}},
      {"", "log: {max_bytes: 8192}\n", {"log.max_bytes '8192'"}},
      {"exit: {destinations: {off: [\"^A\", \"^B\"]}}\n",
       "exit: {destinations: {off: \"^A\"}}\n",
       {"exit.destinations.off '^A'"}},
      {"exit: {destinations: {off: \"^A\"}}\n",
       "exit: {destinations: {off: [\"^A\", \"^C\"]}}\n",
       {"exit.destinations.off ['^A, ^C']"}},
      {"export: {endpoint: \"http://u:pw@a:4318\"}\n",
       "export: {endpoint: \"http://u:pw@b:4318\"}\n",
       {"export.endpoint (changed)"}},
      {"export: {headers: {k: one}}\n",
       "export: {headers: {k: two, j: three}}\n",
       {"export.headers.k (changed)", "export.headers.j (changed)"}},
      {"sampling: {sampler: always_off}\n",
       "sampling: {sampler: traceidratio}\n",
       {"sampling.sampler (OTEL_TRACES_SAMPLER is set and wins: unchanged)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    EXPECT_EQ(halyard::changed_settings(parsed(c.before), parsed(c.after), environment), c.changes);
  }
  std::filesystem::remove_all(dir);
}

// The watch reports each new version of the file, whether it is written
// anew, replaced, removed or put back.
TEST(ConfigWatch, EachNewVersionOfTheFileIsReported) {
  const auto dir = testsupport::make_temp_directory("halyard-watch-");
  const auto path = dir / "halyard.yaml";
  save(path, "exit: {span_format: 1}\n");
  std::mutex mutex;
  std::condition_variable reported;
  int changes = 0;
  halyard::ConfigWatch watch(path.string(), halyard::os::file_identity(path.string()),
                             {[] { return 1ms; },
                              [&] {
                                std::lock_guard lock(mutex);
                                ++changes;
                                reported.notify_all();
                              }});
  const std::function<void()> steps[] = {
      [&] { save(path, "exit: {span_format: 2}\n"); },  // the same size, a new file
      [&] { std::filesystem::remove(path); }, [&] { save(path, "exit: {span_format: 1}\n"); },
      [&] { std::ofstream(path, std::ios::app) << "# more\n"; },  // the same file, grown
  };
  int expected = 0;
  for (const auto& step : steps) {
    step();
    ++expected;
    std::unique_lock lock(mutex);
    ASSERT_TRUE(reported.wait_for(lock, 30s, [&] { return changes >= expected; }));
    EXPECT_EQ(changes, expected);
  }
  watch.stop();
  std::filesystem::remove_all(dir);
}

// Whoever holds a value holds one that was never handed back: replace()
// returns the old one only once nobody holds it.
TEST(Switched, AReplacedValueIsReturnedOnlyWhenNoneHoldsIt) {
  struct Value {
    int number;
    std::atomic<bool> retired{false};
    explicit Value(int n) : number(n) {}
  };
  halyard::Switched<Value> switched(std::make_unique<Value>(0));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const auto held = switched.hold();
        const int number = held->number;
        std::this_thread::yield();
        if (held->retired.load() || held->number != number) ++bad;
      }
    });
  }
  std::vector<std::unique_ptr<Value>> old;
  for (int n = 1; n <= 2000; ++n) {
    old.push_back(switched.replace(std::make_unique<Value>(n)));
    old.back()->retired = true;
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(switched.hold()->number, 2000);
}

}  // namespace
