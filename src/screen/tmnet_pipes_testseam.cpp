// The test seams of tmnet_pipes.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_pipes_state.h"

void tmnet_pipes_reset_for_tests() {
  using namespace tmnet_pipes_state;
  pipeRootSave.clear();
  g_error.clear();
  g_minute_ms = 60000;
  take_alarm();
  wake_path[0][0] = wake_path[1][0] = '\0';
}
