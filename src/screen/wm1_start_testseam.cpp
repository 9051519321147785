// The test seams of wm1_start.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/wm1_start_state.h"

namespace wm {

void wm_trace_reset_for_tests() {
  using namespace wm1_start_state;
  if (g_trace.html5 != nullptr) std::fclose(g_trace.html5);
  g_trace = WmTrace{};
  g_init_flag = 0;
}

}  // namespace wm
