// The test seams of fmproto.cpp that filemgr_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/fmproto_state.h"

void fmproto_reset_for_tests() {
  using namespace fmproto_state;
  allow_zero = -1;
}
