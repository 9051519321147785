// The test seams of wmfe_replies.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/wmfe_replies_state.h"

void wm_script_reset_for_tests() {
  using namespace wmfe_replies_state;
  script_file() = ScriptFile{};
}
