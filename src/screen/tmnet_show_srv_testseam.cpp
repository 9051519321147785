// The test seams of tmnet_show_srv.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_show_srv_state.h"

void tmnet_show_reset_for_tests() {
  using namespace tmnet_show_srv_state;
  g_state = TmnetShowState{};
}
