#include <gtest/gtest.h>

#include <string>

#include "util/blank_fields.h"

namespace {

TEST(TrimTailingSpaces, CutsAtTheFirstBlank) {
  struct Case {
    std::string in, out;
  } cases[] = {{"QM1   ", "QM1"}, {"QM 1", "QM"}, {"   ", ""}, {"", ""}, {"QM\t1 x", "QM\t1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    trimTailingSpaces(text.data());
    EXPECT_STREQ(text.c_str(), c.out.c_str());
  }
}

TEST(RemoveSpaces, RemovesEveryBlankAndReturnsTheFormerLength) {
  char text[] = " a b ";
  EXPECT_EQ(remove_spaces(text), 5u);
  EXPECT_STREQ(text, "ab");
  char tabs[] = "a\tb";
  EXPECT_EQ(remove_spaces(tabs), 3u);
  EXPECT_STREQ(tabs, "a\tb");
}

TEST(GetRTrimLength, DropsTrailingBlanksOfTheField) {
  std::string field = "Q1" + std::string(46, ' ');
  EXPECT_EQ(getRTrimLength(field.data(), 48), 2);
  std::string blanks(48, ' ');
  EXPECT_EQ(getRTrimLength(blanks.data(), 48), 0);
  EXPECT_EQ(getRTrimLength("A B  ", 5), 3);
}

TEST(GetLTrimLength, CountsUpToTheFirstBlankOrNul) {
  EXPECT_EQ(getLTrimLength("MQSTR   "), 5);
  EXPECT_EQ(getLTrimLength("AB\0CD"), 2);
  EXPECT_EQ(getLTrimLength(""), 0);
}

TEST(FieldTextLength, NeverReadsBeyondTheWidth) {
  const char full[4] = {'A', 'B', 'C', 'D'};  // no blank, no NUL
  EXPECT_EQ(corvane::field_text_length(full, sizeof full), 4u);
  char out[5];
  corvane::copy_field_text(full, sizeof full, out);
  EXPECT_STREQ(out, "ABCD");
  corvane::copy_field_text("QM1 ", 4, out);
  EXPECT_STREQ(out, "QM1");
}

TEST(CutFieldText, CutsWithinTheWidthAndLeavesAFullFieldWhole) {
  char padded[6] = {'Q', 'M', '1', ' ', ' ', 'x'};
  EXPECT_EQ(corvane::cut_field_text(padded, sizeof padded), 3u);
  EXPECT_STREQ(padded, "QM1");
  EXPECT_EQ(padded[5], 'x');  // only the first blank changes

  char full[5] = {'A', 'B', 'C', 'D', '!'};  // '!' stands just past the field
  EXPECT_EQ(corvane::cut_field_text(full, 4), 4u);
  EXPECT_EQ(full[4], '!');
}

TEST(MyCheckPointer, TellsNullFromNonNull) {
  int x = 0;
  EXPECT_EQ(myCheckPointer(&x), 1);
  EXPECT_EQ(myCheckPointer(nullptr), 0);
}

}  // namespace

namespace {

// A field's text ends at its first blank or NUL, or at its width, where
// sixteen bytes are looked at once: every width up to three blocks and a
// tail, with the end at every place and bytes that merely look alike.
TEST(FieldText, EndsAtTheFirstBlankOrNulWithinTheWidth) {
  for (std::size_t width = 0; width <= 52; ++width) {
    for (std::size_t at = 0; at <= width; ++at) {
      for (const char end : {' ', '\0', '\t', '\xA0', '!'}) {
        std::string field(width + 16, 'Q');  // bytes past the width say nothing
        if (at < width) field[at] = end;
        field[width] = ' ';
        const bool ends = end == ' ' || end == '\0';
        const std::size_t expected = at < width && ends ? at : width;
        ASSERT_EQ(corvane::field_text_length(field.data(), width), expected)
            << width << " " << at << " " << static_cast<int>(end);
      }
    }
  }
}

}  // namespace
