#include <gtest/gtest.h>

#include <string>

#include "diag/enum_names.h"

namespace {

using NameFunction = const char* (*)(MQLONG, char*);

struct NameCase {
  const char* function_name;
  NameFunction function;
  MQLONG value;
  const char* name;
};

TEST(EnumNames, NameKnownValuesAndPrintOthersInDecimal) {
  const NameCase cases[] = {
      {"strEnvironment", strEnvironment, 3, "MQXE_COMMAND_SERVER"},
      {"strEnvironment", strEnvironment, 5, "5"},
      {"strApplType", strApplType, -1, "MQAT_UNKNOWN"},
      {"strApplType", strApplType, 28, "MQAT_JAVA"},
      {"strApplType", strApplType, 36, "36"},
      {"strExitId", strExitId, 2, "MQXT_API_EXIT"},
      {"strExitId", strExitId, 1, "1"},
      {"strExitReason", strExitReason, 3, "MQXR_CONNECTION"},
      {"strExitReason", strExitReason, 4, "4"},
      {"strExitReason", strExitReason, 28, "MQXR_AUTO_CLUSRCVR"},
      {"strExitResponse", strExitResponse, -8, "MQXCC_FAILED"},
      {"strExitResponse", strExitResponse, -9, "-9"},
      {"strExitResponse2", strExitResponse2, 16, "MQXR2_SUPPRESS_CHAIN"},
      {"strExitResponse2", strExitResponse2, 1, "1"},
      {"strAPICallerType", strAPICallerType, 2, "MQXACT_INTERNAL"},
      {"strAPICallerType", strAPICallerType, 0, "0"},
      {"strFunctionId", strFunctionId, 21, "MQXF_CALLBACK"},
      {"strFunctionId", strFunctionId, 17, "17"},
      {"strFunctionId", strFunctionId, 35, "MQXF_AXUNREG"},
      {"strFeedback", strFeedback, 0, "MQFB_NONE"},
      {"strFeedback", strFeedback, 301, "MQFB_IMS_FIRST"},
      {"strFeedback", strFeedback, 350, "350"},
      {"strFeedback", strFeedback, 413, "MQFB_CICS_UOW_BACKED_OUT"},
      {"strChannelType", strChannelType, 7, "MQCHT_SVRCONN"},
      {"strChannelType", strChannelType, 12, "12"},
  };
  char buffer[kEnumNameBufferSize];
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function_name) + " " + std::to_string(c.value));
    const char* name = c.function(c.value, buffer);
    EXPECT_STREQ(name, c.name);
    const bool named = name != buffer;
    EXPECT_EQ(named, std::string(c.name) != std::to_string(c.value));
  }
}

TEST(StructureLengths, FollowTheVersion) {
  MQOD od{};
  MQMD md{};
  MQPMO pmo{};
  MQGMO gmo{};
  MQCBC cbc{};
  struct Case {
    MQLONG version;
    MQLONG od, md, pmo, gmo, cbc;
  } const cases[] = {
      {0, 168, 324, 128, 72, 56},  {1, 168, 324, 128, 72, 56},  {2, 208, 364, 160, 80, 64},
      {3, 344, 364, 184, 100, 64}, {4, 424, 364, 184, 112, 64}, {9, 424, 364, 184, 112, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    od.Version = md.Version = pmo.Version = gmo.Version = cbc.Version = c.version;
    EXPECT_EQ(getMQODLength(&od), c.od);
    EXPECT_EQ(getMQMDLength(&md), c.md);
    EXPECT_EQ(getMQPMOLength(&pmo), c.pmo);
    EXPECT_EQ(getMQGMOLength(&gmo), c.gmo);
    EXPECT_EQ(getMQCBCLength(&cbc), c.cbc);
  }
  EXPECT_EQ(getMQODLength(nullptr), 0);
  EXPECT_EQ(getMQMDLength(nullptr), 0);
  EXPECT_EQ(getMQPMOLength(nullptr), 0);
  EXPECT_EQ(getMQGMOLength(nullptr), 0);
  EXPECT_EQ(getMQCBCLength(nullptr), 0);
}

}  // namespace
