// The test seams of rm.cpp that report_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "report/report_testseam.h"
#include "report/internal/rm_state.h"

using namespace rm_state;

void rm_reset_for_tests() {
  rm_dbg_log = nullptr;
  rm_pool = nullptr;
  g_reports.reset();
}
