// The test seams of emrec.cpp that formats_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "formats/formats_testseam.h"
#include "formats/internal/emrec_state.h"

void emrec_reset_for_tests() {
  using namespace emrec_state;
  g_texts.reset();
}
