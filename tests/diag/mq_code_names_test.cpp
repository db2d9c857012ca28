// The names of MQ's codes in the error tag are MQ's own list, every one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "diag/mq_code_names.h"
#include "test_paths.h"

namespace {

TEST(MqCodeNames, EveryCodeOfMqsListHasItsName) {
  std::ifstream list(testsupport::kMqCodeListPath);
  ASSERT_TRUE(list) << testsupport::kMqCodeListPath;
  int reasons = 0, completions = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    MQLONG value = 0;
    std::string name;
    fields >> value >> name;
    if (name.rfind("MQRC_", 0) == 0) {
      ++reasons;
      EXPECT_EQ(corvane::reason_code_name(value), name);
    } else {
      ++completions;
      EXPECT_EQ(corvane::completion_code_name(value), name);
    }
  }
  EXPECT_EQ(reasons, 570);
  EXPECT_EQ(completions, 4);
}

TEST(MqCodeNames, CodesMqDoesNotDefineHaveNone) {
  for (const MQLONG value : {-2, 1, 2000, 2015, 12345}) {
    EXPECT_STREQ(corvane::reason_code_name(value), "") << value;
  }
  EXPECT_STREQ(corvane::completion_code_name(3), "");
  EXPECT_STREQ(corvane::reason_code_name(2010), "MQRC_DATA_LENGTH_ERROR");
  EXPECT_STREQ(corvane::reason_code_name(2218), "MQRC_MSG_TOO_BIG_FOR_CHANNEL");
}

}  // namespace
