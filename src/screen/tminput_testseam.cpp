// The test seams of tminput.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/tminput_state.h"

namespace wm {

void tminput_reset_for_tests() {
  using namespace tminput_state;
  g = InputState{};
}

}  // namespace wm
