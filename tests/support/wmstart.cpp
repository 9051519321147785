/*
 * Starts the front end on freshly reset screen state before handing over the keymap; ending resets
 * the ready flag, model, show and screen.
 */
#include "support/wmstart.h"

#include "foundation/foundation.h"
#include "screen/screen_testseam.h"
#include "screen/screen.h"
#include "screen/internal/wmfe_script.h"

bool start_window_manager() {
  com->com_conn = 0;
  wm::fe_choose_for_tests(false);
  wm::scr_reset_for_tests();
  if (wm::wm_start_front(0, 0) != 1) return false;
  wm::keymap_hand_over(wm::KeymapGroup{"DATA ENTRY", {}}, true);
  // False here means the front end did start, but no keymap is set.
  return wm::xwm().show.keymap != 0;
}

void end_window_manager() {
  os_ready = 0;
  wm::xwm_reset_for_tests();
  wm::wm3_show_reset_for_tests();
  wm::scr_reset_for_tests();
}
