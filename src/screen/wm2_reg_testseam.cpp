// The test seams of wm2_reg.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/wm2_reg_state.h"

namespace wm {

void wm2_reg_reset_for_tests() {
  using namespace wm2_reg_state;
  wdgt_copies().reset();
}

}  // namespace wm
