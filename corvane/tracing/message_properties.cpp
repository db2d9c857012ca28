#include "tracing/message_properties.h"

#include <cstring>

#include "agent/glue.h"
#include "exit/exit_user_area.h"
#include "mq/mq_constants.h"
#include "mq/mq_iep.h"

namespace corvane {

namespace {

void set_struc_id(char (&id)[4], const char (&text)[5]) { std::memcpy(id, text, 4); }

// The log of the connection when it is at debug level, else null.
AgentHandle debug_agent(const MQAXP* parms) {
  const ExitUserArea* area = user_area_of(parms);
  return area != nullptr && area->logLevel == 0 ? area->agent : nullptr;
}

const MQIEP* entry_points(const MQAXP* parms) {
  return parms != nullptr ? parms->Hconfig : nullptr;
}

MQLONG shown_length(MQLONG data_length, MQLONG buffer_length) {
  if (data_length < 0) return 0;
  return data_length < buffer_length ? data_length : buffer_length;
}

}  // namespace

MQCHARV property_name(std::string_view name) {
  MQCHARV charv{};
  charv.VSPtr = const_cast<char*>(name.data());
  charv.VSOffset = 0;
  charv.VSBufSize = 0;
  charv.VSLength = static_cast<MQLONG>(name.size());
  charv.VSCCSID = MQCCSI_APPL;
  return charv;
}

MQPD default_property_descriptor() {
  MQPD pd{};
  set_struc_id(pd.StrucId, "PD  ");
  pd.Version = 1;
  pd.Options = MQPD_NONE;
  pd.Support = MQPD_SUPPORT_OPTIONAL;
  pd.Context = MQPD_NO_CONTEXT;
  pd.CopyOptions = MQCOPY_DEFAULT;
  return pd;
}

MQIMPO default_inquire_options() {
  MQIMPO impo{};
  set_struc_id(impo.StrucId, "IMPO");
  impo.Version = 1;
  impo.Options = MQIMPO_INQ_FIRST;
  impo.RequestedEncoding = MQENC_NATIVE;
  impo.RequestedCCSID = MQCCSI_APPL;
  impo.ReturnedEncoding = MQENC_NATIVE;
  impo.ReturnedCCSID = 0;
  impo.Reserved1 = 0;
  impo.ReturnedName.VSCCSID = MQCCSI_APPL;
  return impo;
}

namespace {

struct Inquiry {
  MQLONG comp_code = MQCC_OK;
  MQLONG reason = MQRC_NONE;
  MQLONG data_length = 0;
};

Inquiry inquire(const MQAXP* parms, MQHCONN hconn, MQHMSG hmsg, std::string_view name,
                MQLONG buffer_length, void* buffer) {
  Inquiry result;
  const MQIEP* iep = entry_points(parms);
  if (iep == nullptr || iep->MQINQMP_Call == nullptr) {
    result.comp_code = MQCC_FAILED;
    return result;
  }
  MQIMPO impo = default_inquire_options();
  MQCHARV charv = property_name(name);
  MQPD pd = default_property_descriptor();
  MQLONG type = MQTYPE_STRING;
  iep->MQINQMP_Call(hconn, hmsg, &impo, &charv, &pd, &type, buffer_length, buffer,
                    &result.data_length, &result.comp_code, &result.reason);
  return result;
}

}  // namespace

void set_string_property(MQAXP* parms, MQHCONN* hconn, std::string_view name,
                         std::string_view value) {
  const MQIEP* iep = entry_points(parms);
  if (iep == nullptr || iep->MQSETMP_Call == nullptr || hconn == nullptr) return;
  MQSMPO smpo{};
  set_struc_id(smpo.StrucId, "SMPO");
  smpo.Version = 1;
  smpo.Options = MQSMPO_SET_FIRST;
  smpo.ValueEncoding = MQENC_NATIVE;
  smpo.ValueCCSID = MQCCSI_APPL;
  MQCHARV charv = property_name(name);
  MQPD pd = default_property_descriptor();
  MQLONG comp_code = MQCC_OK;
  MQLONG reason = MQRC_NONE;
  iep->MQSETMP_Call(*hconn, exit_message_handle(parms), &smpo, &charv, &pd, MQTYPE_STRING,
                    static_cast<MQLONG>(value.size()), const_cast<char*>(value.data()), &comp_code,
                    &reason);
  if (AgentHandle agent = debug_agent(parms)) {
    mq_i_logf(agent, AGENT_LOG_DEBUG, "   MQSETMP_Call for %s, CompCode:%d, Reason:%d, Value: %s.",
              name.data(), comp_code, reason, value.data());
  }
}

MQLONG query_property(MQAXP* parms, MQHCONN* hconn, std::string_view name, MQLONG buffer_length,
                      void* buffer, MQLONG mode, MQLONG* found, MQHMSG hmsg) {
  if (found != nullptr) *found = 0;
  if (hconn == nullptr || buffer == nullptr || buffer_length < 0) return 0;
  const auto* value = static_cast<const char*>(buffer);

  if (mode == kQueryOriginalHandleFirst && is_usable_handle(hmsg)) {
    const Inquiry original = inquire(parms, *hconn, hmsg, name, buffer_length, buffer);
    if (AgentHandle agent = debug_agent(parms)) {
      mq_i_logf(agent, AGENT_LOG_DEBUG,
                "   MQINQMP_Call for %s from OriginalMsgHandle, CompCode:%d, Reason:%d, "
                "DataLength:%d; %s='%.*s'.",
                name.data(), original.comp_code, original.reason, original.data_length, name.data(),
                static_cast<int>(shown_length(original.data_length, buffer_length)), value);
    }
    if (original.data_length > 0) {
      if (found != nullptr) *found = 1;
      return original.data_length;
    }
  }

  const Inquiry own =
      inquire(parms, *hconn, exit_message_handle(parms), name, buffer_length, buffer);
  if (AgentHandle agent = debug_agent(parms)) {
    mq_i_logf(agent, AGENT_LOG_DEBUG,
              "   MQINQMP_Call for %s, CompCode:%d, Reason:%d, DataLength:%d; %s='%.*s'.",
              name.data(), own.comp_code, own.reason, own.data_length, name.data(),
              static_cast<int>(shown_length(own.data_length, buffer_length)), value);
  }
  return own.data_length > 0 ? own.data_length : 0;
}
}  // namespace corvane

using namespace corvane;

extern "C" void SetStringPropertyForMsg(PMQAXP parms, PMQHCONN hconn, const char* name,
                                        const char* value) {
  if (name == nullptr || value == nullptr) return;
  set_string_property(parms, hconn, name, value);
}

extern "C" void DeleteMsgProperty(PMQAXP parms, PMQHCONN hconn, const char* name, MQHMSG hmsg) {
  if (!is_usable_handle(hmsg)) return;
  const MQIEP* iep = entry_points(parms);
  if (iep == nullptr || iep->MQDLTMP_Call == nullptr || hconn == nullptr || name == nullptr) {
    return;
  }
  MQDMPO dmpo{};
  set_struc_id(dmpo.StrucId, "DMPO");
  dmpo.Version = 1;
  dmpo.Options = MQDMPO_DEL_FIRST;
  MQCHARV charv = property_name(name);
  MQLONG comp_code = MQCC_OK;
  MQLONG reason = MQRC_NONE;
  iep->MQDLTMP_Call(*hconn, hmsg, &dmpo, &charv, &comp_code, &reason);
  if (AgentHandle agent = debug_agent(parms)) {
    mq_i_logf(agent, AGENT_LOG_DEBUG,
              "   MQDLTMP_Call for %s completed with CompCode:%d Reason:%d.", name, comp_code,
              reason);
  }
}

extern "C" MQLONG QueryMsgProperty(PMQAXP parms, PMQHCONN hconn, const char* name,
                                   MQLONG buffer_length, void* buffer, MQLONG mode, MQLONG* found,
                                   MQHMSG hmsg) {
  if (name == nullptr) {
    if (found != nullptr) *found = 0;
    return 0;
  }
  return query_property(parms, hconn, name, buffer_length, buffer, mode, found, hmsg);
}

extern "C" void ConvertBufferToMessageHandle(PMQAXP parms, PMQHCONN hconn, PMQMD msg_desc,
                                             MQLONG buffer_length, void* buffer) {
  const MQHMSG hmsg = exit_message_handle(parms);
  if (!is_usable_handle(hmsg)) return;
  const MQIEP* iep = entry_points(parms);
  if (iep == nullptr || iep->MQBUFMH_Call == nullptr || hconn == nullptr) return;
  MQBMHO bmho{};
  set_struc_id(bmho.StrucId, "BMHO");
  bmho.Version = 1;
  bmho.Options = MQBMHO_NONE;
  MQLONG data_length = 0;
  MQLONG comp_code = MQCC_OK;
  MQLONG reason = MQRC_NONE;
  iep->MQBUFMH_Call(*hconn, hmsg, &bmho, msg_desc, buffer_length, buffer, &data_length, &comp_code,
                    &reason);
  if (AgentHandle agent = debug_agent(parms)) {
    mq_i_logf(agent, AGENT_LOG_DEBUG,
              "  MQBUFMH_Call completed with CompCode:%d,Reason:%d,DataLength:%d.", comp_code,
              reason, data_length);
  }
}
