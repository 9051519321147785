// The generic SQL file driver, Oracle build: its table (or_fm_init) over
// the generic driver's operations, whose files reach the Oracle adaptor
// (their sbid's build). The build leaves row locking to the server (its
// server-locking flag is always set, so no proxy lock records) and keeps
// no result-set cache; its restructure slot is the adaptor's quick
// restructure.
#include "drivers/internal/orio.h"

#include <cstdlib>

#include "drivers/drivers.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/odio_select.h"
#include "drivers/internal/odio_write.h"
#include "drivers/internal/rsor.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"

namespace {

int or_alloc_id(LFB* lfb, const char* aux_path, const char* data_path, void* dir, void* dflt) {
  return sb_alloc_id_in(SB_BUILD_ORACLE, lfb, aux_path, data_path, dir, dflt);
}

int or_transact(int op, int phase, uint8_t* mode, intptr_t arg, AlogChannel* log, int one) {
  return sb_transact_in(SB_BUILD_ORACLE, op, phase, mode, arg, log, one);
}

constexpr fms_fn kOrTable{
    .alloc_fi = sb_alloc_fi,     // 1
    .alloc_id = or_alloc_id,     // 2  the sbid, of the Oracle build
    .attach = sb_attach,         // 3
    .create = sb_create,         // 4
    .close = sb_close,           // 5
    .reserved6 = nullptr,        // 6
    .del = sb_del,               // 7
    .detach = sb_detach,         // 8
    .reserved9 = nullptr,        // 9
    .free_fi = sb_free_fi,       // 10
    .free_id = sb_free_id,       // 11
    .locate = sb_locate,         // 12 1
    .nam = sb_nam,               // 13 1
    .open = sb_open,             // 14
    .rdnxt = sb_rdnxt,           // 15
    .rdprv = nullptr,            // 16 -
    .read = sb_read,             // 17
    .release = sb_release,       // 18
    .relocate = sb_relocate,     // 19
    .rename = sb_rename,         // 20
    .rewrite = sb_rewrite,       // 21
    .scratch = sb_scratch,       // 22
    .start = sb_start,           // 23
    .end = nullptr,              // 24 -
    .write = sb_write,           // 25
    .restruct = rsor::rs_restruct,  // 26 the quick restructure
    .transact = or_transact,     // 27 commit and roll back on the session's logon
    .ctl_arb = nullptr,          // 28 -
    .dbg_fms_log = dbg_fms_log,  // 29 does nothing
    .get_locks = nullptr,        // 30
    .get_result_cache = nullptr,  // 31 -
    .set_result_cache = nullptr,  // 32 -
};
}  // namespace

int or_fm_init(const fms_fn** table) {
  od_mod.use_index_hints = std::getenv("KIVO_USE_INDEX_HINTS") != nullptr;
  od_mod.no_end_constraints = std::getenv("KIVO_NO_END_CONSTRAINTS") != nullptr;
  (void)std::getenv("KIVO_ORACLE_PARAM_INSERTS");  // read, no effect
  *table = &kOrTable;
  return 1;
}
