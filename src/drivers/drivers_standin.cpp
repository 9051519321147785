// Stand-in for the external database drivers.
//
// The Oracle installer leaves an empty table (every operation absent);
// the reserved types 4 and 8 leave null.
#include "drivers/drivers.h"
#include "filemgr/descriptors.h"

namespace {
// Each table has every operation absent; one table per driver, so a bound
// file still tells which driver it was bound to.
constexpr fms_fn kOrTable{};
}  // namespace

int or_fm_init(const fms_fn** table) {
  *table = &kOrTable;
  return 1;
}
int sb_fm_init(const fms_fn** table) {
  *table = nullptr;
  return 1;
}
int db2_fm_init(const fms_fn** table) {
  *table = nullptr;
  return 1;
}
