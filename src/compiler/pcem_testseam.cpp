// The test seams of pcem.cpp that compiler_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "compiler/compiler_testseam.h"
#include "compiler/internal/pcem_state.h"

void pcem_reset_for_tests() {
  using namespace pcem_state;
  g_dla.reset();
  g_filled = false;
  g_pc_pool = nullptr;
}
