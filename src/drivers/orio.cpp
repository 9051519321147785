// The generic SQL file driver, Oracle build: its table (or_fm_init) over
// the generic driver's operations. A file's block is made only when the
// Oracle adaptor has its client library prepared; the restructure slot is
// the adaptor's quick restructure.
#include "drivers/internal/orio.h"
#include "drivers/internal/rsor.h"

#include <cstdlib>

#include "drivers/drivers.h"
#include "drivers/internal/odio.h"
#include "filemgr/filemgr.h"
#include "filemgr/descriptors.h"
#include "foundation/codes.h"

namespace {

int or_alloc_id(LFB* lfb, const char* aux_path, const char* data_path, void* dir, void* dflt) {
  uint32_t st = 0;
  if (!rsor_prepare(&st)) {
    lfb->lfb_stat = st != 0 ? st : uint32_t(FI_SYS_ERR);
    return 0;
  }
  return sb_alloc_id(lfb, aux_path, data_path, dir, dflt);
}

// The file-level slots as the generic driver has them; the record slots
// join as they are built.
constexpr fms_fn kOrTable{
    .alloc_fi = sb_alloc_fi,     // 1
    .alloc_id = or_alloc_id,     // 2  only with the client library prepared
    .attach = sb_attach,         // 3
    .create = sb_create,         // 4
    .close = sb_close,           // 5
    .reserved6 = nullptr,        // 6
    .del = nullptr,              // 7
    .detach = sb_detach,         // 8
    .reserved9 = nullptr,        // 9
    .free_fi = sb_free_fi,       // 10
    .free_id = sb_free_id,       // 11
    .locate = sb_locate,         // 12 1
    .nam = sb_nam,               // 13 1
    .open = sb_open,             // 14
    .rdnxt = nullptr,            // 15
    .rdprv = nullptr,            // 16 -
    .read = nullptr,             // 17
    .release = nullptr,          // 18
    .relocate = sb_relocate,     // 19
    .rename = sb_rename,         // 20
    .rewrite = nullptr,          // 21
    .scratch = sb_scratch,       // 22
    .start = nullptr,            // 23
    .end = nullptr,              // 24 -
    .write = nullptr,            // 25
    .restruct = rsor::rs_restruct,  // 26 the quick restructure
    .transact = sb_transact,     // 27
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
