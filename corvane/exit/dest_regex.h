// A compiled destination pattern. On POSIX systems it is a regex_t; other
// platforms keep the pattern text and let the agent match it.
#pragma once

#if defined(_WIN32)
struct DestRegex {
  const char* pattern;
};
#else
#include <regex.h>
typedef regex_t DestRegex;
#endif
