// The test seams of tmnet_log.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_log_state.h"

void tmnet_log_reset_for_tests() {
  using namespace tmnet_log_state;
  if (debug != nullptr) std::fclose(debug);
  debug = nullptr;
  debug_msk = kTmnetLogDefaultMask;
  msg_cnt = 0;
  packet_headers = false;
  g_pid = 0;
}
