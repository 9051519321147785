// The test seams of pacdec.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"
#include "foundation/internal/pacdec_state.h"

void pd_mul_vector_for_tests(bool on) {
  using namespace pacdec_state;
#if defined(PD_VECTOR)
  g_mul_vector = on && vector_usable();
#else
  (void)on;
#endif
}
