#include "diag/mq_code_names.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace corvane {

namespace {

struct CodeName {
  MQLONG value;
  const char* name;
};

// Every code MQ defines, generated from MQ's own list: sorted by value, as
// the lookup needs.
#include "mq_code_table.inc"

template <std::size_t N>
constexpr bool sorted_by_value(const CodeName (&table)[N]) {
  for (std::size_t i = 1; i < N; ++i) {
    if (table[i - 1].value >= table[i].value) return false;
  }
  return true;
}
static_assert(sorted_by_value(kCompletions) && sorted_by_value(kReasons),
              "the list of MQ codes must be sorted by value, one name each");

template <std::size_t N>
const char* name_of(const CodeName (&table)[N], MQLONG value) {
  const auto* it =
      std::lower_bound(std::begin(table), std::end(table), value,
                       [](const CodeName& entry, MQLONG v) { return entry.value < v; });
  return it != std::end(table) && it->value == value ? it->name : "";
}

}  // namespace

const char* completion_code_name(MQLONG comp_code) { return name_of(kCompletions, comp_code); }

const char* reason_code_name(MQLONG reason) { return name_of(kReasons, reason); }

}  // namespace corvane
