// The test seams of iirun.cpp that interp_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "interp/interp_testseam.h"
#include "interp/internal/iirun_state.h"

void ii_set_switches_for_tests(const IiSwitches& sw) {
  using namespace iirun_state;
  g_run.sw = sw;
}

void ii_set_trace_for_tests(std::FILE* trace) {
  using namespace iirun_state;
  g_run.trace = trace;
}

void ii_reset_for_tests() {
  using namespace iirun_state;
  if (g_run.trace != nullptr) std::fclose(g_run.trace);
  g_run = RunState{};
  ii_fill_table();
}
