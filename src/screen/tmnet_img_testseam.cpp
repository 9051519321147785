// The test seams of tmnet_img.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_img_state.h"

void tmnet_img_reset_for_tests() {
  using namespace tmnet_img_state;
  g_img = TmnetImages{};
}
