#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "blank_padded.h"
#include "exit/exit_user_area.h"
#include "mq/mq_constants.h"
#include "tracing/message_filters.h"

namespace {

TEST(IsSupportedFormat, ClassifiesTheEightFormatBytes) {
  struct Case {
    std::string format;
    int32_t code;
  } const cases[] = {
      {"MQHRF2  ", 5},
      {"MQDEAD  ", 4},
      {"MQXMIT  ", 3},
      {"MQSTR   ", 2},
      {"        ", 1},
      {std::string(8, '\0'), 1},
      {std::string("\0XYZ    ", 8), 1},
      {std::string("MQSTR\0\0\0", 8), 0},
      {"MQSTR  X", 0},
      {"MQHRF   ", 0},
      {"mqstr   ", 0},
      {"MQPCF   ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(isSupportedFormat(c.format.data()), c.code);
  }
}

TEST(IsCorrelationEnabled, HeadersPropagateBelowDebugUnlessQuiet) {
  struct Case {
    int32_t code, level, enabled;
  } const cases[] = {{5, 3, 1},  {5, 2, 0}, {2, 3, 0}, {2, 6, 1}, {1, 6, 1},
                     {4, 11, 1}, {3, 1, 1}, {1, 2, 0}, {5, 6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.level));
    EXPECT_EQ(isCorrelationEnabled(c.code, c.level), c.enabled);
  }
}

struct NameCase {
  const char* what;
  MQLONG object_type;
  std::string object_name;
  const char* object_string;  // null: none
  MQLONG od_version;
  int32_t pubsub;
  int32_t result;
  const char* operation_name;
  int32_t object_type_after;
  int32_t msg_traced_after;
};

TEST(SetOperationName, NamesTheDestinationOfAPut1) {
  const NameCase cases[] = {
      {"queue with blanks", MQOT_Q, "Q1", nullptr, 1, 1, 0, "Q1", MQOT_Q, 1},
      {"queue after a topic", MQOT_Q, "AB", nullptr, 4, 1, 0, "AB", MQOT_Q, 1},
      {"full queue name", MQOT_Q, std::string(48, 'Q'), nullptr, 1, 1, 0,
       "QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ", MQOT_Q, 1},
      {"queue name cut at its first blank", MQOT_Q, "A B", nullptr, 1, 1, 0, "A", MQOT_Q, 1},
      {"topic object name wins", MQOT_TOPIC, "SPORTS", "ignored/string", 4, 1, 0, "SPORTS",
       MQOT_TOPIC, 1},
      {"topic string", MQOT_TOPIC, "", "a/b c", 4, 1, 0, "a/b c", MQOT_TOPIC, 1},
      {"topic string needs a version-4 descriptor", MQOT_TOPIC, "", "a/b", 3, 1, 0, "PREVIOUS",
       MQOT_TOPIC, 1},
      {"topic with neither", MQOT_TOPIC, "", nullptr, 4, 1, 0, "PREVIOUS", MQOT_TOPIC, 1},
      {"topic while pub/sub is off", MQOT_TOPIC, "SPORTS", nullptr, 4, 0, -1, "PREVIOUS", MQOT_Q,
       0},
      {"another object type", 5, "QMGR", nullptr, 4, 1, 0, "PREVIOUS", MQOT_Q, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExitUserArea area{};
    std::strcpy(area.operationName, "PREVIOUS");
    area.objectType = MQOT_Q;
    area.msgTraced = 1;
    area.pubsubSupport = c.pubsub;
    MQOD od{};
    std::memcpy(od.StrucId, "OD  ", 4);
    od.Version = c.od_version;
    od.ObjectType = c.object_type;
    mqsim::fill_blank_padded(od.ObjectName, c.object_name);
    if (c.object_string != nullptr) {
      od.ObjectString.VSPtr = const_cast<char*>(c.object_string);
      od.ObjectString.VSLength = static_cast<MQLONG>(std::strlen(c.object_string));
    }
    MQOD* pod = &od;
    EXPECT_EQ(setOperationName(&area, &pod), c.result);
    EXPECT_STREQ(area.operationName, c.operation_name);
    EXPECT_EQ(area.objectType, c.object_type_after);
    EXPECT_EQ(area.msgTraced, c.msg_traced_after);
  }
}

// An MQCHARV may give its string by offset from the start of the structure
// that holds it instead of by pointer: the destination is the same.
TEST(SetOperationName, ATopicStringGivenByOffsetNamesTheDestination) {
  struct DescriptorAndTopic {
    MQOD od;
    char topic[16];
  } in{};
  std::memcpy(in.od.StrucId, "OD  ", 4);
  in.od.Version = 4;
  in.od.ObjectType = MQOT_TOPIC;
  mqsim::fill_blank_padded(in.od.ObjectName, "");
  std::strcpy(in.topic, "price/EUR");
  in.od.ObjectString.VSOffset = static_cast<MQLONG>(offsetof(DescriptorAndTopic, topic));
  in.od.ObjectString.VSLength = 9;
  ExitUserArea area{};
  std::strcpy(area.operationName, "PREVIOUS");
  area.pubsubSupport = 1;
  MQOD* pod = &in.od;
  EXPECT_EQ(setOperationName(&area, &pod), 0);
  EXPECT_STREQ(area.operationName, "price/EUR");
}

TEST(SetOperationName, ATopicStringIsCutTo255Characters) {
  ExitUserArea area{};
  area.pubsubSupport = 1;
  const std::string topic(300, 't');
  MQOD od{};
  od.Version = 4;
  od.ObjectType = MQOT_TOPIC;
  mqsim::fill_blank_padded(od.ObjectName, "");
  od.ObjectString.VSPtr = const_cast<char*>(topic.c_str());
  od.ObjectString.VSLength = 300;
  MQOD* pod = &od;
  setOperationName(&area, &pod);
  EXPECT_EQ(std::string(area.operationName), std::string(255, 't'));
}

}  // namespace
