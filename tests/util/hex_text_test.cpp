#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "util/hex_text.h"

namespace {

// Bytes of every value, at every length and every capacity that cuts them
// (whole bytes, and a half byte where the capacity ends in one): the same
// digits as printf writes.
TEST(HexText, WritesUpperCaseDigitsAsPrintfDoes) {
  std::mt19937 random(7);
  for (std::size_t count = 0; count <= 41; ++count) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
      bytes[i] = static_cast<unsigned char>(count < 16 ? i * 17 + count : random() % 256);
    }
    std::string expected;
    for (unsigned char b : bytes) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02X", b);
      expected += pair;
    }
    for (std::size_t capacity = 1; capacity <= 2 * count + 2; ++capacity) {
      std::string out(capacity + 8, '#');
      const std::size_t written = corvane::hex_into(out.data(), capacity, bytes.data(), count);
      const std::string wanted = expected.substr(0, capacity - 1);
      SCOPED_TRACE(testing::Message() << count << " bytes, capacity " << capacity);
      EXPECT_EQ(written, wanted.size());
      EXPECT_EQ(out.substr(0, written), wanted);
      EXPECT_EQ(out[written], '\0');
      EXPECT_EQ(out[capacity], '#');  // nothing written past the capacity
    }
  }
  unsigned char all[256];
  for (int b = 0; b < 256; ++b) all[b] = static_cast<unsigned char>(b);
  char out[513];
  ASSERT_EQ(corvane::hex_into(out, sizeof out, all, sizeof all), 512u);
  for (int b = 0; b < 256; ++b) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", b);
    EXPECT_EQ(std::string(out + 2 * b, 2), pair);
  }
}

// An id of 24 bytes, every byte value at every place: what hex_into
// writes, and nothing past its 48 digits.
TEST(HexText, AnIdOf24BytesGivesWhatTheGeneralWriterGives) {
  for (int first = 0; first < 256; ++first) {
    unsigned char id[24];
    for (int i = 0; i < 24; ++i) id[i] = static_cast<unsigned char>((first + i * 37) % 256);
    char expected[49];
    corvane::hex_into(expected, sizeof expected, id, sizeof id);
    std::string out(56, '#');
    corvane::hex_of_24(id, out.data());
    EXPECT_EQ(out.substr(0, 48), std::string(expected, 48)) << first;
    EXPECT_EQ(out.substr(48), std::string(8, '#'));
  }
}

}  // namespace
