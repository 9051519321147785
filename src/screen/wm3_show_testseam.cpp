// The test seams of wm3_show.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/wm3_show_state.h"

namespace wm {

void wm3_show_own_reset_for_tests() {
  using namespace wm3_show_state;
  g_show = ShowState{};
  g_blocks = ResultBlocks{};
}

}  // namespace wm
