// The test seams of vrmsio.cpp that drivers_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "drivers/drivers_testseam.h"
#include "drivers/internal/vrmsio_state.h"

using namespace vrmsio_state;

void vrms_reset_for_tests() {
  for (VrmsId* id : ids) {
    for (VrmsFab* fr : id->fabs) delete fr;
    delete id;
  }
  ids.clear();
  cisam_segreq = false;
  segreq_read = false;
  last_cond = {};
}
