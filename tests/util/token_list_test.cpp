#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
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

// A split of a fixed shape takes the shape itself, giving the general
// splits' fields, and refuses every text one character away from it (a
// delimiter moved, missing or added at any place, a character fewer or
// more), touching nothing.
template <std::size_t Size, std::size_t... Places>
void check_fixed_shape(char delimiter) {
  using Split = corvane::FixedShapeSplit<Size, Places...>;
  constexpr std::size_t n = Split::kFields;
  std::string usual;
  for (std::size_t at = 0; at < Size; ++at) usual += "0123456789abcdef"[at % 16];
  for (const std::size_t place : {Places...}) usual[place] = delimiter;
  std::vector<std::string> texts = {usual, usual.substr(1), usual + "x",
                                    usual.substr(0, usual.size() - 1)};
  for (std::size_t at = 0; at < usual.size(); ++at) {
    std::string changed = usual;
    changed[at] = changed[at] == delimiter ? 'x' : delimiter;
    texts.push_back(changed);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const bool usual_shape = text == usual;
    std::vector<std::string_view> views(n, "untouched");
    EXPECT_EQ(Split::views(text, delimiter, views.data()), usual_shape);
    std::string in_place = text;
    std::vector<char*> pointers(n, nullptr);
    EXPECT_EQ(Split::in_place(in_place.data(), in_place.size(), delimiter, pointers.data()),
              usual_shape);
    if (usual_shape) {
      std::vector<std::string_view> general(n + 1);
      ASSERT_EQ(corvane::split_views(text, delimiter, general.data(), static_cast<int>(n + 1)),
                static_cast<int>(n));
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(views[i], general[i]);
        EXPECT_EQ(std::string_view(pointers[i]), general[i]);
      }
    } else {
      EXPECT_EQ(views, std::vector<std::string_view>(n, "untouched"));
      EXPECT_EQ(in_place, text);
    }
  }
}

TEST(FixedShapeSplit, TakesItsShapeAloneAndSplitsItAsTheGeneralSplitsDo) {
  check_fixed_shape<68, 32, 49, 66>(':');                // an agent's answer
  check_fixed_shape<104, 32, 49, 66, 68, 85, 102>('-');  // the exit's contexts
  check_fixed_shape<88, 16, 33, 50, 52, 69, 86>('-');
  check_fixed_shape<16, 7>(':');                // one block
  check_fixed_shape<128, 1, 63, 65, 126>('-');  // both words, at their edges
  check_fixed_shape<128, 62, 64, 125>('-');
}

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
