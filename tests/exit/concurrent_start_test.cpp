#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "exit_fixture.h"

namespace {

class ConcurrentConnections : public testsupport::ExitFixture {};

TEST_F(ConcurrentConnections, LoadAndStartTheAgentExactlyOnce) {
  agent();
  constexpr int kThreads = 16;
  std::latch start(kThreads);
  std::vector<std::unique_ptr<mqsim::Connection>> connections(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      connections[static_cast<std::size_t>(i)] = qmgr_.connect();
    });
  }
  for (auto& thread : threads) thread.join();

  for (const auto& connection : connections) {
    EXPECT_TRUE(connection->connected());
    EXPECT_EQ(connection->exit().registrations().size(), 20u);
  }
  EXPECT_EQ(agent().count("i_init"), 1u);
  EXPECT_EQ(agent().count("i_start_agent"), 1u);
  EXPECT_EQ(agent().count("i_span_format"), static_cast<std::size_t>(kThreads));

  // End them side by side: each hands its spans to the agent.
  threads.clear();
  for (auto& connection : connections) {
    threads.emplace_back([&connection] { connection->disconnect(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(agent().count("i_flush"), static_cast<std::size_t>(kThreads));
}

}  // namespace
