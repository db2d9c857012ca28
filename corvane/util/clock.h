// The wall clock the exit stamps spans with.
#pragma once

#include <cstdint>

extern "C" {

// Wall clock in microseconds since 1970-01-01 UTC.
int64_t getMicroTime(void);

}  // extern "C"
