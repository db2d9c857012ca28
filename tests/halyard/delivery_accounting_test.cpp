// What the delivery accounting says of a queue that fills and drains.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "export_fixtures.h"
#include "otlp_receiver.h"
#include "pipeline/delivery_accounting.h"

namespace {

using namespace std::chrono_literals;

// The time the queue's lines read in the test below.
std::chrono::steady_clock::time_point g_accounting_now{std::chrono::hours(1)};

TEST(DeliveryAccounting, AQueueThatFillsAndDrainsAgainAndAgainIsSaidOnceThenSummedUp) {
  // Each round: three spans dropped, an export delivered, a span queued
  // again; then the clock moves on.
  const struct {
    const char* name;
    int rounds;
    std::chrono::milliseconds apart;
    std::size_t fewest_lines, most_lines;  // the summary at shutdown left out
  } cases[] = {
      {"one episode: its start and its end", 1, 20ms, 2, 2},
      {"episodes far apart: each said", 3, 10s, 6, 6},
      // 1,500 episodes in 30 s: the first, then a line at most every 5 s
      // (an episode's start with what went before, and its end).
      {"every 20 ms for 30 s", 1500, 20ms, 4, 2 + 2 * (30 / 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    halyard::DeliveryAccounting accounting("http://collector/v1/traces", 2048,
                                           [] { return g_accounting_now; });
    std::vector<std::string> lines;  // those about the queue
    auto keep = [&](std::string line) {
      if (line.starts_with("span queue")) lines.push_back(std::move(line));
    };
    for (int round = 0; round < c.rounds; ++round) {
      for (int drop = 0; drop < 3; ++drop) keep(accounting.on_dropped());
      halyard::ReportLines said;
      accounting.on_delivered(1, 0, "", said);
      for (auto& [level, text] : said) keep(text);
      keep(accounting.on_queued());
      g_accounting_now += c.apart;
    }
    EXPECT_GE(lines.size(), c.fewest_lines);
    EXPECT_LE(lines.size(), c.most_lines);
    for (auto& [level, text] : accounting.close(static_cast<std::uint64_t>(c.rounds), 0, 0, "")) {
      keep(text);
    }
    // Every drop is in exactly one line's count.
    static const std::regex dropped("(\\d+) spans were dropped while it was full");
    std::uint64_t counted = 0;
    for (const auto& line : lines) {
      for (auto it = std::sregex_iterator(line.begin(), line.end(), dropped);
           it != std::sregex_iterator(); ++it) {
        counted += std::stoull((*it)[1]);
      }
    }
    EXPECT_EQ(counted, 3u * static_cast<std::uint64_t>(c.rounds)) << testing::PrintToString(lines);
    EXPECT_THAT(lines.front(), testing::HasSubstr("span queue is full (2048 spans)"));
  }
}

}  // namespace
