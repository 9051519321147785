// The test seams of pmunix.cpp that report_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "report/report_testseam.h"
#include "report/internal/pmunix_state.h"

using namespace pmunix_state;

void pmunix_reset_for_tests() {
  g_buf_pos = g_buf_cnt = 0;
  do_old_style_cr_ctl = 0;
}
