// The drivers' start (drvstart.h).
#include "drivers/internal/drvstart.h"

#include <cstdint>

#include "drivers/drivers.h"
#include "filemgr/descriptors.h"
#include "nativefs/unixio.h"

namespace {
// A driver whose start fills in its table: the type's slot as it stands is
// handed in and what the driver leaves there is registered.
int start_one(uint16_t type, int (*init)(const fms_fn** table)) {
  const fms_fn* t = fms_table(type);
  if (!init(&t)) return 0;
  fms_register(type, t);
  return 1;
}
}  // namespace

int drv_start() {
  if (fms_table(FMS_TYPE_UNIX) == nullptr && unix_fm_init() == nullptr) return 0;
  if (fms_table(FMS_TYPE_UNIX64) == nullptr && unix_fm_init64() == nullptr) return 0;
  return start_one(FMS_TYPE_CISAM, vrms_init) && start_one(FMS_TYPE_SB, sb_fm_init) &&
         start_one(FMS_TYPE_ORACLE, or_fm_init) && start_one(FMS_TYPE_NET, net_fm_init) &&
         start_one(FMS_TYPE_DB2, db2_fm_init) && start_one(FMS_TYPE_ODBC, od_fm_init);
}
