// The test seams of pbsort.cpp that executors_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "executors/executors_testseam.h"
#include "executors/internal/pbsort_state.h"

void pbsort_reset_for_tests() {
  using namespace pbsort_state;
  g_work_no = 0;
  g_progress = Progress{};  // its window ended with the test's session
  g_since_yield = 0;
}
