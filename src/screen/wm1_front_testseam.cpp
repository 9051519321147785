// The test seams of wm1_front.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/wm1_front_state.h"

namespace wm {

void wm_dbg_log_reset_for_tests() {
  using namespace wm1_front_state;
  g_mask = LogMask{};
}

void fe_choose_for_tests(bool terminal) {
  using namespace wm1_front_state;
  forced = true;
  g_local = terminal ? Local::terminal : Local::script;
}

}  // namespace wm
