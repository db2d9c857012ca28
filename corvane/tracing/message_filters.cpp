#include "tracing/message_filters.h"

#include <cstring>

#include "exit/exit_user_area.h"
#include "exit/trace_levels.h"
#include "mq/mq_constants.h"
#include "mq/object_string.h"
#include "util/blank_fields.h"

extern "C" int32_t isSupportedFormat(const char* format) {
  if (format == nullptr) return kFormatNotTraced;
  struct Known {
    const char* name;
    int32_t code;
  };
  static constexpr Known kFormats[] = {{"MQHRF2  ", kFormatRfh2},
                                       {"MQDEAD  ", kFormatDeadLetterHeader},
                                       {"MQXMIT  ", kFormatTransmissionHeader},
                                       {"MQSTR   ", kFormatString},
                                       {"        ", kFormatNone}};
  for (const Known& known : kFormats) {
    if (std::memcmp(format, known.name, 8) == 0) return known.code;
  }
  return format[0] == '\0' ? kFormatNone : kFormatNotTraced;
}

extern "C" int32_t isCorrelationEnabled(int32_t format_code, int32_t dest_tracing_level) {
  if (format_code > kFormatString && dest_tracing_level != TRACE_LEVEL_QUIET) return 1;
  return dest_tracing_level == TRACE_LEVEL_DEBUG ? 1 : 0;
}

extern "C" int32_t setOperationName(ExitUserArea* area, PMQOD* ppObjDesc) {
  if (area == nullptr || ppObjDesc == nullptr || *ppObjDesc == nullptr) return 0;
  const MQOD& od = **ppObjDesc;
  char object_name[sizeof od.ObjectName + 1];
  corvane::copy_field_text(od.ObjectName, sizeof od.ObjectName, object_name);

  if (od.ObjectType == MQOT_Q) {
    std::memcpy(area->operationName, object_name, sizeof object_name);
    area->objectType = MQOT_Q;
    return 0;
  }
  if (od.ObjectType != MQOT_TOPIC) return 0;
  if (area->pubsubSupport != 1) {
    area->msgTraced = 0;
    return -1;
  }
  area->objectType = MQOT_TOPIC;
  if (object_name[0] != '\0') {
    std::memcpy(area->operationName, object_name, sizeof object_name);
  } else {
    corvane::copy_object_string(od, area->operationName, sizeof area->operationName);
  }
  return 0;
}
