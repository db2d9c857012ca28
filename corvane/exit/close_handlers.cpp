// MQCLOSE takes a handle out of the connection's object table, so that a
// value MQ hands out again later is learned afresh and the table holds only
// what is open.
#include "diag/dumps.h"
#include "exit/api_exits.h"
#include "exit/exit_boundary.h"
#include "exit/exit_conventions.h"
#include "exit/object_table.h"
#include "mq/mq_constants.h"

namespace corvane {

namespace {

void close_before(MQAXP* parms, MQHOBJ** ppHobj) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  const HandlerLog log(*area);
  log.debug_line("MQCLOSE");
  log.debug_line(" CLOSE BEFORE");
  area->closePending = ppHobj != nullptr && *ppHobj != nullptr ? 1 : 0;
  if (area->closePending != 0) area->closingHobj = **ppHobj;
  if (log.debug() && area->closePending != 0) {
    log.debug_format("  CloseBefore: Hobj = %d.", area->closingHobj);
  }
  log.separator();
}

void close_after(MQAXP* parms, MQLONG* comp_code, MQLONG* reason) {
  ExitUserArea* area = user_area_of(parms);
  if (area == nullptr) return;
  const HandlerLog log(*area);
  log.debug_line(" CLOSE AFTER");
  // A close that failed leaves the handle open: it keeps its destination.
  const bool closed = comp_code == nullptr || *comp_code != MQCC_FAILED;
  if (area->closePending != 0 && closed) {
    removeObjHandleNode(area->objectTable, area->closingHobj);
  }
  if (log.debug()) {
    if (area->closePending != 0) {
      log.debug_format("  CloseAfter: Hobj = %d; %s.", area->closingHobj,
                       closed ? "forgotten" : "kept, the close failed");
    }
    fprint_int(log.agent(), "CompCode", comp_code);
    fprint_int(log.agent(), "Reason", reason);
  }
  area->closePending = 0;
  log.separator();
}

}  // namespace

}  // namespace corvane

extern "C" void CloseBefore(PMQAXP pExitParms, PMQAXC, PMQHCONN, PPMQHOBJ ppHobj, PMQLONG, PMQLONG,
                            PMQLONG) {
  corvane::run_guarded([&] { corvane::close_before(pExitParms, ppHobj); });
}

extern "C" void CloseAfter(PMQAXP pExitParms, PMQAXC, PMQHCONN, PPMQHOBJ, PMQLONG,
                           PMQLONG pCompCode, PMQLONG pReason) {
  corvane::run_guarded([&] { corvane::close_after(pExitParms, pCompCode, pReason); });
}
