// The test seams of rmimg.cpp that report_testseam.h declares, on the
// state its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "report/internal/rmimg_state.h"
#include "report/report_testseam.h"

using namespace rmimg_state;

void rmimg_reset_for_tests() {
  g_imgs.reset();
  g_kept.clear();
}
