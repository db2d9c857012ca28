// Bad input at the exit's edges, given to the built module's functions as MQ
// could give them: structures of version 1 (allocated at exactly their
// version-1 size, so that a sanitizer build catches any read past them),
// null pointers, blank and NUL-padded names, property values of the wrong
// type or of large sizes, unusable handles, huge messages in debug mode.
// The exit must neither crash nor change what the application passed.
#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exit_fixture.h"
#include "mq/mq_exits.h"
#include "mq_app.h"

namespace {

using testsupport::MqApp;

// A structure held in storage of exactly `size` bytes.
template <typename T>
struct Sized {
  explicit Sized(std::size_t size, const T& value) : size_(size) {
    storage_.reset(static_cast<unsigned char*>(std::malloc(size)));
    std::memcpy(storage_.get(), &value, size);
  }
  T* get() { return reinterpret_cast<T*>(storage_.get()); }
  std::vector<unsigned char> bytes() const {
    return std::vector<unsigned char>(storage_.get(), storage_.get() + size_);
  }
  struct Free {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  std::size_t size_;
  std::unique_ptr<unsigned char, Free> storage_;
};

class EdgeInputs : public testsupport::ExitFixture {
 protected:
  void SetUp() override {
    ExitFixture::SetUp();
    qmgr_.define_queue("APP.Q");
    agent().edit_script([](recording::Script& s) { s.log_level = 0; });  // every dump
    connection_ = qmgr_.connect();
    module_ = dlopen(installed_.module_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override { dlclose(module_); }

  template <typename Exit>
  Exit* function(const char* name) {
    return reinterpret_cast<Exit*>(dlsym(module_, name));
  }

  // The connection's MQAXP as a version-1 structure: 248 bytes.
  Sized<MQAXP> version1_parms(MQLONG reason, MQLONG function) {
    MQAXP parms = connection_->exit().prepare_call(reason, function);
    parms.Version = 1;
    return Sized<MQAXP>(248, parms);
  }

  std::unique_ptr<mqsim::Connection> connection_;
  void* module_ = nullptr;
};

TEST_F(EdgeInputs, VersionOneStructuresAreReadNoFurtherThanVersionOne) {
  MQHCONN hconn = connection_->hconn();
  MQHOBJ hobj = 7;
  Sized<MQMD> md(324, testsupport::message_descriptor());
  md.get()->Version = 1;
  Sized<MQPMO> pmo(128, testsupport::put_options());
  pmo.get()->Version = 1;
  Sized<MQGMO> gmo(72, testsupport::get_options());
  gmo.get()->Version = 1;
  Sized<MQOD> od(168, testsupport::queue_descriptor("APP.Q"));
  od.get()->Version = 1;
  MQCBC full_cbc{};
  full_cbc.Version = 1;
  full_cbc.CallType = MQCBCT_MSG_REMOVED;
  Sized<MQCBC> cbc(56, full_cbc);
  MQAXC full_context = connection_->exit().context();
  full_context.Version = 1;
  Sized<MQAXC> context(392, full_context);
  char data[] = "payload";
  PMQVOID buffer = data;
  MQLONG length = 7, data_length = 7, cc = 0, rc = 0;
  PMQLONG pdata_length = &data_length;
  PMQMD pmd = md.get();
  PMQPMO ppmo = pmo.get();
  PMQGMO pgmo = gmo.get();
  PMQOD pod = od.get();
  PMQCBC pcbc = cbc.get();
  PMQHOBJ phobj = &hobj;
  const auto before = std::make_tuple(md.bytes(), pmo.bytes(), gmo.bytes(), od.bytes());

  for (bool version1_parms_too : {false, true}) {
    SCOPED_TRACE(version1_parms_too);
    auto v1 = version1_parms(MQXR_BEFORE, MQXF_PUT);
    auto parms = [&](MQLONG reason, MQLONG fn) {
      return version1_parms_too ? v1.get() : &connection_->exit().prepare_call(reason, fn);
    };
    function<MQ_OPEN_EXIT>("OpenAfter")(parms(MQXR_AFTER, MQXF_OPEN), context.get(), &hconn, &pod,
                                        &length, &phobj, &cc, &rc);
    function<MQ_PUT_EXIT>("PutBefore")(parms(MQXR_BEFORE, MQXF_PUT), context.get(), &hconn, &hobj,
                                       &pmd, &ppmo, &length, &buffer, &cc, &rc);
    function<MQ_PUT_EXIT>("PutAfter")(parms(MQXR_AFTER, MQXF_PUT), context.get(), &hconn, &hobj,
                                      &pmd, &ppmo, &length, &buffer, &cc, &rc);
    function<MQ_PUT1_EXIT>("Put1Before")(parms(MQXR_BEFORE, MQXF_PUT1), context.get(), &hconn, &pod,
                                         &pmd, &ppmo, &length, &buffer, &cc, &rc);
    function<MQ_PUT1_EXIT>("Put1After")(parms(MQXR_AFTER, MQXF_PUT1), context.get(), &hconn, &pod,
                                        &pmd, &ppmo, &length, &buffer, &cc, &rc);
    function<MQ_GET_EXIT>("GetAfter")(parms(MQXR_AFTER, MQXF_GET), context.get(), &hconn, &hobj,
                                      &pmd, &pgmo, &length, &buffer, &pdata_length, &cc, &rc);
    function<MQ_CALLBACK_EXIT>("CallbackBefore")(parms(MQXR_BEFORE, MQXF_CALLBACK), context.get(),
                                                 &hconn, &pmd, &pgmo, &buffer, &pcbc);
  }
  EXPECT_EQ(before, std::make_tuple(md.bytes(), pmo.bytes(), gmo.bytes(), od.bytes()));
  EXPECT_EQ(std::string(data), "payload");
}

TEST_F(EdgeInputs, NullPointersWhereMqAllowsThem) {
  MQHCONN hconn = connection_->hconn();
  PMQMD no_md = nullptr;
  PMQPMO no_pmo = nullptr;
  PMQGMO no_gmo = nullptr;
  PMQOD no_od = nullptr;
  PMQCBC no_cbc = nullptr;
  PMQVOID no_buffer = nullptr;
  MQLONG cc = 0, rc = 0;
  MQAXP& parms = connection_->exit().prepare_call(MQXR_BEFORE, MQXF_PUT);
  MQAXC& context = connection_->exit().context();
  MQMD md = testsupport::message_descriptor();
  PMQMD pmd = &md;

  function<MQ_PUT_EXIT>("PutBefore")(&parms, &context, &hconn, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  function<MQ_PUT_EXIT>("PutBefore")(&parms, &context, &hconn, nullptr, &no_md, &no_pmo, nullptr,
                                     &no_buffer, &cc, &rc);
  function<MQ_PUT_EXIT>("PutBefore")(&parms, &context, &hconn, nullptr, &pmd, &no_pmo, nullptr,
                                     &no_buffer, nullptr, nullptr);
  function<MQ_PUT_EXIT>("PutAfter")(&parms, &context, &hconn, nullptr, &pmd, &no_pmo, nullptr,
                                    nullptr, nullptr, nullptr);
  function<MQ_PUT1_EXIT>("Put1Before")(&parms, &context, &hconn, &no_od, &pmd, &no_pmo, nullptr,
                                       nullptr, nullptr, nullptr);
  function<MQ_PUT1_EXIT>("Put1After")(&parms, &context, &hconn, nullptr, &pmd, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  function<MQ_GET_EXIT>("GetAfter")(&parms, &context, &hconn, nullptr, &pmd, &no_gmo, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
  function<MQ_CALLBACK_EXIT>("CallbackBefore")(&parms, &context, &hconn, &pmd, &no_gmo, nullptr,
                                               &no_cbc);
  function<MQ_OPEN_EXIT>("OpenAfter")(&parms, &context, &hconn, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  function<MQ_SUB_EXIT>("SubBefore")(&parms, &context, &hconn, nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
  function<MQ_INIT_EXIT>("Terminate")(nullptr, nullptr, nullptr, nullptr);
  function<MQ_INIT_EXIT>("EntryPoint")(nullptr, nullptr, nullptr, nullptr);
  EXPECT_THAT(agent().log_texts(), testing::Contains("  PutBefore: MQMD is NULL, exit..."));
}

TEST_F(EdgeInputs, BlankAndNulPaddedNamesAndUnusableHandles) {
  MqApp app(*connection_);
  MQHCONN hconn = connection_->hconn();
  MQAXC& context = connection_->exit().context();
  MQLONG cc = 0, rc = 0, length = 1;
  char data[] = "x";
  PMQVOID buffer = data;
  for (const std::string& name : {std::string(48, ' '), std::string(48, '\0'),
                                  std::string("A\0B", 3) + std::string(45, ' ')}) {
    MQOD od = testsupport::queue_descriptor("");
    std::memcpy(od.ObjectName, name.data(), 48);
    MQMD md = testsupport::message_descriptor();
    MQPMO pmo = testsupport::put_options(MQHM_UNUSABLE_HMSG);
    PMQOD pod = &od;
    PMQMD pmd = &md;
    PMQPMO ppmo = &pmo;
    MQAXP& parms = connection_->exit().prepare_call(MQXR_BEFORE, MQXF_PUT1);
    std::memcpy(parms.QMgrName, name.data(), 48);
    for (MQHMSG handle : {MQHM_NONE, MQHM_UNUSABLE_HMSG}) {
      parms.ExitMsgHandle = handle;
      function<MQ_PUT1_EXIT>("Put1Before")(&parms, &context, &hconn, &pod, &pmd, &ppmo, &length,
                                           &buffer, &cc, &rc);
      function<MQ_PUT1_EXIT>("Put1After")(&parms, &context, &hconn, &pod, &pmd, &ppmo, &length,
                                          &buffer, &cc, &rc);
    }
  }
  EXPECT_EQ(agent().count("i_alloc_spanctx"), 0u);  // no usable exit handle
}

TEST_F(EdgeInputs, PropertiesOfTheWrongTypeOrOfLargeSizes) {
  MqApp app(*connection_);
  const MQHMSG original = connection_->create_message_handle();
  connection_->set_property(original,
                            mqsim::typed_property<MQINT32>("traceparent", MQTYPE_INT32, 42));
  connection_->set_property(
      original, mqsim::bytes_property("tracestate", std::vector<unsigned char>(70000, 0x2C)));
  connection_->set_property(original, mqsim::string_property(std::string(4095, 'n'), "long"));
  const MQHOBJ q = app.open_queue("APP.Q");
  ASSERT_EQ(app.put(q, "x", nullptr, original).comp_code, MQCC_OK);
  const auto got = app.get(q, connection_->create_message_handle());
  EXPECT_EQ(got.data, "x");
  EXPECT_EQ(agent().count("i_alloc_span"), 2u);

  // A context of the wrong type and of a large size on the get side.
  const MQHOBJ q2 = app.open_queue("APP.Q");
  MQAXP& parms = connection_->exit().prepare_call(MQXR_AFTER, MQXF_GET);
  connection_->set_property(
      parms.ExitMsgHandle,
      mqsim::bytes_property("dunrik.spanctx", std::vector<unsigned char>(4000, '-')));
  MQHCONN hconn = connection_->hconn();
  MQMD md = testsupport::message_descriptor();
  MQGMO gmo = testsupport::get_options();
  PMQMD pmd = &md;
  PMQGMO pgmo = &gmo;
  MQLONG length = 0, data_length = 0, cc = 0, rc = 0;
  PMQLONG pdata_length = &data_length;
  PMQVOID buffer = nullptr;
  MQHOBJ hobj = q2;
  function<MQ_GET_EXIT>("GetAfter")(&parms, &connection_->exit().context(), &hconn, &hobj, &pmd,
                                    &pgmo, &length, &buffer, &pdata_length, &cc, &rc);
  EXPECT_EQ(agent().count("i_alloc_span"), 2u);  // no span from a context that does not fit
}

TEST_F(EdgeInputs, HugeMessagesInDebugModeDumpAtMost8192Bytes) {
  MqApp app(*connection_);
  const MQHOBJ q = app.open_queue("APP.Q");
  agent().reset();
  agent().edit_script([](recording::Script& s) { s.log_level = 0; });
  const std::string huge(1 << 20, 'h');
  ASSERT_EQ(app.put(q, huge).comp_code, MQCC_OK);
  const auto got = app.get(q, MQHM_NONE, 1 << 20);
  EXPECT_EQ(got.data.size(), huge.size());
  std::size_t hex_lines = 0;
  for (const auto& line : agent().log_texts()) {
    if (line.size() == 72 &&
        line.find("68686868 68686868 68686868 68686868") != std::string::npos) {
      ++hex_lines;
    }
  }
  EXPECT_EQ(hex_lines, 3u * 8192 / 16);  // put before, put after, get after
}

}  // namespace
