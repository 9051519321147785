// The test seams of tmnet_conn.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_conn_state.h"

void tmnet_conn_reset_for_tests() {
  using namespace tmnet_conn_state;
  for (tmnet_conn* conn : live()) {
    SSL_free(conn->ssl);
    conn->~tmnet_conn();
    mm_free(conn);
  }
  live().clear();
  conns().reset();
  g_role = 0;
  g_lookup = {system_reverse, system_forward};
}
