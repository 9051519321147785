// The test seams of fptbl.cpp that frames_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "frames/frames_testseam.h"
#include "frames/internal/fptbl_state.h"

void fptbl_reset_for_tests() {
  using namespace fptbl_state;
  g = TblState{};
}
