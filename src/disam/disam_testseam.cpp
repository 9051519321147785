// The test seams of disam.cpp that disam_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "disam/disam_testseam.h"
#include "disam/internal/disam_state.h"

void disam_reset_for_tests() {
  using namespace disam_state;
  opens.clear();
  iserrno = 0;
  isreclen = 0;
}
