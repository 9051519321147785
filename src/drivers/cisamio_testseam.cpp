// The test seams of cisamio.cpp that drivers_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "drivers/drivers_testseam.h"
#include "drivers/internal/cisamio_state.h"

using namespace cisamio_state;

void cisam_reset_for_tests() {
  for (auto& s : streams) s.reset();
  for (auto& f : files) {
    if (f != nullptr) isclose(f->fd);
    f.reset();
  }
  buf.clear();
  buf.shrink_to_fit();
  debug = -1;
  last_text.clear();
}
