// The C-ISAM file driver (driver type 3): the file manager's descriptors
// turned into RMS control blocks of the record service (cisamio), over the
// project's D-ISAM layer.
#include "drivers/drivers.h"
#include "filemgr/fms.h"

namespace {
// Both globals hold it while no engine is there.
constexpr int kEngineAbsent = -999;

constexpr fms_fn kCisamFmsFn{};
}  // namespace

int vrms_init(const fms_fn** table) {
  *table = &kCisamFmsFn;
  return 1;
}

int vrms_present() { return !(isreclen == kEngineAbsent && iserrno == kEngineAbsent); }
