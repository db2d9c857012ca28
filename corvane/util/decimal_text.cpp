#include "util/decimal_text.h"

#include <charconv>
#include <cstring>

namespace corvane {

namespace {

// The eight digits of a value below 10^8, most significant first in
// memory: split into halves of four digits, each half into pairs, each
// pair into digits, every lane of the word at once. The multiply-shifts
// divide by 100 and by 10 exactly for the lanes' ranges (at most 9,999 and
// 99), and no lane's product reaches the next lane.
std::uint64_t eight_digits(std::uint32_t value) {
  const std::uint64_t halves = value / 10000 | (static_cast<std::uint64_t>(value % 10000) << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  const std::uint64_t digits = tens | ((pairs - tens * 10) << 8);
  return digits + 0x3030303030303030ULL;
}

}  // namespace

std::size_t write_decimal(std::int64_t value, char* out) {
  constexpr std::int64_t kLeast = 1'000'000'000'000'000, kBeyond = 10'000'000'000'000'000;
  if (value >= kLeast && value < kBeyond) {
    const auto high = eight_digits(static_cast<std::uint32_t>(value / 100'000'000));
    const auto low = eight_digits(static_cast<std::uint32_t>(value % 100'000'000));
    std::memcpy(out, &high, 8);
    std::memcpy(out + 8, &low, 8);
    return 16;
  }
  return static_cast<std::size_t>(std::to_chars(out, out + kDecimalSize, value).ptr - out);
}

}  // namespace corvane
