#include "exit/exit_user_area.h"

#include <cstring>

namespace corvane {

void store_user_area(MQAXP* parms, ExitUserArea* area) {
  std::memset(parms->ExitUserArea, 0, sizeof parms->ExitUserArea);
  std::memcpy(parms->ExitUserArea, &area, sizeof area);
}

}  // namespace corvane
