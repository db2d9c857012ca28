#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/token_list.h"

namespace {

std::vector<std::string> split(const char* text, char delimiter) {
  char** list = str_split(text, delimiter);
  EXPECT_NE(list, nullptr);
  std::vector<std::string> tokens;
  const int count = getNumOfTokens(list);
  for (int i = 0; i < count; ++i) tokens.emplace_back(list[i]);
  freeSplitTokens(list, count);
  return tokens;
}

struct SplitCase {
  const char* text;
  char delimiter;
  std::vector<std::string> tokens;
};

class StrSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(StrSplit, GivesTheNonEmptyTokensInOrder) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(split(c.text, c.delimiter), c.tokens);
}

// The in-place split gives the same tokens, and counts those beyond the
// fields it was given room for.
TEST_P(StrSplit, InPlaceGivesTheSameTokens) {
  const SplitCase& c = GetParam();
  std::string text = c.text;
  char* fields[3];
  const int count = corvane::split_in_place(text.data(), c.delimiter, fields, 3);
  EXPECT_EQ(count, static_cast<int>(c.tokens.size()));
  for (int i = 0; i < count && i < 3; ++i)
    EXPECT_EQ(fields[i], c.tokens[static_cast<std::size_t>(i)]);
}

TEST_P(StrSplit, ViewsGiveTheSameTokensAndLeaveTheTextAlone) {
  const SplitCase& c = GetParam();
  const std::string text = c.text;
  std::string_view fields[3];
  const int count = corvane::split_views(text, c.delimiter, fields, 3);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(count, static_cast<int>(c.tokens.size()));
  for (int i = 0; i < count && i < 3; ++i)
    EXPECT_EQ(fields[i], c.tokens[static_cast<std::size_t>(i)]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrSplit,
    testing::Values(
        SplitCase{",,a,,b,", ',', {"a", "b"}}, SplitCase{"", ',', {}}, SplitCase{"a", ',', {"a"}},
        SplitCase{",,,", ',', {}}, SplitCase{"tid:sid:pid:1", ':', {"tid", "sid", "pid", "1"}},
        SplitCase{"T-P-Q-1-1700000000000000-G-1",
                  '-',
                  {"T", "P", "Q", "1", "1700000000000000", "G", "1"}},
        SplitCase{"a b\tc", ' ', {"a", "b\tc"}},
        SplitCase{
            "4bf92f3577b34da6a3ce929d0e0e4736:00f067aa0ba902b7:0000000000000000:1",
            ':',
            {"4bf92f3577b34da6a3ce929d0e0e4736", "00f067aa0ba902b7", "0000000000000000", "1"}},
        SplitCase{"0123456789abcde::0123456789abcde,:x::::::::::::::::y",
                  ':',
                  {"0123456789abcde", "0123456789abcde,", "x", "y"}},
        SplitCase{"0123456789abcde:", ':', {"0123456789abcde"}},
        SplitCase{":123456789abcdef0123456789abcde:", ':', {"123456789abcdef0123456789abcde"}},
        SplitCase{"0123456789abcdef0:", ':', {"0123456789abcdef0"}}));

TEST(StrSplit, EmptyTextGivesAListWhoseFirstEntryIsNull) {
  char** list = str_split("", ',');
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(getNumOfTokens(list), 0);
  freeSplitTokens(list, 0);
}

TEST(StrSplit, LeavesItsInputUnchanged) {
  char text[] = "x,y";
  char** list = str_split(text, ',');
  EXPECT_STREQ(text, "x,y");
  freeSplitTokens(list, getNumOfTokens(list));
}

TEST(FreeSplitTokens, NullListIsIgnored) { freeSplitTokens(nullptr, 3); }

}  // namespace
