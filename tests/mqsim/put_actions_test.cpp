// Puts that name message handles, as IBM documents MQPMO's Action: a new
// message takes what the application set on its handles, a forward, reply
// or report only the original's properties whose copy options name it,
// the new handle's overriding them; without a descriptor (or with one for
// output only) the handles give it. Gets may leave the descriptor out when
// a message handle takes the properties.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "message_handles.h"
#include "mq_app.h"
#include "queue_manager.h"

namespace {

using mqsim::Property;
using mqsim::string_property;
using testing::UnorderedElementsAreArray;
using testsupport::MqApp;
using testsupport::Outcome;

std::map<std::string, std::string> texts(const std::vector<Property>& properties) {
  std::map<std::string, std::string> out;
  for (const auto& property : properties) out[property.name] = property.text();
  return out;
}

Property with_copy(std::string name, std::string value, MQLONG copy_options) {
  Property property = string_property(std::move(name), value);
  property.copy_options = copy_options;
  return property;
}

class PutActions : public testing::Test {
 protected:
  void SetUp() override {
    qmgr_.define_queue("OUT.Q");
    qmgr_.define_queue("FORCED.Q", {MQPROP_FORCE_MQRFH2});
    connection_ = qmgr_.connect();
    app_ = std::make_unique<MqApp>(*connection_);
    queue_ = app_->open_queue("OUT.Q");
  }

  // A put with the given options and descriptor (null: none at all).
  Outcome put(MQPMO& pmo, MQMD* md, const std::string& data = "body") {
    Outcome o;
    connection_->MQPUT(queue_, md, &pmo, static_cast<MQLONG>(data.size()),
                       const_cast<char*>(data.data()), &o.comp_code, &o.reason);
    return o;
  }

  std::map<std::string, std::string> received_properties() {
    const MQHMSG into = connection_->create_message_handle();
    const auto received = app_->get(queue_, into);
    EXPECT_EQ(received.outcome.comp_code, MQCC_OK) << received.outcome.reason;
    auto out = texts(connection_->properties(into));
    connection_->delete_message_handle(into);
    return out;
  }

  mqsim::QueueManager qmgr_{"QM1"};
  std::unique_ptr<mqsim::Connection> connection_;
  std::unique_ptr<MqApp> app_;
  MQHOBJ queue_ = MQHO_UNUSABLE_HOBJ;
};

TEST_F(PutActions, EachActionCarriesThePropertiesItsCopyOptionsName) {
  struct Case {
    MQLONG action;
    std::map<std::string, std::string> expected;
  };
  const std::vector<Case> cases = {
      {MQACTP_NEW,
       {{"default", "o"}, {"reply.only", "o"}, {"all", "n"}, {"none", "o"}, {"added", "n"}}},
      {MQACTP_FORWARD, {{"default", "o"}, {"all", "n"}, {"added", "n"}}},
      {MQACTP_REPLY, {{"reply.only", "o"}, {"all", "n"}, {"added", "n"}}},
      {MQACTP_REPORT, {{"default", "o"}, {"all", "n"}, {"added", "n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Action " + std::to_string(c.action));
    const MQHMSG original = connection_->create_message_handle();
    const MQHMSG fresh = connection_->create_message_handle();
    connection_->set_property(original, with_copy("default", "o", MQCOPY_DEFAULT));
    connection_->set_property(original, with_copy("reply.only", "o", MQCOPY_REPLY));
    connection_->set_property(original, with_copy("all", "o", MQCOPY_ALL));
    connection_->set_property(original, with_copy("none", "o", MQCOPY_NONE));
    connection_->set_property(fresh, string_property("all", "n"));
    connection_->set_property(fresh, string_property("added", "n"));

    MQMD md = mqsim::message_descriptor();
    MQPMO pmo = testsupport::put_options(original);
    pmo.NewMsgHandle = fresh;
    pmo.Action = c.action;
    ASSERT_EQ(put(pmo, &md).comp_code, MQCC_OK);
    EXPECT_EQ(received_properties(), c.expected);
    // The original handle is left as it was; the new one shows what was put.
    EXPECT_EQ(connection_->properties(original).size(), 4u);
    EXPECT_EQ(texts(connection_->properties(fresh)), c.expected);
    const auto reflected = mqsim::MessageHandles::instance().descriptor(fresh);
    ASSERT_TRUE(reflected.has_value());
    EXPECT_EQ(std::memcmp(reflected->MsgId, md.MsgId, 24), 0);
    connection_->delete_message_handle(original);
    connection_->delete_message_handle(fresh);
  }
}

TEST_F(PutActions, AnUnknownActionFailsThePut) {
  MQMD md = mqsim::message_descriptor();
  MQPMO pmo = testsupport::put_options();
  pmo.Action = 4;
  const Outcome o = put(pmo, &md);
  EXPECT_EQ(o.comp_code, MQCC_FAILED);
  EXPECT_EQ(o.reason, MQRC_ACTION_ERROR);
  EXPECT_EQ(qmgr_.depth("OUT.Q"), 0u);
}

TEST_F(PutActions, WithoutADescriptorTheHandlesGiveIt) {
  // A message got into a handle brings its descriptor; forwarded without an
  // MQMD, the new message takes the original's fields.
  MQMD first = mqsim::message_descriptor();
  first.Priority = 7;
  std::memcpy(first.CorrelId, "CORREL-OF-THE-ORIGINAL..", 24);
  MQPMO plain = testsupport::put_options();
  ASSERT_EQ(put(plain, &first, "original").comp_code, MQCC_OK);
  const MQHMSG got = connection_->create_message_handle();
  ASSERT_EQ(app_->get(queue_, got).outcome.comp_code, MQCC_OK);

  MQPMO forward = testsupport::put_options(got);
  forward.Action = MQACTP_FORWARD;
  ASSERT_EQ(put(forward, nullptr, "forwarded").comp_code, MQCC_OK);
  const auto received = app_->get(queue_);
  EXPECT_EQ(received.data, "forwarded");
  EXPECT_EQ(received.md.Priority, 7);
  EXPECT_EQ(std::memcmp(received.md.CorrelId, "CORREL-OF-THE-ORIGINAL..", 24), 0);

  // Output only: what the descriptor holds is not used, and it comes back
  // filled.
  MQMD output_only = mqsim::message_descriptor();
  output_only.Priority = 2;
  forward.Options |= MQPMO_MD_FOR_OUTPUT_ONLY;
  ASSERT_EQ(put(forward, &output_only, "again").comp_code, MQCC_OK);
  EXPECT_EQ(output_only.Priority, 7);
  EXPECT_EQ(app_->get(queue_).md.Priority, 7);

  // A handle without a message gives MQ's default descriptor; no handle at
  // all leaves nothing to put with.
  const MQHMSG empty = connection_->create_message_handle();
  connection_->set_property(empty, string_property("only", "this"));
  MQPMO fresh_message = testsupport::put_options(empty);
  ASSERT_EQ(put(fresh_message, nullptr).comp_code, MQCC_OK);
  EXPECT_EQ(received_properties(), (std::map<std::string, std::string>{{"only", "this"}}));
  MQPMO nothing = testsupport::put_options();
  const Outcome refused = put(nothing, nullptr);
  EXPECT_EQ(refused.reason, MQRC_MD_ERROR);
  connection_->delete_message_handle(got);
  connection_->delete_message_handle(empty);
}

TEST_F(PutActions, AGetWithoutADescriptorFillsTheHandles) {
  MQMD md = mqsim::message_descriptor();
  MQPMO pmo = testsupport::put_options();
  ASSERT_EQ(put(pmo, &md, "first").comp_code, MQCC_OK);
  // The new handle of a put holds that message's descriptor afterwards.
  const MQHMSG handle = connection_->create_message_handle();
  MQPMO reflect = testsupport::put_options();
  reflect.NewMsgHandle = handle;
  MQMD second = mqsim::message_descriptor();
  ASSERT_EQ(put(reflect, &second, "second").comp_code, MQCC_OK);

  // Without an MQMD the handle's descriptor is the input: the get matches
  // the second message's id and passes over the first.
  MQGMO gmo = testsupport::get_options(handle);
  gmo.MatchOptions = MQMO_MATCH_MSG_ID;
  char buffer[64];
  MQLONG length = 0;
  Outcome o;
  connection_->MQGET(queue_, nullptr, &gmo, sizeof buffer, buffer, &length, &o.comp_code,
                     &o.reason);
  ASSERT_EQ(o.comp_code, MQCC_OK) << o.reason;
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), "second");
  const auto descriptor = mqsim::MessageHandles::instance().descriptor(handle);
  ASSERT_TRUE(descriptor.has_value());
  EXPECT_EQ(std::memcmp(descriptor->MsgId, second.MsgId, 24), 0);
  EXPECT_EQ(qmgr_.depth("OUT.Q"), 1u);

  // Without a usable handle, or with the properties to come in the data,
  // MQ needs the descriptor.
  struct Refusal {
    const char* why;
    MQHMSG handle;
    MQLONG options;
    const char* queue;
  };
  const MQHOBJ forced = app_->open_queue("FORCED.Q");
  for (const Refusal& r :
       {Refusal{"no handle", MQHM_NONE, 0, "OUT.Q"},
        Refusal{"MQRFH2 forced by the options", handle, MQGMO_PROPERTIES_FORCE_MQRFH2, "OUT.Q"},
        Refusal{"MQRFH2 forced by the queue", handle, 0, "FORCED.Q"}}) {
    SCOPED_TRACE(r.why);
    MQGMO refused = testsupport::get_options(r.handle);
    refused.Options |= r.options;
    Outcome f;
    connection_->MQGET(std::string(r.queue) == "OUT.Q" ? queue_ : forced, nullptr, &refused,
                       sizeof buffer, buffer, &length, &f.comp_code, &f.reason);
    EXPECT_EQ(f.comp_code, MQCC_FAILED);
    EXPECT_EQ(f.reason, MQRC_MD_ERROR);
  }
  connection_->delete_message_handle(handle);
}

}  // namespace
