// Native file driver (driver types 1 and 9): the file manager's table of
// its operations for each build, the start-up entry points and the one map
// from native statuses to file-manager statuses. The driver itself, the u_
// operations over the record-file layer (brf), is the template in
// unixio_drv.h; restructure in place is in unixio_restruct.cpp, the
// statistics and the I/O log in unixio_stats.cpp.
// See unixio.h for what it owns and keeps; line formats of the statistics
// file and the I/O log: docs/formats/native-stats.md.
#include "nativefs/unixio.h"

#include <cstdio>

#include "nativefs/internal/unixio_drv.h"

using namespace unixio_detail;

namespace {

// ---------------------------------------------------------------------------
// Status map: native status -> file-manager status.

// Written as pairs so that both sides carry their names; the table the
// driver indexes is built from them, and a native status left out of the
// pairs does not compile.
struct StatusPair {
  uint16_t native;
  uint32_t fm;
};
constexpr StatusPair kStatusPairs[] = {
    {kNtvOk, 0},
    {kNtvNotAccess, FI_NO_DATABASE_REC},
    {kNtvUnused2, FI_NOT_INDEXED},
    {kNtvNoFile, FI_FILE_NOT_FOUND},
    {kNtvShortWrite, FI_WRITE_FAILED},
    {kNtvPerm, FI_PERMISSION},
    {kNtvSeek, FI_SYS_ERR},
    {kNtvOpenLocked, FI_FILE_LOCKED},
    {kNtvEof, FI_EOF},
    {kNtvNof, FI_NOF},
    {kNtvDupKey, FI_DUP_KEY},
    {kNtvNoMem, FI_SYS_ERR},
    {kNtvDamaged, FI_ORG_DIFF},
    {kNtvUnused13, FI_BAD_KEY_LEN},
    {kNtvUnused14, FI_EOF},
    {kNtvHeld, FI_NO_DETACH},
    {kNtvDeleted, FI_NOF},
    {kNtvShortRec, FI_EOF},
    {kNtvKeyCreated, FI_BAD_KEY_NO},
    {kNtvNoKey, FI_BAD_KEY_NO},
    {kNtvLocked, FI_FILE_LOCKED},
    {kNtvUnused21, FI_SYS_ERR},
    {kNtvDiskFull, FI_WRITE_FAILED},
    {kNtvTooManyFiles, FI_SYS_ERR},
    {kNtvSysErr, FI_SYS_ERR},
    {kNtvTooBig, FI_WRITE_FAILED},
    {kNtvBadFek, FI_BAD_FEK},
    {kNtvShortRead, FI_SYS_ERR},
    {kNtvRecTooBig, FI_REC_TOO_BIG},
};
constexpr uint16_t kMapSize = sizeof kStatusPairs / sizeof kStatusPairs[0];

struct StatusMap {
  uint32_t fm[kMapSize];
};
// Indexed by native status; refuses at compile time a pair out of order
// (a native status missing or named twice).
constexpr StatusMap build_status_map() {
  StatusMap m{};
  for (uint16_t i = 0; i < kMapSize; ++i) {
    if (kStatusPairs[i].native != i) throw "native statuses out of order in kStatusPairs";
    m.fm[i] = kStatusPairs[i].fm;
  }
  return m;
}
constexpr StatusMap kStatusMap = build_status_map();

}  // namespace

// ---------------------------------------------------------------------------
// Public entry points.

uint32_t ntv_fm_status(uint16_t native) { return native < kMapSize ? kStatusMap.fm[native] : FI_SYS_ERR; }

void convert_btree_error(ARB* arb, uint16_t native) {
  uint32_t st = ntv_fm_status(native);
  char text[128];
  switch (native) {
    case kNtvSeek:
      std::snprintf(text, sizeof text, "invalid seek - errno %d", errno);
      la_sys_err(text);
      break;
    case kNtvNoMem:
      la_sys_err("kivoio can't allocate required memory");
      break;
    case kNtvShortRead:
      la_sys_err("kivoio read fell short");
      break;
    case kNtvDiskFull: {
      STRM* s = arb_strm(arb);
      const UnixIdBase* id = s ? static_cast<const UnixIdBase*>(s->strm_lfb->lfb_pfb->pfb_id) : nullptr;
      os_fault("UNIXIO.C", __LINE__, "OUT OF SPACE while writing %s", id ? id->path : "<uknown>");
      std::exit(-1);
    }
    case kNtvTooManyFiles:
      os_fault("UNIXIO.C", __LINE__, "TOO MANY OPEN FILES, exiting");
      std::exit(-1);
    default:
      if (native >= kMapSize || native == kNtvUnused21 || native == kNtvSysErr) {
        if (native == kNtvSysErr && *ntv_last_sys_err() != '\0') la_sys_err(ntv_last_sys_err());
        std::snprintf(text, sizeof text, "unknown kivoio status %d", int(native));
        la_sys_err(text);
      }
      break;
  }
  if (arb != nullptr) arb->arb_stat = st;
}

namespace {

// The driver's table of each build.
template <class A>
constexpr fms_fn kUioTable = {
    .alloc_fi = Drv<A>::alloc_fi,      // 1  the logical file's session record
    .alloc_id = Drv<A>::alloc_id,      // 2  path, size and block of the physical file
    .attach = Drv<A>::attach,          // 3  one more stream
    .create = Drv<A>::create,          // 4  create the ".dat" and ".key" files
    .close = Drv<A>::close,            // 5  close the stream (full, scratch)
    .reserved6 = nullptr,              // 6  reserved
    .del = Drv<A>::del,                // 7  delete the held record
    .detach = Drv<A>::detach,          // 8  end one stream
    .reserved9 = nullptr,              // 9  reserved
    .free_fi = Drv<A>::free_fi,        // 10 release the logical file's record
    .free_id = Drv<A>::free_id,        // 11 release the physical file's block
    .locate = Drv<A>::locate,          // 12 does the ".dat" file exist
    .nam = Drv<A>::nam,                // 13 the files' path without extension
    .open = Drv<A>::open,              // 14 open and check the format
    .rdnxt = Drv<A>::rdnxt,            // 15 read next along the key
    .rdprv = Drv<A>::rdprv,            // 16 read previous along the key
    .read = Drv<A>::read,              // 17 read by key or record id
    .release = Drv<A>::release,        // 18 release a hold; (null, null) all holds
    .relocate = Drv<A>::relocate,      // 19 the new path into the directory record
    .rename = Drv<A>::rename,          // 20 put one file pair in place of another
    .rewrite = Drv<A>::rewrite,        // 21 replace the held record
    .scratch = Drv<A>::scratch,        // 22 delete the file pair
    .start = Drv<A>::start,            // 23 position
    .end = Drv<A>::end,                // 24 position at the end
    .write = Drv<A>::write,            // 25 add a record
    .restruct = Drv<A>::restruct,      // 26 convert the stored records
    .transact = Drv<A>::transact,      // 27 transaction step
    .ctl_arb = Drv<A>::ctl_arb,        // 28 keep a hold through release-all
    .dbg_fms_log = Drv<A>::fms_log,    // 29 one line of the I/O log
    .get_locks = Drv<A>::get_locks,    // 30 lock records of the held records
    .get_result_cache = nullptr,       // 31 no result-set cache
    .set_result_cache = nullptr,       // 32 no result-set cache
};

// The same table with the I/O log around the logged operations.
template <class A>
constexpr fms_fn kUioLogTable = Drv<A>::with_log(kUioTable<A>);

template <class A>
const fms_fn* install(uint16_t type) {
  Drv<A>::init();
  const fms_fn* t = Uio<A>::log != nullptr ? &kUioLogTable<A> : &kUioTable<A>;
  fms_register(type, t);
  return t;
}

}  // namespace

const fms_fn* unix_fm_init() { return install<Addr32>(FMS_TYPE_UNIX); }
const fms_fn* unix_fm_init64() { return install<Addr64>(FMS_TYPE_UNIX64); }

uint16_t uio_key_desc(BKeyDesc* d, const KDB& key, const KDB& primary) {
  return Drv<Addr32>::fill_bkey(d, key, primary);  // the same for both builds
}

const char* uio_strm_path(STRM* strm) {
  const UnixIdBase* id = strm && strm->strm_lfb ? static_cast<const UnixIdBase*>(strm->strm_lfb->lfb_pfb->pfb_id)
                                                : nullptr;
  return id ? id->path : "";
}

uint32_t uio_strm_hold(STRM* strm) {
  if (strm == nullptr || strm->strm_fms_path == nullptr) return 0;
  return static_cast<const UnixStrmBase*>(strm->strm_fms_path)->hold;
}
