#include <gtest/gtest.h>

#include <chrono>

#include "util/clock.h"

namespace {

TEST(GetMicroTime, IsTheWallClockInMicroseconds) {
  const auto system_now = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  const int64_t exit_now = getMicroTime();
  // Both read the same wall clock; allow for the time between the reads.
  EXPECT_LE(system_now, exit_now);
  EXPECT_LT(exit_now - system_now, 1000000);
}

}  // namespace
