// Driver registry: the tables of the drivers, binding a table to a
// physical file, and the calls that go to several drivers at once.
//
// Invariants:
// - A registry pointer is null or a table whose slots 6 and 9 are null.
// - fms_slct rewrites slot 0 of the table it binds with the type asked for
//   (the native 32-bit table always with 1).
// - The fan-out calls visit the SB, Oracle, ODBC, DB2, native 32-bit and
//   native 64-bit drivers in that order and call every one even after a failure.
#include "filemgr/fms.h"

#include "drivers/drivers.h"
#include "filemgr/fmfi.h"
#include "foundation/alog.h"
#include "foundation/mmfile.h"
#include "foundation/mm.h"
#include "nativefs/unixio.h"
#include "procrt/procrt.h"

fms_fn* unix_fms_fn = nullptr;
fms_fn* unix64_fms_fn = nullptr;
fms_fn* mm_fms_fn = nullptr;
fms_fn* cisam_fms_fn = nullptr;
fms_fn* sb_fms_fn = nullptr;
fms_fn* or_fms_fn = nullptr;
fms_fn* od_fms_fn = nullptr;
fms_fn* net_fms_fn = nullptr;
fms_fn* db2_fms_fn = nullptr;
AlogChannel* fms_log = nullptr;

namespace {
fms_fn** registry_slot(uint16_t type) {
  switch (type) {
    case FMS_TYPE_UNIX: return &unix_fms_fn;
    case FMS_TYPE_MM: return &mm_fms_fn;
    case FMS_TYPE_CISAM: return &cisam_fms_fn;
    case FMS_TYPE_SB: return &sb_fms_fn;
    case FMS_TYPE_ORACLE: return &or_fms_fn;
    case FMS_TYPE_ODBC: return &od_fms_fn;
    case FMS_TYPE_NET: return &net_fms_fn;
    case FMS_TYPE_DB2: return &db2_fms_fn;
    case FMS_TYPE_UNIX64: return &unix64_fms_fn;
    default: return nullptr;
  }
}

// The drivers that take part in transactions, in calling order.
fms_fn* const* const kTransactors[] = {&sb_fms_fn, &or_fms_fn, &od_fms_fn, &db2_fms_fn, &unix_fms_fn, &unix64_fms_fn};
}  // namespace

void fms_register(uint16_t type, fms_fn* table) {
  fms_fn** slot = registry_slot(type);
  if (slot != nullptr) *slot = table;
}

int fms_init() {
  if (!mm_init()) return 0;
  mm_fms_install(&mm_fms_fn);
  // The native driver registers its tables (types 1 and 9) itself; a table
  // already installed for a type (a test's stand-in) is kept.
  if (unix_fms_fn == nullptr && unix_fm_init() == nullptr) return 0;
  if (unix64_fms_fn == nullptr && unix_fm_init64() == nullptr) return 0;
  if (!vrms_init()) return 0;
  if (!sb_fm_init(&sb_fms_fn)) return 0;
  if (!or_fm_init(&or_fms_fn)) return 0;
  if (!net_fm_init(&net_fms_fn)) return 0;
  if (!db2_fm_init(&db2_fms_fn)) return 0;
  if (!od_fm_init(&od_fms_fn)) return 0;
  if (!pb_init()) return 0;
  fms_log = alog_init("KIVO_FMS_LOG", "KIVO_FMS_CODE", 0xFFFFFFFFu);
  return 1;
}

int fms_slct(LFB* lfb, uint16_t type) {
  PFB* pfb = lfb->lfb_pfb;
  if (pfb->pfb_kind == 0) return 0;
  fms_fn* t;
  if (pfb->pfb_kind == FI_KIND_MEM) {
    t = mm_fms_fn;
    type = FMS_TYPE_MM;
  } else {
    switch (type) {
      case FMS_TYPE_CISAM:
        pfb->pfb_fms = cisam_fms_fn;
        if (cisam_fms_fn == nullptr) return 0;
        cisam_fms_fn->pfb_fms_fn_type = type;
        return !(isreclen == -999 && iserrno == -999);
      case FMS_TYPE_SB:
      case FMS_TYPE_ORACLE:
      case FMS_TYPE_ODBC:
      case FMS_TYPE_NET:
      case FMS_TYPE_DB2:
        t = *registry_slot(type);
        break;
      case FMS_TYPE_UNIX64:
        t = unix64_fms_fn;
        break;
      default:
        t = unix_fms_fn;
        type = FMS_TYPE_UNIX;
        break;
    }
  }
  pfb->pfb_fms = t;
  if (t == nullptr) return 0;
  t->pfb_fms_fn_type = type;
  return 1;
}

int fms_transact(int op, int phase, uint8_t mode, intptr_t arg) {
  int ok = 1;
  for (fms_fn* const* d : kTransactors) {
    if (*d == nullptr || (*d)->transact == nullptr) continue;
    uint8_t m = mode;
    if (!(*d)->transact(op, phase, &m, arg, fms_log, 1)) ok = 0;
  }
  return ok;
}

int fms_commit(int phase) {
  int ok = 1;
  for (fms_fn* const* d : kTransactors) {
    if (*d == nullptr || (*d)->transact == nullptr) continue;
    if (!(*d)->transact(1, phase, nullptr, 0, fms_log, 1)) ok = 0;
  }
  return ok;
}

int fms_get_locks(ARB* lock_list) {
  int n = 0;
  for (fms_fn* const* d : kTransactors) {
    if (*d == nullptr || (*d)->transact == nullptr || (*d)->get_locks == nullptr) continue;
    n += (*d)->get_locks(lock_list);
  }
  return n;
}

int fms_release_all() {
  for (fms_fn* const* d : kTransactors) {
    if (*d != nullptr && (*d)->release != nullptr) (*d)->release(nullptr, nullptr);
  }
  return 1;
}

void fms_reset_for_tests() {
  for (uint16_t t = FMS_TYPE_UNIX; t <= FMS_TYPE_UNIX64; ++t) fms_register(t, nullptr);
  fms_log = nullptr;
}
