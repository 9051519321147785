// The test seams of btlock.cpp that nativefs_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/btlock_state.h"

void btlock_reset_for_tests() {
  using namespace btlock_state;
  g_wait_ms = 10000;
  g_wait_limit_s = 0;
  g_session_no = 0;
  force_write_locks = 0;
  bt_lock_timed_out = 0;
  g_stat_wnd = 0;
  g_stat_buf.clear();
}
