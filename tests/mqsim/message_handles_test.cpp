// The stand-in queue manager's message handles behave as MQ documents them,
// so that the exit's property code is exercised against real behaviour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message_handles.h"
#include "mq/mq_constants.h"
#include "property_names.h"
#include "rfh2.h"
#include "rfh2_data.h"
#include "tracing/message_properties.h"

namespace {

using testsupport::rfh2_with_folder;

using mqsim::MessageHandles;
using mqsim::Property;
using testing::ElementsAre;

constexpr MQHCONN kHconn = 77;

struct Inquiry {
  MQLONG comp_code, reason, type, data_length;
  std::string name, value;
};

class Handles : public testing::Test {
 protected:
  void SetUp() override { hmsg_ = handles().create(kHconn); }
  void TearDown() override { handles().destroy(hmsg_); }
  static MessageHandles& handles() { return MessageHandles::instance(); }

  MQLONG set(const std::string& name, MQLONG type, const void* value, MQLONG length,
             MQHMSG hmsg = 0) {
    MQSMPO smpo{};
    std::memcpy(smpo.StrucId, "SMPO", 4);
    smpo.Version = 1;
    MQCHARV charv = corvane::property_name(name.c_str());
    MQPD pd = corvane::default_property_descriptor();
    MQLONG comp_code = -5, reason = -5;
    MessageHandles::mqsetmp(kHconn, hmsg != 0 ? hmsg : hmsg_, &smpo, &charv, &pd, type, length,
                            const_cast<void*>(value), &comp_code, &reason);
    return reason;
  }

  Inquiry inquire(const std::string& name, MQLONG options, MQLONG buffer_size = 64,
                  MQLONG name_size = 64, MQHMSG hmsg = 0) {
    MQIMPO impo = corvane::default_inquire_options();
    impo.Options = options;
    std::vector<char> returned(static_cast<std::size_t>(name_size));
    impo.ReturnedName.VSPtr = returned.data();
    impo.ReturnedName.VSBufSize = name_size;
    MQCHARV charv = corvane::property_name(name.c_str());
    MQPD pd{};
    std::vector<char> value(static_cast<std::size_t>(buffer_size));
    Inquiry result{};
    result.type = MQTYPE_AS_SET;
    MessageHandles::mqinqmp(kHconn, hmsg != 0 ? hmsg : hmsg_, &impo, &charv, &pd, &result.type,
                            buffer_size, value.data(), &result.data_length, &result.comp_code,
                            &result.reason);
    const auto shown_name = std::min<std::size_t>(
        returned.size(), static_cast<std::size_t>(std::max(0, impo.ReturnedName.VSLength)));
    result.name.assign(returned.data(), shown_name);
    result.value.assign(
        value.data(),
        std::min<std::size_t>(value.size(), static_cast<std::size_t>(result.data_length)));
    return result;
  }

  MQHMSG hmsg_ = 0;
};

TEST_F(Handles, NamesAreCheckedAsMqChecksThem) {
  struct Case {
    std::string name;
    MQLONG reason;
  } const cases[] = {
      {"traceparent", MQRC_NONE},
      {"dunrik.spanctx", MQRC_NONE},
      {"X_MERIDOX_T", MQRC_NONE},
      {"usr.order", MQRC_NONE},
      {"a.b.c$1", MQRC_NONE},
      {"JMSCorrelationID", MQRC_NONE},
      {"", MQRC_PROPERTY_NAME_LENGTH_ERR},
      {std::string(4096, 'n'), MQRC_PROPERTY_NAME_LENGTH_ERR},
      {"1abc", MQRC_PROPERTY_NAME_ERROR},
      {".lead", MQRC_PROPERTY_NAME_ERROR},
      {"trail.", MQRC_PROPERTY_NAME_ERROR},
      {"a..b", MQRC_PROPERTY_NAME_ERROR},
      {"with space", MQRC_PROPERTY_NAME_ERROR},
      {"with-dash", MQRC_PROPERTY_NAME_ERROR},
      {"NULL", MQRC_PROPERTY_NAME_ERROR},
      {"between", MQRC_PROPERTY_NAME_ERROR},
      {"JMSCustom", MQRC_PROPERTY_NAME_ERROR},
      {"usr.JMSType", MQRC_PROPERTY_NAME_ERROR},
      {"%", MQRC_PROPERTY_NAME_ERROR},  // a wildcard only where inquiries allow it
  };
  const char value[] = "v";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(set(c.name, MQTYPE_STRING, value, 1), c.reason);
  }
}

TEST_F(Handles, UnusableHandlesAreRefused) {
  const char value[] = "v";
  for (MQHMSG hmsg : {MQHM_NONE, MQHM_UNUSABLE_HMSG, MQHMSG{987654}}) {
    SCOPED_TRACE(hmsg);
    MQSMPO smpo{};
    std::memcpy(smpo.StrucId, "SMPO", 4);
    MQCHARV charv = corvane::property_name("p");
    MQPD pd = corvane::default_property_descriptor();
    MQLONG comp_code = 0, reason = 0;
    MessageHandles::mqsetmp(kHconn, hmsg, &smpo, &charv, &pd, MQTYPE_STRING, 1,
                            const_cast<char*>(value), &comp_code, &reason);
    EXPECT_EQ(comp_code, MQCC_FAILED);
    EXPECT_EQ(reason, MQRC_HMSG_ERROR);
  }
  // Another connection's handle is not this connection's to use.
  const MQHMSG foreign = handles().create(kHconn + 1);
  EXPECT_EQ(inquire("p", 0, 8, 8, foreign).reason, MQRC_HMSG_ERROR);
  handles().destroy(foreign);
}

TEST_F(Handles, InquiryByNameReturnsTheValueInItsOwnType) {
  const MQINT32 number = -5;
  ASSERT_EQ(set("count", MQTYPE_INT32, &number, 4), MQRC_NONE);
  ASSERT_EQ(set("usr.text", MQTYPE_STRING, "abc", MQVL_NULL_TERMINATED), MQRC_NONE);

  const Inquiry count = inquire("count", MQIMPO_INQ_FIRST);
  EXPECT_EQ(count.comp_code, MQCC_OK);
  EXPECT_EQ(count.type, MQTYPE_INT32);
  EXPECT_EQ(count.data_length, 4);
  const Inquiry text = inquire("text", MQIMPO_INQ_FIRST);  // "usr." is implied
  EXPECT_EQ(text.value, "abc");
  EXPECT_EQ(text.name, "text");
  const Inquiry missing = inquire("absent", MQIMPO_INQ_FIRST);
  EXPECT_EQ(missing.comp_code, MQCC_FAILED);
  EXPECT_EQ(missing.reason, MQRC_PROPERTY_NOT_AVAILABLE);
  EXPECT_EQ(missing.data_length, 0);
}

TEST_F(Handles, WildcardInquiryWalksThePropertiesWithTheCursor) {
  set("a", MQTYPE_STRING, "1", 1);
  set("b.x", MQTYPE_STRING, "2", 1);
  set("b.y", MQTYPE_STRING, "3", 1);
  std::vector<std::string> all;
  for (MQLONG options = MQIMPO_INQ_FIRST;; options = MQIMPO_INQ_NEXT) {
    const Inquiry next = inquire("%", options);
    if (next.comp_code != MQCC_OK) {
      EXPECT_EQ(next.reason, MQRC_PROPERTY_NOT_AVAILABLE);
      break;
    }
    all.push_back(next.name + "=" + next.value);
  }
  EXPECT_THAT(all, ElementsAre("a=1", "b.x=2", "b.y=3"));

  EXPECT_EQ(inquire("b.%", MQIMPO_INQ_FIRST).name, "b.x");
  EXPECT_EQ(inquire("b.%", MQIMPO_INQ_NEXT).name, "b.y");
  EXPECT_EQ(inquire("b.%", MQIMPO_INQ_PROP_UNDER_CURSOR).name, "b.y");
  EXPECT_EQ(inquire("b.%", MQIMPO_INQ_NEXT).reason, MQRC_PROPERTY_NOT_AVAILABLE);
}

TEST_F(Handles, ValuesAndNamesThatDoNotFitAreReportedWithTheirFullLength) {
  const std::string value(100, 'v');
  const std::string name = "n" + std::string(99, 'm');
  set(name, MQTYPE_STRING, value.data(), 100);

  const Inquiry short_value = inquire(name, MQIMPO_INQ_FIRST, 10, 200);
  EXPECT_EQ(short_value.comp_code, MQCC_WARNING);
  EXPECT_EQ(short_value.reason, MQRC_PROPERTY_VALUE_TOO_BIG);
  EXPECT_EQ(short_value.data_length, 100);
  EXPECT_EQ(short_value.value, std::string(10, 'v'));  // only the buffer is filled
  const Inquiry again = inquire("%", MQIMPO_INQ_PROP_UNDER_CURSOR, 100, 200);
  EXPECT_EQ(again.comp_code, MQCC_OK);

  const Inquiry short_name = inquire("%", MQIMPO_INQ_FIRST, 200, 16);
  EXPECT_EQ(short_name.reason, MQRC_PROPERTY_NAME_TOO_BIG);
  EXPECT_EQ(short_name.name, name.substr(0, 16));
}

TEST_F(Handles, DeletingAMissingPropertyOnlyWarns) {
  set("p", MQTYPE_STRING, "v", 1);
  MQDMPO dmpo{};
  std::memcpy(dmpo.StrucId, "DMPO", 4);
  MQCHARV charv = corvane::property_name("p");
  MQLONG comp_code = 0, reason = 0;
  MessageHandles::mqdltmp(kHconn, hmsg_, &dmpo, &charv, &comp_code, &reason);
  EXPECT_EQ(comp_code, MQCC_OK);
  MessageHandles::mqdltmp(kHconn, hmsg_, &dmpo, &charv, &comp_code, &reason);
  EXPECT_EQ(comp_code, MQCC_WARNING);
  EXPECT_EQ(reason, MQRC_PROPERTY_NOT_AVAILABLE);
}

TEST_F(Handles, CopyOptionsStayWithTheProperty) {
  // They decide what a forward, reply or report carries on.
  MQSMPO smpo{};
  std::memcpy(smpo.StrucId, "SMPO", 4);
  smpo.Version = 1;
  MQCHARV charv = corvane::property_name("reply.only");
  MQPD pd = corvane::default_property_descriptor();
  pd.CopyOptions = MQCOPY_REPLY;
  MQLONG comp_code = -5, reason = -5;
  MessageHandles::mqsetmp(kHconn, hmsg_, &smpo, &charv, &pd, MQTYPE_STRING, 1,
                          const_cast<char*>("v"), &comp_code, &reason);
  ASSERT_EQ(reason, MQRC_NONE);
  set("default", MQTYPE_STRING, "v", 1);

  for (const auto& [name, copy_options] :
       {std::pair{"reply.only", MQCOPY_REPLY}, std::pair{"default", MQCOPY_DEFAULT}}) {
    MQIMPO impo = corvane::default_inquire_options();
    MQCHARV inquired = corvane::property_name(name);
    MQPD returned{};
    MQLONG type = MQTYPE_AS_SET, length = 0;
    char value[8];
    MessageHandles::mqinqmp(kHconn, hmsg_, &impo, &inquired, &returned, &type, sizeof value, value,
                            &length, &comp_code, &reason);
    ASSERT_EQ(reason, MQRC_NONE) << name;
    EXPECT_EQ(returned.CopyOptions, copy_options) << name;
  }
}

TEST(Rfh2, ReadsEveryDataTypeAndFolder) {
  const auto data = rfh2_with_folder(
      "<usr><s>a &lt;b&gt;</s><t dt='string'> x </t><b dt='boolean'>1</b>"
      "<h dt=\"bin.hex\">0AFF</h><i1 dt='i1'>-1</i1><i2 dt='i2'>-300</i2><i4 dt='i4'>70000</i4>"
      "<i8 dt='i8'>1099511627776</i8><n xsi:nil='true'></n><e></e>"
      "<g><inner dt='r8'>0.5</inner></g><f dt='r4'>1.5</f></usr>");
  mqsim::Rfh2Contents contents;
  ASSERT_EQ(mqsim::read_rfh2(data.data(), data.size(), contents), MQRC_NONE);
  EXPECT_EQ(contents.header_length, data.size());
  EXPECT_EQ(contents.format, "MQSTR   ");
  EXPECT_THAT(contents.properties,
              ElementsAre(mqsim::string_property("s", "a <b>"), mqsim::string_property("t", " x "),
                          mqsim::typed_property<MQLONG>("b", MQTYPE_BOOLEAN, 1),
                          mqsim::bytes_property("h", {0x0A, 0xFF}),
                          mqsim::typed_property<MQINT8>("i1", MQTYPE_INT8, -1),
                          mqsim::typed_property<MQINT16>("i2", MQTYPE_INT16, -300),
                          mqsim::typed_property<MQINT32>("i4", MQTYPE_INT32, 70000),
                          mqsim::typed_property<MQINT64>("i8", MQTYPE_INT64, 1099511627776),
                          mqsim::null_property("n"), mqsim::string_property("e", ""),
                          mqsim::typed_property<double>("g.inner", MQTYPE_FLOAT64, 0.5),
                          mqsim::typed_property<float>("f", MQTYPE_FLOAT32, 1.5f)));

  EXPECT_TRUE(contents.other_headers.empty());

  // A folder of another name holds properties only when it says so.
  const auto declared = rfh2_with_folder("<app content='properties'><id>7</id></app>");
  ASSERT_EQ(mqsim::read_rfh2(declared.data(), declared.size(), contents), MQRC_NONE);
  EXPECT_THAT(contents.properties, ElementsAre(mqsim::string_property("app.id", "7")));
  const auto command = rfh2_with_folder("<psc><Command>Publish</Command></psc>");
  ASSERT_EQ(mqsim::read_rfh2(command.data(), command.size(), contents), MQRC_NONE);
  EXPECT_TRUE(contents.properties.empty());
  EXPECT_EQ(contents.other_headers, command);
}

TEST(Rfh2, TakingThePropertyFoldersOutLeavesTheOthersAndTheBody) {
  auto data = rfh2_with_folder("<usr><a>1</a></usr>");
  const auto command = rfh2_with_folder("<psc><Command>Publish</Command></psc>");
  // Two headers: the first holds only properties, the second only a command.
  MQRFH2 first;
  std::memcpy(&first, data.data(), sizeof first);
  std::memcpy(first.Format, "MQHRF2  ", 8);
  std::memcpy(data.data(), &first, sizeof first);
  data.insert(data.end(), command.begin(), command.end());
  const std::string body = "body";
  data.insert(data.end(), body.begin(), body.end());

  mqsim::Rfh2Contents contents;
  ASSERT_EQ(mqsim::read_rfh2(data.data(), data.size(), contents), MQRC_NONE);
  EXPECT_THAT(contents.properties, ElementsAre(mqsim::string_property("a", "1")));
  const auto rest = mqsim::without_property_folders(contents, data, MQENC_NATIVE, 1208);
  EXPECT_EQ(rest.format, "MQHRF2  ");
  std::vector<unsigned char> expected = command;
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(rest.data, expected);

  // With nothing but properties, the body alone is left, in its own format.
  const auto only = rfh2_with_folder("<usr><a>1</a></usr>");
  ASSERT_EQ(mqsim::read_rfh2(only.data(), only.size(), contents), MQRC_NONE);
  const auto bare = mqsim::without_property_folders(contents, only, MQENC_NATIVE, 1208);
  EXPECT_EQ(bare.format, "MQSTR   ");
  EXPECT_TRUE(bare.data.empty());
}

TEST(Rfh2, WhatItBuildsReadsBack) {
  const std::vector<Property> properties = {
      mqsim::string_property("traceparent", "00-a-b-01"),
      mqsim::string_property("odd", "<&>\"'"),
      mqsim::typed_property<MQINT64>("big", MQTYPE_INT64, -42),
      mqsim::bytes_property("raw", {1, 2, 3}),
      mqsim::null_property("nothing"),
      mqsim::string_property("app.grp.id", "x"),
  };
  const auto data = mqsim::build_rfh2(properties, "MQSTR   ");
  EXPECT_EQ(data.size() % 4, 0u);
  mqsim::Rfh2Contents contents;
  ASSERT_EQ(mqsim::read_rfh2(data.data(), data.size(), contents), MQRC_NONE);
  EXPECT_EQ(contents.properties, properties);
}

TEST(Rfh2, RefusesMalformedHeaders) {
  auto good = rfh2_with_folder("<usr><a>1</a></usr>");
  struct Case {
    const char* what;
    std::vector<unsigned char> data;
  } cases[] = {
      {"truncated fixed part", std::vector<unsigned char>(good.begin(), good.begin() + 20)},
      {"length beyond the data", std::vector<unsigned char>(good.begin(), good.end() - 4)},
      {"unclosed element", rfh2_with_folder("<usr><a>1</usr>")},
      {"unknown type", rfh2_with_folder("<usr><a dt='i3'>1</a></usr>")},
      {"bad number", rfh2_with_folder("<usr><a dt='i4'>x</a></usr>")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    mqsim::Rfh2Contents contents;
    EXPECT_EQ(mqsim::read_rfh2(c.data.data(), c.data.size(), contents), MQRC_RFH_ERROR);
  }
}

}  // namespace
