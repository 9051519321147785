// The test seams of wm3_prep.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/wm3_prep_state.h"

namespace wm {

void status_area_reset_for_tests() {
  using namespace wm3_prep_state;
  if (status_area().msg_list != 0) la_free_fi(status_area().msg_list);
  status_area() = StatusArea{};
  g_box_capacity = g_box_allocs = 0;
  g_box_array = false;
  g_msg_line.clear();
}

}  // namespace wm
