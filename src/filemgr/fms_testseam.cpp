// The test seams of fms.cpp that filemgr_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/fms_state.h"

void fms_reset_for_tests() {
  using namespace fms_state;
  for (const fms_fn*& t : g_tables) t = nullptr;
  fms_log = nullptr;
}
