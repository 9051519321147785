// The test seams of brf.cpp that nativefs_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/brf.h"

void brf_reset_for_tests() {
  BrfGlobals<Addr32>::preload_max = ~uint64_t(0);
  BrfGlobals<Addr64>::preload_max = ~uint64_t(0);
  BrfGlobals<Addr32>::verify_eof = BrfGlobals<Addr64>::verify_eof = false;
  BrfGlobals<Addr32>::preload_buf = BrfGlobals<Addr64>::preload_buf = nullptr;
  BrfGlobals<Addr32>::read_fast = BrfGlobals<Addr64>::read_fast = false;
}
