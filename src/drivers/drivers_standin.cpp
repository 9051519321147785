// Stand-in for the external database drivers.
//
// The ODBC, Oracle and C-ISAM installers leave empty tables (every
// operation absent); the reserved types 4 and 8 leave null. The C-ISAM
// engine reports itself absent.
#include "drivers/drivers.h"
#include "filemgr/fms.h"

constexpr int kEngineAbsent = -999;  // both globals hold it while no engine is loaded
int isreclen = kEngineAbsent;
int iserrno = kEngineAbsent;
const char* isversnumber() { return "C-ISAM Version none (no C-ISAM engine is built in)"; }

namespace {
// Each table has every operation absent; one table per driver, so a bound
// file still tells which driver it was bound to.
constexpr fms_fn kOdTable{};
constexpr fms_fn kOrTable{};
constexpr fms_fn kCisamTable{};
}  // namespace

int od_fm_init(const fms_fn** table) {
  *table = &kOdTable;
  return 1;
}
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
int vrms_init(const fms_fn** table) {
  *table = &kCisamTable;
  return 1;
}
int vrms_present() { return !(isreclen == kEngineAbsent && iserrno == kEngineAbsent); }
