#include "util/clock.h"

#include "util/platform.h"

extern "C" int64_t getMicroTime(void) { return corvane::platform::wall_clock_micros(); }
