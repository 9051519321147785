// The test seams of bt.cpp that nativefs_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/bt_state.h"

void bt_reset_for_tests() {
  using namespace bt_state;
  g_vfy_io = false;
  pad_partial_keys = 1;
  bt_cache_set_pages(kBtCacheDefaultPages);
}
