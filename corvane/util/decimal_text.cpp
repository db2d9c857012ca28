#include "util/decimal_text.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace corvane {

namespace {

// The eight digits of a value below 10^8, most significant first in
// memory: split into halves of four digits, each half into pairs, each
// pair into digits, every lane of the word at once. The multiply-shifts
// divide by 100 and by 10 exactly for the lanes' ranges (at most 9,999 and
// 99), and no lane's product reaches the next lane.
std::uint64_t digits_of_eight(std::uint32_t value) {
  const std::uint64_t halves = value / 10000 | (static_cast<std::uint64_t>(value % 10000) << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  const std::uint64_t digits = tens | ((pairs - tens * 10) << 8);
  return digits + 0x3030303030303030ULL;
}

// Eight ASCII bytes, the first in the lowest byte of the word: their
// value.
std::uint32_t value_of_eight(std::uint64_t word) {
  word -= 0x3030303030303030ULL;
  word = word * 10 + (word >> 8);  // pairs of digits in every other byte
  word = (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
          (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
         32;
  return static_cast<std::uint32_t>(word);
}

}  // namespace

bool read_sixteen_digits(const char* text, std::size_t length, std::int64_t& value) {
  if (length != 16) return false;
  std::uint64_t high, low;
  std::memcpy(&high, text, 8);
  std::memcpy(&low, text + 8, 8);
  if constexpr (std::endian::native == std::endian::big) {
    high = __builtin_bswap64(high);
    low = __builtin_bswap64(low);
  }
  if (!eight_digits_in(high) || !eight_digits_in(low)) return false;
  value = static_cast<std::int64_t>(value_of_eight(high)) * 100'000'000 + value_of_eight(low);
  return true;
}

std::size_t write_decimal(std::int64_t value, char* out) {
  constexpr std::int64_t kLeast = 1'000'000'000'000'000, kBeyond = 10'000'000'000'000'000;
  if (value >= kLeast && value < kBeyond) {
    const auto high = digits_of_eight(static_cast<std::uint32_t>(value / 100'000'000));
    const auto low = digits_of_eight(static_cast<std::uint32_t>(value % 100'000'000));
    std::memcpy(out, &high, 8);
    std::memcpy(out + 8, &low, 8);
    return 16;
  }
  return static_cast<std::size_t>(std::to_chars(out, out + kDecimalSize, value).ptr - out);
}

}  // namespace corvane
