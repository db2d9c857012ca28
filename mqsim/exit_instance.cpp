#include "exit_instance.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "blank_padded.h"
#include "message_handles.h"

namespace mqsim {

namespace {

static_assert(sizeof(MQXEPO) == 40);

void set_struc_id(char (&id)[4], const char* text) { std::memcpy(id, text, 4); }

std::string charv_text(const MQCHARV& value) {
  if (value.VSPtr == nullptr || value.VSLength <= 0) {
    if (value.VSPtr != nullptr && value.VSLength == MQVS_NULL_TERMINATED) {
      return std::string(static_cast<const char*>(value.VSPtr));
    }
    return {};
  }
  return std::string(static_cast<const char*>(value.VSPtr),
                     static_cast<std::size_t>(value.VSLength));
}

MQTID next_thread_number() {
  static std::atomic<MQTID> counter{0};
  return ++counter;
}

}  // namespace

ExitInstance::ExitInstance(std::shared_ptr<ExitModule> module, std::string_view qmgr_name,
                           MQHCONN hconn, const ApplicationIdentity& identity,
                           const ExitSettings& settings)
    : module_(std::move(module)),
      settings_(settings),
      exit_message_handle_(MessageHandles::instance().create(hconn)) {
  static_assert(offsetof(ConfigBlock, iep) == 0);
  set_struc_id(config_.iep.StrucId, "IEP ");
  config_.iep.Version = MQIEP_VERSION_1;
  config_.iep.StrucLength = sizeof(MQIEP);
  config_.iep.MQXEP_Call = &ExitInstance::mqxep_call;
  config_.iep.MQSETMP_Call = &MessageHandles::mqsetmp;
  config_.iep.MQINQMP_Call = &MessageHandles::mqinqmp;
  config_.iep.MQDLTMP_Call = &MessageHandles::mqdltmp;
  config_.iep.MQBUFMH_Call = &MessageHandles::mqbufmh;
  config_.owner = this;

  set_struc_id(parms_.StrucId, "AXP ");
  parms_.Version = identity.parms_version;
  parms_.ExitId = MQXT_API_EXIT;
  parms_.APICallerType = MQXACT_EXTERNAL;
  fill_blank_padded(parms_.ExitData, module_->definition().data);
  fill_blank_padded(parms_.ExitInfoName, module_->definition().name);
  fill_blank_padded(parms_.QMgrName, qmgr_name);
  parms_.Hconfig = &config_.iep;
  if (parms_.Version >= MQAXP_VERSION_2) parms_.ExitMsgHandle = exit_message_handle_;

  set_struc_id(context_.StrucId, "AXC ");
  context_.Version = identity.context_version;
  take_identity(identity);
  context_.ProcessId = static_cast<MQPID>(getpid());
  context_.ThreadId = next_thread_number();
}

void ExitInstance::take_identity(const ApplicationIdentity& identity) {
  context_.Environment = identity.environment;
  fill_blank_padded(context_.UserId, identity.user_id);
  fill_blank_padded(context_.ConnectionName, identity.connection_name);
  fill_blank_padded(context_.ApplName, identity.appl_name);
  context_.ApplType = identity.appl_type;
  fill_blank_padded(context_.ChannelName, identity.channel_name);
  context_.pChannelDefinition = nullptr;
  if (context_.Version >= MQAXC_VERSION_2 && identity.channel_type != 0) {
    fill_blank_padded(channel_definition_.ChannelName, identity.channel_name);
    channel_definition_.Version = 1;
    channel_definition_.ChannelType = identity.channel_type;
    context_.pChannelDefinition = &channel_definition_;
  }
}

ExitInstance::~ExitInstance() { MessageHandles::instance().destroy(exit_message_handle_); }

void ExitInstance::begin_api_call() {
  MessageHandles::instance().replace_all(exit_message_handle_, {});
  if (parms_.Version >= MQAXP_VERSION_2 && settings_.exit_handle_supplied_every_call) {
    parms_.ExitMsgHandle = exit_message_handle_;
  }
}

MQAXP& ExitInstance::prepare_call(MQLONG reason, MQLONG function) {
  parms_.ExitReason = reason;
  parms_.Function = function;
  parms_.ExitResponse = MQXCC_OK;
  parms_.ExitResponse2 = MQXR2_DEFAULT_CONTINUATION;
  return parms_;
}

MQHMSG ExitInstance::current_message_handle() const {
  return parms_.Version >= MQAXP_VERSION_2 ? parms_.ExitMsgHandle : MQHM_NONE;
}

bool ExitInstance::initialise(MQLONG& comp_code, MQLONG& reason) {
  std::memset(parms_.ExitUserArea, 0, sizeof parms_.ExitUserArea);
  prepare_call(MQXR_CONNECTION, MQXF_INIT);
  comp_code = MQCC_OK;
  reason = MQRC_NONE;
  module_->entry_point()(&parms_, &context_, &comp_code, &reason);
  return parms_.ExitResponse != MQXCC_FAILED;
}

void ExitInstance::terminate() {
  PMQFUNC term = registered(MQXR_CONNECTION, MQXF_TERM);
  if (term == nullptr) return;
  prepare_call(MQXR_CONNECTION, MQXF_TERM);
  MQLONG comp_code = MQCC_OK;
  MQLONG reason = MQRC_NONE;
  reinterpret_cast<MQ_TERM_EXIT*>(term)(&parms_, &context_, &comp_code, &reason);
  // MQ resets the user area once the exit has ended.
  std::memset(parms_.ExitUserArea, 0, sizeof parms_.ExitUserArea);
}

std::string ExitInstance::exit_property_prefix() const {
  for (const auto& registration : registrations_) {
    if (registration.function == MQXF_INIT && registration.options) {
      return registration.exit_properties;
    }
  }
  return {};
}

PMQFUNC ExitInstance::registered(MQLONG reason, MQLONG function) const {
  // A later registration of the same pair replaces an earlier one.
  for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
    if (it->reason == reason && it->function == function) return it->entry;
  }
  return nullptr;
}

void ExitInstance::mqxep_call(MQHCONFIG hconfig, MQLONG exit_reason, MQLONG function, PMQFUNC entry,
                              PMQXEPO options, PMQLONG comp_code, PMQLONG reason) {
  if (comp_code == nullptr || reason == nullptr) return;
  if (hconfig == nullptr || std::memcmp(hconfig->StrucId, "IEP ", 4) != 0) {
    *comp_code = MQCC_FAILED;
    *reason = MQRC_HCONFIG_ERROR;
    return;
  }
  auto* block = reinterpret_cast<ConfigBlock*>(hconfig);
  block->owner->register_function(exit_reason, function, entry, options, comp_code, reason);
}

void ExitInstance::register_function(MQLONG exit_reason, MQLONG function, PMQFUNC entry,
                                     const MQXEPO* options, MQLONG* comp_code, MQLONG* reason) {
  ++mqxep_calls_;
  if (settings_.fault.nth == mqxep_calls_) {
    *comp_code = MQCC_FAILED;
    *reason = settings_.fault.reason;
    return;
  }
  const bool connection_pair = function == MQXF_INIT || function == MQXF_TERM;
  if (connection_pair != (exit_reason == MQXR_CONNECTION) ||
      (exit_reason != MQXR_CONNECTION && exit_reason != MQXR_BEFORE && exit_reason != MQXR_AFTER)) {
    *comp_code = MQCC_FAILED;
    *reason = MQRC_EXIT_REASON_ERROR;
    return;
  }
  if (options != nullptr && std::memcmp(options->StrucId, "XEPO", 4) != 0) {
    *comp_code = MQCC_FAILED;
    *reason = MQRC_XEPO_ERROR;
    return;
  }
  Registration registration{exit_reason, function, entry, std::nullopt, {}};
  if (options != nullptr) {
    registration.options = *options;
    registration.exit_properties = charv_text(options->ExitProperties);
  }
  // MQ's client: "On a client, API exit properties are not supported."
  if (settings_.host == ExitHost::kClient && !registration.exit_properties.empty()) {
    *comp_code = MQCC_FAILED;
    *reason = MQRC_EXIT_PROPS_NOT_SUPPORTED;
    return;
  }
  registrations_.push_back(std::move(registration));
  *comp_code = MQCC_OK;
  *reason = MQRC_NONE;
}

}  // namespace mqsim
