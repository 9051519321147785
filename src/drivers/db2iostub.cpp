// Driver type 8 is reserved without a driver: its start installs no table.
#include "drivers/drivers.h"
#include "filemgr/descriptors.h"

int db2_fm_init(const fms_fn** table) {
  *table = nullptr;
  return 1;
}
