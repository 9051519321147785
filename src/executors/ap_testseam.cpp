// The test seams of ap.cpp that executors_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "executors/executors_testseam.h"
#include "executors/internal/ap_state.h"

void ap_set_reader_for_tests(int (*read)(PCB*, uint32_t), uint16_t (*levels)(ARB*)) {
  using namespace ap_state;
  g.read = read != nullptr ? read : pi_rdnxt;
  g.levels = levels != nullptr ? levels : pb_level_count;
}

void ap_reset_for_tests() {
  using namespace ap_state;
  for (auto& [pcb, run] : g.runs) release_run(run);
  g = ApState{};
}
