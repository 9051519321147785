// The test seams of dbglog.cpp that interp_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "interp/interp_testseam.h"
#include "interp/internal/dbglog_state.h"

void dbglog_reset_for_tests() {
  using namespace dbglog_state;
  if (g_log.file != nullptr) std::fclose(g_log.file);
  g_log = LogState{};
}
