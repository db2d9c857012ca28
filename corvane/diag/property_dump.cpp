// dumpProperties: every property of the exit message handle, one line each.
#include <cstring>
#include <vector>

#include "agent/glue.h"
#include "diag/dumps.h"
#include "exit/exit_user_area.h"
#include "mq/mq_constants.h"
#include "mq/mq_iep.h"
#include "tracing/message_properties.h"
#include "util/hex_text.h"

namespace {

constexpr std::size_t kInitialNameSize = 256;
constexpr std::size_t kInitialValueSize = 32767;
constexpr std::size_t kByteStringHexSize = 256;

template <typename T>
T read_value(const std::vector<char>& value) {
  T result{};
  std::memcpy(&result, value.data(), sizeof result < value.size() ? sizeof result : value.size());
  return result;
}

void write_property_line(AgentHandle agent, int name_length, const char* name, MQLONG type,
                         const std::vector<char>& value, MQLONG data_length) {
  const int value_length =
      static_cast<int>(data_length < 0 ? 0
                                       : (static_cast<std::size_t>(data_length) < value.size()
                                              ? static_cast<std::size_t>(data_length)
                                              : value.size()));
  switch (type) {
    case MQTYPE_NULL: mq_i_logf(agent, AGENT_LOG_DEBUG, "   %.*s : NULL", name_length, name); break;
    case MQTYPE_BOOLEAN:
      mq_i_logf(agent, AGENT_LOG_DEBUG, "  %.*s : %s", name_length, name,
                read_value<MQLONG>(value) != 0 ? "TRUE" : "FALSE");
      break;
    case MQTYPE_BYTE_STRING: {
      char hex[kByteStringHexSize];
      corvane::hex_into(hex, sizeof hex, value.data(), static_cast<std::size_t>(value_length));
      mq_i_logf(agent, AGENT_LOG_DEBUG, "  %.*s : X'%s'", name_length, name, hex);
      break;
    }
    case MQTYPE_INT8:
      mq_i_logf(agent, AGENT_LOG_DEBUG, "  %.*s : %u", name_length, name,
                static_cast<unsigned>(read_value<unsigned char>(value)));
      break;
    case MQTYPE_INT16:
      mq_i_logf(agent, AGENT_LOG_DEBUG, "  %.*s : %hd", name_length, name,
                read_value<MQINT16>(value));
      break;
    case MQTYPE_INT32:
      mq_i_logf(agent, AGENT_LOG_DEBUG, "   %.*s : %d", name_length, name,
                read_value<MQINT32>(value));
      break;
    case MQTYPE_INT64:
      mq_i_logf(agent, AGENT_LOG_DEBUG, "   %.*s : %lld", name_length, name,
                static_cast<long long>(read_value<MQINT64>(value)));
      break;
    case MQTYPE_FLOAT32:
      mq_i_logf(agent, AGENT_LOG_DEBUG, "  %.*s : %.12g", name_length, name,
                static_cast<double>(read_value<MQFLOAT32>(value)));
      break;
    case MQTYPE_FLOAT64:
      mq_i_logf(agent, AGENT_LOG_DEBUG, "  %.*s : %.18g", name_length, name,
                read_value<MQFLOAT64>(value));
      break;
    case MQTYPE_STRING:
      mq_i_logf(agent, AGENT_LOG_DEBUG, "   %.*s : '%.*s'", name_length, name, value_length,
                value.data());
      break;
    default:
      mq_i_logf(agent, AGENT_LOG_DEBUG, "   %.*s : <unrecognized data type>", name_length, name);
      break;
  }
}

}  // namespace

extern "C" void dumpProperties(PMQAXP pExitParms, PMQHCONN pHconn) {
  if (pExitParms == nullptr || pHconn == nullptr) return;
  const MQIEP* iep = pExitParms->Hconfig;
  if (iep == nullptr || iep->MQINQMP_Call == nullptr) return;
  const ExitUserArea* area = corvane::user_area_of(pExitParms);
  AgentHandle agent = area != nullptr ? area->agent : nullptr;

  char all[] = "%";
  MQCHARV name = corvane::property_name(all);
  std::vector<char> returned_name(kInitialNameSize);
  std::vector<char> value(kInitialValueSize);
  MQIMPO impo = corvane::default_inquire_options();
  impo.Options = MQIMPO_CONVERT_VALUE;
  impo.ReturnedName.VSPtr = returned_name.data();
  impo.ReturnedName.VSBufSize = static_cast<MQLONG>(returned_name.size());
  MQPD pd = corvane::default_property_descriptor();
  const MQHMSG hmsg = corvane::exit_message_handle(pExitParms);

  MQLONG comp_code = MQCC_OK;
  MQLONG reason = MQRC_NONE;
  int calls = 0;
  while (comp_code == MQCC_OK) {
    MQLONG type = MQTYPE_AS_SET;
    MQLONG data_length = 0;
    ++calls;
    iep->MQINQMP_Call(*pHconn, hmsg, &impo, &name, &pd, &type, static_cast<MQLONG>(value.size()),
                      value.data(), &data_length, &comp_code, &reason);
    if (comp_code == MQCC_OK) {
      const MQLONG shown = impo.ReturnedName.VSLength;
      const int name_length =
          static_cast<int>(shown < 0 ? 0
                                     : (static_cast<std::size_t>(shown) < returned_name.size()
                                            ? static_cast<std::size_t>(shown)
                                            : returned_name.size()));
      write_property_line(agent, name_length, returned_name.data(), type, value, data_length);
      impo.Options = MQIMPO_CONVERT_VALUE + MQIMPO_INQ_NEXT;
    } else if (reason == MQRC_PROPERTY_VALUE_TOO_BIG &&
               static_cast<std::size_t>(data_length) > value.size()) {
      value.resize(static_cast<std::size_t>(data_length));
      comp_code = MQCC_OK;
      impo.Options = MQIMPO_CONVERT_VALUE + MQIMPO_INQ_PROP_UNDER_CURSOR;
    } else if (reason == MQRC_PROPERTY_NAME_TOO_BIG &&
               impo.ReturnedName.VSLength > static_cast<MQLONG>(returned_name.size())) {
      returned_name.resize(static_cast<std::size_t>(impo.ReturnedName.VSLength));
      impo.ReturnedName.VSPtr = returned_name.data();
      impo.ReturnedName.VSBufSize = static_cast<MQLONG>(returned_name.size());
      comp_code = MQCC_OK;
      impo.Options = MQIMPO_CONVERT_VALUE + MQIMPO_INQ_PROP_UNDER_CURSOR;
    } else if (reason == MQRC_PROPERTY_NOT_AVAILABLE) {
      if (calls == 1) mq_i_log(agent, AGENT_LOG_DEBUG, "    None");
    } else {
      // Also ends a retry that would not make the buffers any bigger.
      mq_i_logf(agent, AGENT_LOG_DEBUG, "    MQINQMP failed with CompCode:%d Reason:%d", comp_code,
                reason);
    }
  }
}
