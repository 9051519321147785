// Stand-in for the external database and remote file drivers.
//
// The ODBC, Oracle, remote and C-ISAM installers leave empty tables (every
// operation absent); the reserved types 4 and 8 leave null. The C-ISAM
// engine reports itself absent.
#include <cstdio>

#include "drivers/drivers.h"
#include "filemgr/fms.h"

int isreclen = -999;
int iserrno = -999;

namespace {
fms_fn od_table{};
fms_fn or_table{};
fms_fn net_table{};
fms_fn cisam_table{};
}  // namespace

int netio_serve(uint32_t) {
  std::fprintf(stderr, "kivo: the network file server is not built yet\n");
  return 0;
}

int od_fm_init(fms_fn** table) {
  *table = &od_table;
  return 1;
}
int or_fm_init(fms_fn** table) {
  *table = &or_table;
  return 1;
}
int net_fm_init(fms_fn** table) {
  *table = &net_table;
  return 1;
}
int sb_fm_init(fms_fn** table) {
  *table = nullptr;
  return 1;
}
int db2_fm_init(fms_fn** table) {
  *table = nullptr;
  return 1;
}
int vrms_init() {
  cisam_fms_fn = &cisam_table;
  return 1;
}
