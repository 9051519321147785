// The test seams of uc.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"
#include "foundation/internal/uc_state.h"

void uc_reset_for_tests() {
  using namespace uc_state;
  recode_saved.clear();
}
