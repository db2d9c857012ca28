// What an application that gets a message receives of its properties, by
// the queue's PropertyControl and the MQGMO's property options, and what
// happens to an MQRFH2 the application put: as MQ documents it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mq_app.h"
#include "queue_manager.h"
#include "rfh2.h"
#include "rfh2_data.h"
#include "scripted_exit.h"

namespace {

using mqsim::Property;
using mqsim::string_property;
using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::MqApp;

std::string format_of(const MQMD& md) { return std::string(md.Format, 8); }

struct Delivered {
  testsupport::Received got;
  std::vector<Property> in_handle;
  std::vector<Property> in_rfh2;
  std::string body;  // what follows any MQRFH2
};

class PropertyControl : public testing::Test {
 protected:
  // Puts "body" with the given properties to a queue of that
  // PropertyControl and gets it with the given options.
  Delivered put_and_get(MQLONG property_control, const std::vector<Property>& properties,
                        MQLONG get_options, bool with_handle) {
    qmgr_.define_queue("Q", {property_control});
    auto connection = qmgr_.connect();
    MqApp app(*connection);
    const MQHMSG put_handle = connection->create_message_handle();
    for (const auto& p : properties) connection->set_property(put_handle, p);
    const MQHOBJ q = app.open_queue("Q");
    EXPECT_EQ(app.put(q, "body", nullptr, put_handle).comp_code, MQCC_OK);
    return get(*connection, q, get_options, with_handle);
  }

  Delivered get(mqsim::Connection& connection, MQHOBJ q, MQLONG get_options, bool with_handle) {
    MqApp app(connection);
    const MQHMSG handle = with_handle ? connection.create_message_handle() : MQHM_NONE;
    Delivered d;
    d.got.md = testsupport::message_descriptor("        ");
    d.got.gmo = testsupport::get_options(handle);
    d.got.gmo.Options |= get_options;
    char buffer[4096];
    connection.MQGET(q, &d.got.md, &d.got.gmo, sizeof buffer, buffer, &d.got.data_length,
                     &d.got.outcome.comp_code, &d.got.outcome.reason);
    if (d.got.outcome.comp_code == MQCC_FAILED) return d;
    d.got.data.assign(buffer, static_cast<std::size_t>(d.got.data_length));
    if (with_handle) d.in_handle = connection.properties(handle);
    d.body = d.got.data;
    if (format_of(d.got.md) == "MQHRF2  ") {
      mqsim::Rfh2Contents contents;
      const auto* bytes = reinterpret_cast<const unsigned char*>(d.got.data.data());
      EXPECT_EQ(mqsim::read_rfh2(bytes, d.got.data.size(), contents), MQRC_NONE);
      d.in_rfh2 = contents.properties;
      d.body = d.got.data.substr(contents.header_length);
    }
    return d;
  }

  mqsim::QueueManager qmgr_{"QM1"};
};

TEST_F(PropertyControl, DeliversAsTheQueueAndTheGetOptionsSay) {
  const Property user = string_property("traceparent", "00-x-y-01");  // a usr property
  const Property other = string_property("acme.id", "7");
  enum Where { kHandle, kRfh2, kNowhere };
  struct Case {
    const char* what;
    MQLONG control;
    MQLONG options;
    bool with_handle;
    std::vector<Property> properties;
    Where where;
  } const cases[] = {
      {"COMPAT, no handle, a usr property", MQPROP_COMPATIBILITY, 0, false, {user, other}, kRfh2},
      {"COMPAT, no handle, no usr/jms/mcd/mqext property",
       MQPROP_COMPATIBILITY,
       0,
       false,
       {other},
       kNowhere},
      {"COMPAT, a handle", MQPROP_COMPATIBILITY, 0, true, {user, other}, kHandle},
      {"NONE, no handle", MQPROP_NONE, 0, false, {user}, kNowhere},
      {"NONE, a handle", MQPROP_NONE, 0, true, {user}, kHandle},
      {"ALL, no handle", MQPROP_ALL, 0, false, {other}, kRfh2},
      {"FORCE, a handle", MQPROP_FORCE_MQRFH2, 0, true, {other}, kRfh2},
      {"V6COMPAT, no handle", MQPROP_V6COMPAT, 0, false, {user}, kNowhere},
      {"V6COMPAT, a handle", MQPROP_V6COMPAT, 0, true, {user}, kHandle},
      {"MQGMO_NO_PROPERTIES", MQPROP_ALL, MQGMO_NO_PROPERTIES, true, {user}, kNowhere},
      {"MQGMO_PROPERTIES_FORCE_MQRFH2",
       MQPROP_COMPATIBILITY,
       MQGMO_PROPERTIES_FORCE_MQRFH2,
       true,
       {other},
       kRfh2},
      {"MQGMO_PROPERTIES_COMPATIBILITY ignores the handle",
       MQPROP_ALL,
       MQGMO_PROPERTIES_COMPATIBILITY,
       true,
       {user},
       kRfh2},
      {"MQGMO_PROPERTIES_IN_HANDLE",
       MQPROP_FORCE_MQRFH2,
       MQGMO_PROPERTIES_IN_HANDLE,
       true,
       {user},
       kHandle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Delivered d = put_and_get(c.control, c.properties, c.options, c.with_handle);
    ASSERT_EQ(d.got.outcome.comp_code, MQCC_OK);
    EXPECT_EQ(d.body, "body");
    EXPECT_EQ(d.in_handle, c.where == kHandle ? c.properties : std::vector<Property>{});
    EXPECT_EQ(d.in_rfh2, c.where == kRfh2 ? c.properties : std::vector<Property>{});
    EXPECT_EQ(format_of(d.got.md), c.where == kRfh2 ? "MQHRF2  " : "MQSTR   ");
  }
}

TEST_F(PropertyControl, PropertiesInAHandleNeedAHandle) {
  const Delivered d = put_and_get(MQPROP_COMPATIBILITY, {}, MQGMO_PROPERTIES_IN_HANDLE, false);
  EXPECT_EQ(d.got.outcome.comp_code, MQCC_FAILED);
  EXPECT_EQ(d.got.outcome.reason, MQRC_HMSG_ERROR);
  EXPECT_EQ(qmgr_.depth("Q"), 1u);  // the message stays
}

TEST_F(PropertyControl, AnMqrfh2PutByTheApplicationGivesUpOnlyItsPropertyFolders) {
  qmgr_.define_queue("Q");
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  const MQHOBJ q = app.open_queue("Q");
  const auto data = testsupport::rfh2_with_folder(
      "<usr><order>42</order><traceparent>from-rfh2</traceparent></usr>", "body");
  // The same property set through the API: its value wins.
  const MQHMSG api = connection->create_message_handle();
  connection->set_property(api, string_property("traceparent", "from-api"));
  MQMD md = testsupport::message_descriptor("MQHRF2  ");
  MQPMO pmo = testsupport::put_options(api);
  testsupport::Outcome o;
  connection->MQPUT(q, &md, &pmo, static_cast<MQLONG>(data.size()),
                    const_cast<unsigned char*>(data.data()), &o.comp_code, &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK);

  const Delivered d = get(*connection, q, 0, true);
  EXPECT_EQ(d.got.data, "body");
  EXPECT_EQ(format_of(d.got.md), "MQSTR   ");
  EXPECT_THAT(d.in_handle, ElementsAre(string_property("traceparent", "from-api"),
                                       string_property("order", "42")));

  // Another folder, such as a publish command, stays in the data.
  const auto command =
      testsupport::rfh2_with_folder("<psc><Command>Publish</Command></psc>", "body");
  md = testsupport::message_descriptor("MQHRF2  ");
  pmo = testsupport::put_options();
  connection->MQPUT(q, &md, &pmo, static_cast<MQLONG>(command.size()),
                    const_cast<unsigned char*>(command.data()), &o.comp_code, &o.reason);
  const Delivered kept = get(*connection, q, 0, true);
  EXPECT_EQ(format_of(kept.got.md), "MQHRF2  ");
  EXPECT_EQ(kept.got.data, std::string(command.begin(), command.end()));
  EXPECT_THAT(kept.in_handle, IsEmpty());
}

TEST_F(PropertyControl, V6CompatKeepsTheApplicationsMqrfh2AsItWasPut) {
  qmgr_.define_queue("Q", {MQPROP_V6COMPAT});
  auto connection = qmgr_.connect();
  MqApp app(*connection);
  const MQHOBJ q = app.open_queue("Q");
  const auto data = testsupport::rfh2_with_folder("<usr><order>42</order></usr>", "body");
  MQMD md = testsupport::message_descriptor("MQHRF2  ");
  MQPMO pmo = testsupport::put_options();
  testsupport::Outcome o;
  connection->MQPUT(q, &md, &pmo, static_cast<MQLONG>(data.size()),
                    const_cast<unsigned char*>(data.data()), &o.comp_code, &o.reason);
  const Delivered d = get(*connection, q, 0, true);
  EXPECT_EQ(d.got.data, std::string(data.begin(), data.end()));
  EXPECT_THAT(d.in_handle, IsEmpty());
}

// An exit with the property prefix "zz": what it gets under each setting,
// and what it leaves to the application when it opts out before the get.
TEST_F(PropertyControl, TheExitsOwnPropertiesGoToItsHandleOrStayWhenItOptsOut) {
  struct Case {
    const char* what;
    const char* exit_data;
    bool under_every_setting;
    MQLONG control;
    bool exit_sees;
    bool application_sees;
  } const cases[] = {
      {"COMPAT", "props=zz", true, MQPROP_COMPATIBILITY, true, false},
      {"NONE", "props=zz", true, MQPROP_NONE, true, false},
      {"FORCE", "props=zz", true, MQPROP_FORCE_MQRFH2, true, false},
      {"FORCE, exit properties follow PropertyControl", "props=zz", false, MQPROP_FORCE_MQRFH2,
       false, false},
      {"COMPAT, the exit opts out", "props=zz;optout", true, MQPROP_COMPATIBILITY, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mqsim::QueueManager qmgr("QM1");
    testsupport::add_scripted_exit(qmgr, c.exit_data);
    qmgr.set_exit_properties_under_every_setting(c.under_every_setting);
    qmgr.define_queue("Q", {c.control});
    auto connection = qmgr.connect();
    ASSERT_TRUE(connection->connected());
    MqApp app(*connection);
    const MQHMSG put_handle = connection->create_message_handle();
    connection->set_property(put_handle, string_property("zz.ctx", "ctx"));
    const MQHOBJ q = app.open_queue("Q");
    app.put(q, "body", nullptr, put_handle);
    testsupport::clear_scripted_exit_calls();
    const MQHMSG get_handle = connection->create_message_handle();
    const auto got = app.get(q, get_handle);
    ASSERT_EQ(got.outcome.comp_code, MQCC_OK);
    const auto seen = testsupport::scripted_exit_properties_seen();
    EXPECT_EQ(!seen.empty() && seen[0] == "zz.ctx=ctx", c.exit_sees);
    const bool in_handle = !connection->properties(get_handle).empty();
    const bool in_data = got.data != "body";
    EXPECT_EQ(in_handle || in_data, c.application_sees);
  }
}

}  // namespace

namespace {

TEST(StandInGet, BrowsingLeavesTheMessagesAndMovesOn) {
  mqsim::QueueManager qmgr("QM1");
  qmgr.define_queue("Q");
  auto connection = qmgr.connect();
  MqApp app(*connection);
  const MQHOBJ out = app.open_queue("Q", MQOO_OUTPUT);
  for (const char* body : {"one", "two"}) app.put(out, body);
  const MQHOBJ browse = app.open_queue("Q", MQOO_BROWSE);
  auto browse_get = [&](MQLONG option) {
    testsupport::Received r;
    r.md = testsupport::message_descriptor("        ");
    r.gmo = testsupport::get_options();
    r.gmo.Options |= option;
    char buffer[64];
    connection->MQGET(browse, &r.md, &r.gmo, sizeof buffer, buffer, &r.data_length,
                      &r.outcome.comp_code, &r.outcome.reason);
    if (r.outcome.comp_code != MQCC_FAILED) r.data.assign(buffer, r.data_length);
    return r;
  };
  EXPECT_EQ(browse_get(MQGMO_BROWSE_FIRST).data, "one");
  EXPECT_EQ(browse_get(MQGMO_BROWSE_NEXT).data, "two");
  EXPECT_EQ(browse_get(MQGMO_BROWSE_NEXT).outcome.reason, MQRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(browse_get(MQGMO_BROWSE_FIRST).data, "one");
  EXPECT_EQ(qmgr.depth("Q"), 2u);
  // A destructive get needs an input option, a browse the browse option.
  EXPECT_EQ(browse_get(0).outcome.reason, MQRC_NOT_OPEN_FOR_INPUT);
  const MQHOBJ input = app.open_queue("Q", MQOO_INPUT_AS_Q_DEF);
  testsupport::Received r;
  r.md = testsupport::message_descriptor("        ");
  r.gmo = testsupport::get_options();
  r.gmo.Options |= MQGMO_BROWSE_FIRST;
  char buffer[8];
  connection->MQGET(input, &r.md, &r.gmo, sizeof buffer, buffer, &r.data_length,
                    &r.outcome.comp_code, &r.outcome.reason);
  EXPECT_EQ(r.outcome.reason, MQRC_NOT_OPEN_FOR_BROWSE);
}

TEST(StandInGet, ATruncatedGetFillsTheDescriptorAndLeavesTheMessage) {
  mqsim::QueueManager qmgr("QM1");
  qmgr.define_queue("Q");
  auto connection = qmgr.connect();
  MqApp app(*connection);
  const MQHOBJ q = app.open_queue("Q");
  MQMD put_md{};
  app.put(q, "a longer message", &put_md);
  const auto got = app.get(q, MQHM_NONE, 4);
  EXPECT_EQ(got.outcome.comp_code, MQCC_WARNING);
  EXPECT_EQ(got.outcome.reason, MQRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(got.data_length, 16);
  EXPECT_EQ(got.data, "a lo");
  EXPECT_EQ(std::memcmp(got.md.MsgId, put_md.MsgId, 24), 0);
  EXPECT_EQ(qmgr.depth("Q"), 1u);
}

}  // namespace
