// The test seams of piexec.cpp that procrt_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "procrt/procrt_testseam.h"
#include "procrt/internal/piexec_state.h"
#include "procrt/internal/pihook.h"

void piexec_reset_for_tests() {
  using namespace piexec_state;
  g = ExecState{};
  pihook_session_start();
  pipriv_session_start();
  piprop_session_start();
  g_pcbs.reset();
  std::memset(static_cast<void*>(&pcb_rec), 0, sizeof pcb_rec);
  std::memset(static_cast<void*>(&pcb_rec_prehook), 0, sizeof pcb_rec_prehook);
}
