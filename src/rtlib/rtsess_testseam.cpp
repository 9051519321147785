// The test seams of rtsess.cpp that rtlib_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "rtlib/rtlib_testseam.h"
#include "rtlib/internal/rtsess_state.h"

void rtsess_reset_for_tests() {
  using namespace rtsess_state;
  g = SessState{};
}
