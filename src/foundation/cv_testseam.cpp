// The test seams of cv.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"
#include "foundation/internal/cv_state.h"

void cv_reset_for_tests() {
  using namespace cv_state;
  g_addrs.reset();
  cv_init();
}
