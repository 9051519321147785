// The test seams of ip.cpp that executors_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "executors/executors_testseam.h"
#include "executors/internal/ip_state.h"

void ip_reset_for_tests() {
  using namespace ip_state;
  if (g_ip.log != nullptr) std::fclose(g_ip.log);
  g_ip.log = nullptr;
  g_ip.log_opened = false;
  g_ip.log_bits = 1;
  g_ip.procs.clear();
  g_ip.seq.clear();
  std::memset(g_ip.info, ' ', sizeof g_ip.info);
  ip_wnd_reset();
}
