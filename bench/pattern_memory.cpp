// What a connection's destination patterns hold in memory after many
// distinct names: glibc's matcher keeps every state it builds for a
// compiled pattern, so one compiled copy that sees name after name grows
// until it is freed. The exit compiles its patterns afresh now and then;
// beside it, the same pattern kept compiled for the whole run.
//   build/release/bench/pattern_memory [names]
#include <malloc.h>
#include <regex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exit/exit_user_area.h"
#include "exit/trace_levels.h"

namespace {

// Within every bound a pattern must keep, and costly for the matcher: a
// name's every 'A' starts a state that looks twenty characters on.
constexpr const char* kPattern = ".*A.{20}";

double heap_megabytes() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// A dynamic queue's name as an application makes one from MQ's: a prefix
// and hex digits (here 32, from a counter mixed up).
std::string dynamic_queue(unsigned long i) {
  char name[48];
  const unsigned long long mixed = (i + 1) * 0x9E3779B97F4A7C15ULL;
  std::snprintf(name, sizeof name, "AMQ.%016llX%016llX", mixed, mixed * 0xBF58476D1CE4E5B9ULL);
  return name;
}

// A name of 40 A's and B's, the worst case for the pattern: every state
// the matcher can build is a different mix of them.
std::string mixed_letters(unsigned long i) {
  std::string name(40, 'B');
  unsigned long long bits = (i + 1) * 0x9E3779B97F4A7C15ULL;
  for (std::size_t c = 0; c < name.size(); ++c, bits = bits * 6364136223846793005ULL + 1) {
    if ((bits >> 33 & 1) != 0) name[c] = 'A';
  }
  return name;
}

struct Growth {
  double kept;        // one compiled copy for the whole run
  double connection;  // a connection's patterns, compiled afresh now and then
};

template <typename Name>
Growth measure(unsigned long names, Name&& name_of) {
  Growth growth{};
  const double start = heap_megabytes();
  regex_t kept;
  if (regcomp(&kept, kPattern, REG_EXTENDED) != 0) std::exit(2);
  for (unsigned long i = 0; i < names; ++i) regexec(&kept, name_of(i).c_str(), 0, nullptr, 0);
  growth.kept = heap_megabytes() - start;
  regfree(&kept);

  auto* area = static_cast<ExitUserArea*>(std::calloc(1, sizeof(ExitUserArea)));
  if (area == nullptr) std::exit(2);
  area->monitorLevel = 3;
  area->destRegexOffDefault = kBuiltInOffPattern;
  area->destRegexQuiet = strdup(kPattern);
  const double before = heap_megabytes();
  corvane::prepare_dest_patterns(area);
  for (unsigned long i = 0; i < names; ++i) getMsgDestTraceLevel(area, name_of(i).c_str());
  growth.connection = heap_megabytes() - before;
  corvane::release_dest_patterns(area);
  std::free(area->destRegexQuiet);
  std::free(area);
  return growth;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long names = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  std::printf("pattern %s, %lu distinct names; heap held afterwards, in MB\n", kPattern, names);
  std::printf("%-34s %12s %12s\n", "names", "kept copy", "connection");
  const Growth queues = measure(names, dynamic_queue);
  std::printf("%-34s %12.1f %12.1f\n", "dynamic queues (AMQ. + 32 hex)", queues.kept,
              queues.connection);
  const Growth letters = measure(names, mixed_letters);
  std::printf("%-34s %12.1f %12.1f\n", "40 letters of A and B", letters.kept, letters.connection);
  return 0;
}
