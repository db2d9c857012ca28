#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "util/decimal_text.h"

namespace {

std::string written(std::int64_t value) {
  char out[corvane::kDecimalSize];
  return std::string(out, corvane::write_decimal(value, out));
}

std::string expected(std::int64_t value) {
  char out[32];
  return std::string(out, static_cast<std::size_t>(std::to_chars(out, out + 32, value).ptr - out));
}

// The eight-at-a-time digits of sixteen-digit values, every digit's
// carries and the edges of that range, and every other length, as
// std::to_chars writes them.
TEST(DecimalText, WritesWhatToCharsWrites) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::vector<std::int64_t> values = {0,
                                      -1,
                                      9,
                                      kMax,
                                      kMin,
                                      999'999'999'999'999,
                                      1'000'000'000'000'000,
                                      1'000'000'099'999'999,
                                      1'765'700'000'123'456,
                                      9'999'999'999'999'999,
                                      10'000'000'000'000'000,
                                      -1'765'700'000'123'456};
  for (std::int64_t power = 1; power <= kMax / 10; power *= 10) {
    values.push_back(power);
    values.push_back(power - 1);
    values.push_back(1'000'000'000'000'000 + power - 1);
  }
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    values.push_back(
        static_cast<std::int64_t>(1'000'000'000'000'000 + random() % 9'000'000'000'000'000));
    values.push_back(static_cast<std::int64_t>(random()));
  }
  for (const std::int64_t value : values) EXPECT_EQ(written(value), expected(value)) << value;
}

// Sixteen digits read eight at a time as from_chars reads them; any other
// text (a byte that is no digit in any place, another length) is left to
// the full reading.
TEST(DecimalText, ReadsSixteenDigitsAsFromCharsDoes) {
  std::mt19937_64 random(5);
  for (int i = 0; i < 20000; ++i) {
    const std::string digits = expected(
        static_cast<std::int64_t>(1'000'000'000'000'000 + random() % 9'000'000'000'000'000));
    std::int64_t value = 0;
    ASSERT_TRUE(corvane::read_sixteen_digits(digits.data(), digits.size(), value)) << digits;
    EXPECT_EQ(expected(value), digits);
  }
  std::int64_t value = 0;
  EXPECT_TRUE(corvane::read_sixteen_digits("0000000000000000", 16, value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(corvane::read_sixteen_digits("9999999999999999", 16, value));
  EXPECT_EQ(value, 9'999'999'999'999'999);
  for (std::size_t at = 0; at < 16; ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      if (byte >= '0' && byte <= '9') continue;
      std::string text = "1765700000123456";
      text[at] = static_cast<char>(byte);
      ASSERT_FALSE(corvane::read_sixteen_digits(text.data(), 16, value)) << at << " " << byte;
    }
  }
  EXPECT_FALSE(corvane::read_sixteen_digits("176570000012345", 15, value));
  EXPECT_FALSE(corvane::read_sixteen_digits("17657000001234567", 17, value));
}

}  // namespace
