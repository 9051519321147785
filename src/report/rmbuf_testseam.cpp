// The test seams of rmbuf.cpp that report_testseam.h declares, on the
// state its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "report/internal/rmbuf_state.h"
#include "report/report_testseam.h"

using namespace rmbuf_state;

void rmbuf_reset_for_tests() {
  g_bufs.reset();
  g_snaps.reset();
  g_dump_calls = 0;
}
