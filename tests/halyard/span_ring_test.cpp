// The ring between the application's threads and the exporter: every span
// handed over arrives once, in the order of its position, and a full ring
// refuses without waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/span_ring.h"

namespace {

TEST(SpanRing, HoldsAtMostItsLimitAndTakesSpansAgainOnceReleased) {
  halyard::SpanRing ring(3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ring.try_push([&](halyard::SpanData& s) { s.name = std::to_string(i); }), i);
  }
  bool called = false;
  EXPECT_FALSE(ring.try_push([&](halyard::SpanData&) { called = true; }));
  EXPECT_FALSE(called);
  ASSERT_EQ(ring.ready(10), 3u);
  EXPECT_EQ(ring.front(0).name, "0");
  EXPECT_EQ(ring.front(2).name, "2");
  ring.release(2);
  EXPECT_EQ(ring.size(), 1u);
  EXPECT_TRUE(ring.try_push([&](halyard::SpanData& s) { s.name = "3"; }));
  ASSERT_EQ(ring.ready(10), 2u);
  EXPECT_EQ(ring.front(0).name, "2");
  EXPECT_EQ(ring.front(1).name, "3");
}

// A span that cannot be written (no memory for its strings) still hands
// its position on, as a span without a trace id that the export leaves
// out: the queue does not stop at it.
TEST(SpanRing, AFillThatFailsStillHandsItsPositionOn) {
  halyard::SpanRing ring(4);
  const auto named = [](const char* name) {
    return [name](halyard::SpanData& s) {
      s.name = name;
      s.trace_id = "4bf92f3577b34da6a3ce929d0e0e4736";
    };
  };
  ASSERT_TRUE(ring.try_push(named("a")));
  EXPECT_THROW(ring.try_push([](halyard::SpanData& s) {
    s.trace_id = "4bf92f3577b34da6a3ce929d0e0e4736";
    throw std::bad_alloc();
  }),
               std::bad_alloc);
  ASSERT_TRUE(ring.try_push(named("c")));
  ASSERT_EQ(ring.ready(10), 3u);
  EXPECT_EQ(ring.front(0).name, "a");
  EXPECT_TRUE(ring.front(1).trace_id.empty());
  EXPECT_EQ(ring.front(2).name, "c");
  ring.release(3);
  ASSERT_TRUE(ring.try_push(named("d")));
  ASSERT_EQ(ring.ready(10), 1u);
  EXPECT_EQ(ring.front(0).name, "d");
}

// A queue that is seldom deep keeps the memory of its depth, not of its
// capacity: the spans given back are the ones taken next.
TEST(SpanRing, AShallowQueueGoesRoundOnTheSameFewSpans) {
  halyard::SpanRing ring(64);
  std::set<const halyard::SpanData*> used;
  for (int round = 0; round < 100; ++round) {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(ring.try_push([&](halyard::SpanData& s) { s.name = std::to_string(round); }));
    }
    ASSERT_EQ(ring.ready(10), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ring.front(i).name, std::to_string(round));
      used.insert(&ring.front(i));
    }
    ring.release(round % 2 == 0 ? 3 : 2);
    if (round % 2 != 0) ring.release(1);
  }
  EXPECT_EQ(used.size(), 3u);
}

// Spans released many at once all go back, each once: a full ring filled
// again takes the same spans and makes none beyond its limit.
TEST(SpanRing, AFullRingReleasedAtOnceIsFilledAgainWithTheSameSpans) {
  constexpr std::size_t kLimit = 130;  // not a whole number of chunks
  halyard::SpanRing ring(kLimit);
  std::vector<std::set<const halyard::SpanData*>> rounds(3);
  for (auto& used : rounds) {
    for (std::size_t i = 0; i < kLimit; ++i) {
      ASSERT_TRUE(ring.try_push([&](halyard::SpanData& s) { s.name = std::to_string(i); }));
    }
    EXPECT_FALSE(ring.try_push([](halyard::SpanData&) {}));
    ASSERT_EQ(ring.ready(kLimit), kLimit);
    for (std::size_t i = 0; i < kLimit; ++i) {
      EXPECT_EQ(ring.front(i).name, std::to_string(i));
      used.insert(&ring.front(i));
    }
    ring.release(kLimit);
  }
  EXPECT_EQ(rounds[0].size(), kLimit);
  EXPECT_EQ(rounds[1], rounds[0]);
  EXPECT_EQ(rounds[2], rounds[0]);
}

TEST(SpanRing, SpansFromManyThreadsArriveOnceEachWhileTheConsumerTakesThem) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  // Not a whole number of the pool's chunks of 64, which producers make
  // as they need them.
  halyard::SpanRing ring(200);
  std::atomic<int> producing{kThreads};
  std::latch start(kThreads + 1);
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kPerThread; ++i) {
        const std::string name = std::to_string(t) + "/" + std::to_string(i);
        // A full ring refuses: try again, as a test may (the agent drops).
        while (!ring.try_push([&](halyard::SpanData& s) { s.name = name; })) {
          std::this_thread::yield();
        }
      }
      --producing;
    });
  }
  std::set<std::string> seen;
  std::vector<int> last(kThreads, -1);
  bool in_order = true;
  start.arrive_and_wait();
  while (producing.load() > 0 || ring.size() > 0) {
    const std::size_t ready = ring.ready(16);
    for (std::size_t i = 0; i < ready; ++i) {
      const std::string& name = ring.front(i).name;
      const auto slash = name.find('/');
      const int t = std::stoi(name.substr(0, slash));
      const int n = std::stoi(name.substr(slash + 1));
      in_order = in_order && n == last[static_cast<std::size_t>(t)] + 1;
      last[static_cast<std::size_t>(t)] = n;
      seen.insert(name);
    }
    ring.release(ready);
  }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_TRUE(in_order);  // each thread's spans in the order it handed them
  EXPECT_EQ(ring.enqueued(), static_cast<std::uint64_t>(kThreads * kPerThread));
}

}  // namespace
