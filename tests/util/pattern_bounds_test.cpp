// What a destination pattern may make regcomp do, checked before it is
// compiled (shared/pattern_bounds.h), by the exit and halyard alike.
#include <regex.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "patterns/pattern_bounds.h"
#include "text/echoed_text.h"

namespace {

std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

struct BoundsCase {
  std::string pattern;
  const char* refused;  // the start of why; null when within the bounds
};

// What destination patterns are made of stays inside the bounds: every
// one of these compiles, as it is.
TEST(PatternBounds, ThePatternsThatNameQueuesAndTopicsAreWithinThem) {
  const std::string cases[] = {
      "^SYSTEM\\.",
      "^(TEST|SCRATCH)\\.",
      "(^A\\.)|(^B\\.)",
      "^ORDERS\\.[A-Z0-9]+$",
      "^(APP\\.)?(ORDERS|PAYMENTS)(\\.[A-Z]+)?$",
      "^Q[0-9]{2,4}\\..*",
      ".*",
      "[]a-z]+",
      "[[:alpha:]]*\\.STREAM$",
      "(^ORDERS\\.STREAM$)|(^AUDIT\\.COPY$)",
      "a{100}",
      "(a|b)*",
      "(\\.[A-Z]+)*",
      "(UNBALANCED",
      "(^A|^B)C$",
      "A?^B",
      "(A|$)",
      "(A$|B$)",
      "^price/.*/gbp$",
      // A list of eighty prefixes joined as the exit gets them.
      repeated("(^PAYMENTS\\.QUEUE\\.)|", 80) + "(^LAST\\.)",
  };
  for (const std::string& pattern : cases) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(common::pattern_bounds_problem(pattern), nullptr);
  }
}

TEST(PatternBounds, WhatCouldMakeRegcompCostMoreIsRefused) {
  const BoundsCase cases[] = {
      // Each + doubles what regcomp builds: 23 bytes of it took 780 MB.
      {"^p++++++++++++++++++++", "repeats a repetition"},
      {"a**", "repeats a repetition"},
      {"a+?", "repeats a repetition"},
      {"a{2}{3}", "repeats a repetition"},
      {"(a+)+", "repeats a group that holds a repetition"},
      {"((a{2}|b)c)+", "repeats a group that holds a repetition"},
      {"(x(a*)){3}", "repeats a group that holds a repetition"},
      {"a{101}", "has a repetition count above 100"},
      {"a{1,1000000000000}", "has a repetition count above 100"},
      {"(abcdefghijklmnopqrstuvwxyz0123456789){100}|(abcdefghijklmnopqrstuvwxyz0123456789){100}",
       "expands to more than 4096 positions"},
      {repeated("a?", 200), "has too many positions in a row that can be skipped"},
      {repeated("(a|)", 100), "has too many positions in a row that can be skipped"},
      {"(^){2}", "repeats an anchor"},
      {"A^B", "has a ^ after what it reads"},
      {"(A|B)(^C)", "has a ^ after what it reads"},
      {"A$B", "has a $ before what it reads"},
      {"(A$|B)C", "has a $ before what it reads"},
      {"(a|$)*", "repeats an anchor"},
      {"^^^^^", "has more than 4 anchors"},
      {"(^)(^)(^)($)($)", "has more than 4 anchors"},
      {"\\bORDERS\\b", "has a word or buffer anchor"},
      {repeated("\\<", 3), "has a word or buffer anchor"},
      {"(a)\\1", "has a back-reference"},
      {repeated("(", 65) + "a" + repeated(")", 65), "nests groups more than 64 deep"},
      {repeated("A", 2049), "is longer than 2048 bytes"},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 80));
    const char* problem = common::pattern_bounds_problem(c.pattern);
    ASSERT_NE(problem, nullptr);
    EXPECT_THAT(problem, testing::StartsWith(c.refused));
  }
}

// The limits said in the phrases are the limits applied.
TEST(PatternBounds, ThePhrasesSayTheLimits) {
  EXPECT_EQ(common::pattern_bounds_problem(repeated("A", common::kMaxPatternBytes)), nullptr);
  EXPECT_THAT(common::pattern_bounds_problem(repeated("A", common::kMaxPatternBytes + 1)),
              testing::HasSubstr(std::to_string(common::kMaxPatternBytes)));
  const std::string at_most = "a{" + std::to_string(common::kMaxRepeatCount) + "}";
  EXPECT_EQ(common::pattern_bounds_problem(at_most), nullptr);
  EXPECT_THAT(
      common::pattern_bounds_problem("a{" + std::to_string(common::kMaxRepeatCount + 1) + "}"),
      testing::HasSubstr(std::to_string(common::kMaxRepeatCount)));
  EXPECT_THAT(common::pattern_bounds_problem(repeated("(abcdefghij){100}", 5)),
              testing::HasSubstr(std::to_string(common::kMaxExpandedPositions)));
  EXPECT_THAT(common::pattern_bounds_problem("^^^^^"),
              testing::HasSubstr(std::to_string(common::kMaxAnchorsInARow)));
}

// A text that is no regular expression at all may pass the bounds (the
// scan reads it without going astray): regcomp then refuses it.
TEST(PatternBounds, APatternThatIsNoneAtAllIsLeftForRegcompToRefuse) {
  const std::string cases[] = {"(",  ")", "[",  "a{",         "a{1",   "{1}",
                               "*a", "|", "\\", "[[:nope:]]", "a{3,2}"};
  for (const std::string& pattern : cases) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(common::pattern_bounds_problem(pattern), nullptr);
    regex_t compiled;
    if (regcomp(&compiled, pattern.c_str(), REG_EXTENDED) == 0) regfree(&compiled);
  }
}

TEST(EchoedText, ALongTextIsCutBeforeACharacterItWouldSplit) {
  EXPECT_EQ(common::echoed_start("short"), "short");
  EXPECT_FALSE(common::echo_is_cut(std::string(common::kEchoedBytes, 'x')));
  const std::string ascii(common::kEchoedBytes + 1, 'x');
  EXPECT_TRUE(common::echo_is_cut(ascii));
  EXPECT_EQ(common::echoed_start(ascii).size(), common::kEchoedBytes);
  // "é" is two bytes: one would end the cut part half-way through it.
  const std::string accented = std::string(common::kEchoedBytes - 1, 'x') + "\xC3\xA9" + "tail";
  EXPECT_EQ(common::echoed_start(accented), std::string(common::kEchoedBytes - 1, 'x'));
}

}  // namespace
