// The test seams of spscan.cpp that rtlib_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "rtlib/rtlib_testseam.h"
#include "rtlib/internal/spscan_state.h"

void spscan_reset_for_tests() {
  using namespace spscan_state;
  delem_arb() = DelemArb{};  // the test's files are gone with its file manager
  tables().arbs.reset();
  tables().word.clear();
  tables().cfis.reset();
  tables().token_keys.clear();
  tables().arb_level.clear();
  tables().cfi_level.clear();
}
