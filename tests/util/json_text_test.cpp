#include <gtest/gtest.h>

#include <random>
#include <string>

#include "util/json_text.h"

namespace {

bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Every byte value at every place of texts of every length up to two
// blocks of sixteen and a tail (short texts are read from a padded copy,
// long ones in blocks and an overlapping last block, or in words where
// there are no blocks): the fast check agrees with a byte-wise one, and
// the escaped text is as long as measured.
TEST(JsonText, TheFastCheckAgreesWithTheByteRules) {
  for (std::size_t length = 1; length <= 35; ++length) {
    for (int value = 0; value < 256; ++value) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(value);
        SCOPED_TRACE(testing::Message() << "byte " << value << " at " << at << " of " << length);
        EXPECT_EQ(corvane::json_plain(text), plain_byte(static_cast<unsigned char>(value)));
      }
    }
  }
  std::mt19937 random(42);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 40, '\0');
    for (char& c : text) c = static_cast<char>(random() % 256);
    bool plain = true;
    for (char c : text) plain = plain && plain_byte(static_cast<unsigned char>(c));
    EXPECT_EQ(corvane::json_plain(text), plain);
    std::string escaped(corvane::json_escaped_length(text), '#');
    EXPECT_EQ(corvane::write_json_escaped(escaped.data(), text), escaped.data() + escaped.size());
  }
}

TEST(JsonText, EscapesAsJsonRequires) {
  std::string out;
  corvane::append_json_escaped(out, std::string("a\"b\\c\n\x01\x7F\xC3\xA9\xFF", 11));
  EXPECT_EQ(out, "a\\\"b\\\\c\\n\\u0001\\u007F\xC3\xA9\\u00FF");
}

}  // namespace
