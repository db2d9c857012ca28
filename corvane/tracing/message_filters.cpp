#include "tracing/message_filters.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "exit/exit_user_area.h"
#include "exit/trace_levels.h"
#include "mq/mq_constants.h"
#include "mq/object_string.h"
#include "util/blank_fields.h"

namespace {

// A format name as the word its eight bytes make: one comparison a name.
constexpr std::uint64_t format_word(const char (&name)[9]) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | static_cast<unsigned char>(name[i]);
  return word;
}

}  // namespace

extern "C" int32_t isSupportedFormat(const char* format) {
  if (format == nullptr) return kFormatNotTraced;
  struct Known {
    std::uint64_t name;
    int32_t code;
  };
  static constexpr Known kFormats[] = {{format_word("MQHRF2  "), kFormatRfh2},
                                       {format_word("MQDEAD  "), kFormatDeadLetterHeader},
                                       {format_word("MQXMIT  "), kFormatTransmissionHeader},
                                       {format_word("MQSTR   "), kFormatString},
                                       {format_word("        "), kFormatNone}};
  std::uint64_t word;
  std::memcpy(&word, format, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  for (const Known& known : kFormats) {
    if (word == known.name) return known.code;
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
