// The test seams of pbqry.cpp that executors_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "executors/executors_testseam.h"
#include "executors/internal/pbqry_state.h"

void pbqry_reset_for_tests() {
  using namespace pbqry_state;
  g_next_qid = kFirstQid;
  g_load_suspend = nullptr;
  g_free_suspend = nullptr;
}
