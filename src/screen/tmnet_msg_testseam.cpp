// The test seams of tmnet_msg.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_msg_state.h"

void tmnet_msg_reset_for_tests() {
  using namespace tmnet_msg_state;
  g_recv_timeout = -1;
  tmnet_unread_clear();
  std::fill(std::begin(g_handlers), std::end(g_handlers), nullptr);
}
