// The test seams of qp.cpp that executors_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "executors/executors_testseam.h"
#include "executors/internal/qp_state.h"

void qp_set_module_loader_for_tests(int (*load)(PCB* pcb)) {
  using namespace qp_state;
  g_load_module = load != nullptr ? load : load_module;
}

void qp_reset_for_tests() {
  using namespace qp_state;
  g = QpState{};
  g_load_module = load_module;
  restored().clear();
  modes().clear();
  elem_handles().reset();
}
