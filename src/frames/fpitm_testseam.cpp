// The test seams of fpitm.cpp that frames_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "frames/frames_testseam.h"

void fpitm_reset_for_tests() {}
