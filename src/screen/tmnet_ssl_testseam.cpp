// The test seams of tmnet_ssl.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_ssl_state.h"

void tmnet_ssl_reset_for_tests() {
  using namespace tmnet_ssl_state;
  for (Context* c : {&g_server, &g_client}) {
    SSL_CTX_free(c->ctx);
    *c = Context();
  }
  if (g_log != nullptr) alog_close(g_log);
  g_log = nullptr;
  g_log_opened = false;
  g_result.clear();
  ERR_clear_error();
}
