// The test seams of fmaudit.cpp that filemgr_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/fmaudit_state.h"

void audit_maps_reset_for_tests() {
  using namespace fmaudit_state;
  audit_maps().clear();
}
