#include "exit/exit_user_area.h"

#include <cstring>

namespace corvane {

ExitUserArea* user_area_of(const MQAXP* parms) {
  if (parms == nullptr) return nullptr;
  ExitUserArea* area = nullptr;
  std::memcpy(&area, parms->ExitUserArea, sizeof area);
  return area;
}

void store_user_area(MQAXP* parms, ExitUserArea* area) {
  std::memset(parms->ExitUserArea, 0, sizeof parms->ExitUserArea);
  std::memcpy(parms->ExitUserArea, &area, sizeof area);
}

}  // namespace corvane
