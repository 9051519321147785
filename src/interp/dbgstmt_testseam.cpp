// The test seams of dbgstmt.cpp that interp_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "interp/interp_testseam.h"
#include "interp/internal/dbgstmt_state.h"

void dbgstmt_reset_for_tests() {
  using namespace dbgstmt_state;
  g_dbgif = nullptr;
  g_dbgstmt = nullptr;
}
