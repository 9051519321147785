// Stand-in for the external database and remote file drivers.
//
// The Oracle and remote installers leave empty tables (every operation
// absent); the reserved types 4 and 8 leave null.
#include <sysexits.h>

#include <cstdio>

#include "drivers/drivers.h"
#include "filemgr/fms.h"

namespace {
// Each table has every operation absent; one table per driver, so a bound
// file still tells which driver it was bound to.
constexpr fms_fn kOrTable{};
constexpr fms_fn kNetTable{};
}  // namespace

// Start-up returns the server's result as the exit status: here
// EX_UNAVAILABLE, which the server itself never returns, so that no script
// reads a server that never served as a clean end.
int netio_serve(uint32_t) {
  std::fprintf(stderr, "kivo: the network file server is not built yet: no file was served\n");
  return EX_UNAVAILABLE;
}

int or_fm_init(const fms_fn** table) {
  *table = &kOrTable;
  return 1;
}
int net_fm_init(const fms_fn** table) {
  *table = &kNetTable;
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
