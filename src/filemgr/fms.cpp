// Driver registry: the tables of the drivers, binding a table to a
// physical file, and the calls that go to several drivers at once.
//
// Invariants:
// - The registry is one array by driver type; an entry is null or a
//   constant table whose slots 6 and 9 are null.
// - fms_slct records the type a physical file is bound as in its block
//   (the native 32-bit table always as 1); no table is written.
// - The fan-out calls visit the SB, Oracle, ODBC, DB2, native 32-bit and
//   native 64-bit drivers in that order and call every one even after a failure.
#include "filemgr/internal/fms.h"

#include "filemgr/internal/fmfi.h"
#include "foundation/services.h"
#include "filemgr/internal/mmfile.h"
#include "foundation/memory.h"
#include "filemgr/internal/fms_state.h"

using namespace fms_state;

AlogChannel* fms_log = nullptr;

namespace fms_state {
const fms_fn* g_tables[FMS_TYPE_COUNT] = {};

// The drivers that take part in transactions, in calling order.
constexpr uint16_t kTransactors[] = {FMS_TYPE_SB, FMS_TYPE_ORACLE, FMS_TYPE_ODBC,
                                     FMS_TYPE_DB2, FMS_TYPE_UNIX, FMS_TYPE_UNIX64};
int (*g_drivers)();        // fms_on_drivers
int (*g_browse)();         // fms_on_browse_start
int (*g_cisam_present)();  // fms_on_cisam_present
}  // namespace

void fms_on_drivers(int (*drivers)()) { g_drivers = drivers; }
void fms_on_browse_start(int (*browse)()) { g_browse = browse; }
void fms_on_cisam_present(int (*cisam_present)()) { g_cisam_present = cisam_present; }

const fms_fn* fms_table(uint16_t type) { return type < FMS_TYPE_COUNT ? g_tables[type] : nullptr; }

void fms_register(uint16_t type, const fms_fn* table) {
  if (type != 0 && type < FMS_TYPE_COUNT) g_tables[type] = table;
}

int fms_init() {
  if (!mm_init()) return 0;
  mm_fms_install(&g_tables[FMS_TYPE_MM]);
  if (g_drivers != nullptr && !g_drivers()) return 0;
  if (g_browse != nullptr && !g_browse()) return 0;
  fms_log = alog_init("KIVO_FMS_LOG", "KIVO_FMS_CODE", 0xFFFFFFFFu);
  return 1;
}

int fms_slct(LFB* lfb, uint16_t type) {
  PFB* pfb = lfb->lfb_pfb;
  if (pfb->pfb_kind == 0) return 0;
  if (pfb->pfb_kind == FI_KIND_MEM) {
    type = FMS_TYPE_MM;
  } else {
    switch (type) {
      case FMS_TYPE_CISAM:
        pfb->pfb_fms = g_tables[type];
        if (pfb->pfb_fms == nullptr) return 0;
        pfb->pfb_fms_type = type;
        return g_cisam_present != nullptr ? g_cisam_present() : 1;
      case FMS_TYPE_SB:
      case FMS_TYPE_ORACLE:
      case FMS_TYPE_ODBC:
      case FMS_TYPE_NET:
      case FMS_TYPE_DB2:
      case FMS_TYPE_UNIX64:
        break;
      default:
        type = FMS_TYPE_UNIX;
        break;
    }
  }
  pfb->pfb_fms = g_tables[type];
  if (pfb->pfb_fms == nullptr) return 0;
  pfb->pfb_fms_type = type;
  return 1;
}

int fms_transact(int op, int phase, uint8_t mode, intptr_t arg) {
  int ok = 1;
  for (uint16_t type : kTransactors) {
    const fms_fn* d = g_tables[type];
    if (d == nullptr || d->transact == nullptr) continue;
    uint8_t m = mode;
    if (!d->transact(op, phase, &m, arg, fms_log, 1)) ok = 0;
  }
  return ok;
}

int fms_commit(int phase) {
  int ok = 1;
  for (uint16_t type : kTransactors) {
    const fms_fn* d = g_tables[type];
    if (d == nullptr || d->transact == nullptr) continue;
    if (!d->transact(1, phase, nullptr, 0, fms_log, 1)) ok = 0;
  }
  return ok;
}

int fms_get_locks(ARB* lock_list) {
  int n = 0;
  for (uint16_t type : kTransactors) {
    const fms_fn* d = g_tables[type];
    if (d == nullptr || d->transact == nullptr || d->get_locks == nullptr) continue;
    n += d->get_locks(lock_list);
  }
  return n;
}

int fms_release_all() {
  for (uint16_t type : kTransactors) {
    const fms_fn* d = g_tables[type];
    if (d != nullptr && d->release != nullptr) d->release(nullptr, nullptr);
  }
  return 1;
}
