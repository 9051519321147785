// The hooks the drivers set in the file manager (drivers_install).
#include "drivers/drivers.h"
#include "drivers/internal/drvstart.h"
#include "filemgr/descriptors.h"

void drivers_install() {
  // Every driver registers its table when the file manager starts.
  fms_on_drivers(drv_start);
  // A file bound to the C-ISAM table asks whether the engine is there.
  fms_on_cisam_present(vrms_present);
}
