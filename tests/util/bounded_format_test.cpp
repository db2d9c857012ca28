#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "util/bounded_format.h"

namespace {

// Joined and copied texts are cut where snprintf cuts the same text, for
// every capacity from one byte to more than the whole, with pieces of the
// sizes the copies treat differently (empty, one to three bytes, a word,
// long).
TEST(BoundedFormat, JoinAndCopyCutWhereSnprintfDoes) {
  const std::string a = "in=", b(16, 'b'), c(33, 'c'), d = "-", e(70, 'e'), f = "xyz", g = "ok";
  const std::string whole = a + b + c + d + e + f + g;
  for (std::size_t capacity = 1; capacity <= whole.size() + 2; ++capacity) {
    SCOPED_TRACE(capacity);
    std::string expected(capacity, '#');
    std::snprintf(expected.data(), capacity, "%s", whole.c_str());
    std::string joined(capacity + 8, '#');
    const std::size_t length =
        corvane::join_into(joined.data(), capacity, {a, "", b, c, d, e, f, g});
    EXPECT_EQ(length, std::min(whole.size(), capacity - 1));
    EXPECT_EQ(joined.substr(0, length + 1), std::string(expected.c_str(), length + 1));
    EXPECT_EQ(joined[capacity], '#');  // nothing past the capacity
    std::string pieces(capacity + 8, '#');
    const std::string_view cd = c;
    EXPECT_EQ(corvane::join_pieces(pieces.data(), capacity, "in=", "", b, cd, '-', e, f, g),
              length);
    EXPECT_EQ(pieces, joined);
    std::string copied(capacity + 8, '#');
    EXPECT_EQ(corvane::copy_text(copied.data(), capacity, whole.c_str()), length);
    EXPECT_EQ(copied.substr(0, length + 1), std::string(expected.c_str(), length + 1));
    EXPECT_EQ(copied[capacity], '#');
  }
  char out[4] = "abc";
  EXPECT_EQ(corvane::copy_text(out, sizeof out, nullptr), 0u);
  EXPECT_STREQ(out, "");
}

}  // namespace
