// The test seams of fmxlate.cpp that filemgr_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/fmxlate_state.h"

void fmxlate_reset_for_tests() {
  using namespace fmxlate_state;
  if (g_rec != nullptr && g_xproc.free != nullptr) g_xproc.free();
  g_rec = nullptr;
  if (g_log != nullptr) std::fclose(g_log);
  g_log = nullptr;
  g_proc = Proc::untried;
  g_loading = g_running = false;
  std::memset(g_own, ' ', sizeof g_own);
}
