// The test seams of rtscan_track.cpp that rtlib_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "rtlib/rtlib_testseam.h"
#include "rtlib/internal/rtscan_track_state.h"

void scan_track_reset_for_tests() {
  using namespace rtscan_track_state;
  tracks().drop_all();
}
