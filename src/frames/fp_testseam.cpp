// The test seams of fp.cpp that frames_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "frames/frames_testseam.h"
#include "frames/internal/fp_state.h"

void fp_reset_for_tests() {
  using namespace fp_state;
  if (g_fp.wdgt_log != nullptr) std::fclose(g_fp.wdgt_log);
  g_fp.wdgt_log = nullptr;
}
