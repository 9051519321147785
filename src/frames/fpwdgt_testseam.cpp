// The test seams of fpwdgt.cpp that frames_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "frames/frames_testseam.h"
#include "frames/internal/fpwdgt_state.h"

void fpwdgt_own_reset_for_tests() {
  using namespace fpwdgt_state;
  g_pcbs.clear();
  g_tables.reset();
  g_texts.clear();  // the blocks go with the test's pools
  g_toolbar = nullptr;
}
