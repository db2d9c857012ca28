// What an exit asked of MQ through its MQIEP, as the tests see it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mq/mq_structs.h"

namespace mqsim {

struct MqCall {
  std::string function;  // "MQSETMP", "MQINQMP", "MQDLTMP", "MQBUFMH"
  MQHCONN hconn = 0;
  MQHMSG hmsg = 0;
  std::string name;            // the property name argument
  MQCHARV name_descriptor{};   // as passed (VSPtr not to be followed)
  MQLONG options = 0;          // Options of the option structure
  std::optional<MQIMPO> impo;  // copies of the structures passed
  std::optional<MQPD> pd;
  std::optional<MQSMPO> smpo;
  std::optional<MQDMPO> dmpo;
  std::optional<MQBMHO> bmho;
  MQLONG type = 0;                   // Type given (MQSETMP) or asked for (MQINQMP)
  MQLONG value_length = 0;           // ValueLength or BufferLength
  std::vector<unsigned char> value;  // value set, or buffer given to MQBUFMH
  // Results.
  MQLONG comp_code = 0;
  MQLONG reason = 0;
  MQLONG data_length = 0;
  MQLONG returned_type = 0;
  std::string returned_name;
};

}  // namespace mqsim
