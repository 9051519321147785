// Row identity and holds of the ODBC build within one session
// (odio_rid.h): the stream's blocks, re-reading one row by identity, the
// update checks and the commit's effect on holds.
#include "drivers/internal/odio_rid.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "drivers/internal/odio_proxy.h"
#include "drivers/internal/odio_select.h"
#include "drivers/internal/odio_write.h"
#include "drivers/internal/rsod.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/services.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

// Keeps two blocks of one layout for a stream: the identity of its current row and that of the row
// it holds. A block starts with its kind and its size, four bytes each; the hold block has the
// saved record's length at offset 8, and the identity follows at kRidHead. Reads fill both blocks,
// and reread selects one row again by the first. Before an update, lockNotHeld judges the hold's
// kind, and for a forfeited hold recover_lock compares the row with the saved copy. A null block
// counts as RID_NONE.
uint32_t rid_kind(const uint8_t* blk) { return blk != nullptr ? get_le32(blk) : RID_NONE; }

// Room for the longer of the two identity forms, so a block can change kind without being
// reallocated: lengths 10 and 18 give 18 + 24 = 42 bytes.
uint32_t rid_size(const sbid* id) { return uint32_t(std::max(id->rid_len, id->rid_len2)) + 24; }

// Packs the identity columns in ridmap order and returns their total length. Columns of 4 and 6
// bytes at record offsets 20 and 0 become bytes 0-3 and 4-9, and the result is 10. rid_to_image
// must walk the same order to undo this.
int copy_rid_val(const sbid* id, uint8_t* out, const uint8_t* rec) {
  int at = 0;
  for (const RsColMap* r = id->ridmap; r != nullptr; r = r->rid_next) {
    std::memcpy(out + at, rec + r->fld_off, r->fld_len);
    at += r->fld_len;
  }
  return at;
}

void rid_to_image(const sbid* id, const uint8_t* blk, uint8_t* rec) {
  int at = kRidHead;
  for (const RsColMap* r = id->ridmap; r != nullptr; r = r->rid_next) {
    std::memcpy(rec + r->fld_off, blk + at, r->fld_len);
    at += r->fld_len;
  }
}

void copy_rid(const sbid* id, uint8_t* blk, uint32_t kind, const uint8_t* source) {
  put_le32(blk, kind);
  // Without a source just the kind changes and the old identity bytes stay, which is how reread
  // marks a hold as vanished.
  if (source == nullptr) return;
  switch (kind) {
    case RID_KEYS: case RID_HELD_KEYS: case RID_HELD_IMAGE: copy_rid_val(id, blk + kRidHead, source); break;
    // The row id may have been fetched into the block itself.
    case RID_ROWID: case RID_HELD_ROWID: std::memmove(blk + kRidHead, source, id->rid_len2); break;
    default: break;
  }
}

uint8_t* alloc_rid(ARB*, sbstrm* s) {
  const uint32_t size = rid_size(s->id);
  auto* blk = static_cast<uint8_t*>(sb_zalloc(sb_gbl_pool(), size));
  mm_label(blk, "record id for %s", s->id->tbl_nam);
  put_le32(blk + 4, size);
  return blk;
}

// Can be called before any operation: blocks are allocated once and later calls reuse them. The
// ARB is pointed at the stream's own block, not a copy, so later changes to the record id show
// through it.
void setup_proxy_mechanism(ARB* arb, sbstrm* s) {
  if (s->rid == nullptr) s->rid = alloc_rid(arb, s);
  if (s->hold == nullptr) s->hold = alloc_rid(arb, s);
  setup_proxy_stream(arb, s);
  if (arb != nullptr) {
    arb->arb_rec_id_area = s->rid;
    arb->arb_rid_len = get_le32(s->rid + 4);
  }
}

void set_rid(ARB* arb, sbstrm* s, uint32_t kind, const uint8_t* source) {
  setup_proxy_mechanism(arb, s);
  copy_rid(s->id, s->rid, kind, source);
}

void set_hold(ARB* arb, sbstrm* s, uint32_t kind, const uint8_t* source) {
  setup_proxy_mechanism(arb, s);
  alog_log(od_mod.log, SB_LOG_TRACE, "setting hold for %p, %p to type %d\n", static_cast<void*>(arb),
           static_cast<void*>(s), int(kind));
  copy_rid(s->id, s->hold, kind, source);
  // The length is cleared before the early returns, so an older saved record is not taken for this
  // row's.
  put_le16(s->hold + 8, 0);
  const uint32_t both = ARB_HOLD | ARB_FIRM;
  if (kind == RID_NONE || arb == nullptr || arb->arb_rec == nullptr) return;
  // A copy is kept for a read with both ARB_HOLD and ARB_FIRM, or for RID_HELD_IMAGE whatever the
  // mode. With arb_rlen 80 and rec_len 120, 80 bytes are saved and later compared.
  if ((arb->arb_mod & both) != both && kind != RID_HELD_IMAGE) return;
  const uint16_t n = std::min(arb->arb_rlen, s->id->rec_len);
  if (n > s->saved_cap) {
    if (s->saved_rec != nullptr) mm_free(s->saved_rec);
    s->saved_rec = static_cast<uint8_t*>(sb_zalloc(sb_gbl_pool(), n));
    s->saved_cap = n;
  }
  std::memcpy(s->saved_rec, arb->arb_rec, n);
  put_le16(s->hold + 8, n);
}

uint32_t hold_kind(const sbstrm* s) { return rid_kind(s->hold); }

bool is_held_lock(uint32_t kind) { return kind == RID_HELD_KEYS || kind == RID_HELD_ROWID; }

int lock_rec(ARB* arb, sbstrm* s, sbid* id) {
  // The server keeps the row locks itself: the row was read under its
  // lock hints.
  if (id->srvr_lock) return 1;
  setup_proxy_mechanism(arb, s);
  // The identity comes from the stream's fast buffer, so the row must have been fetched there
  // before the lock is asked for.
  if (s->proxy_rec != nullptr) copy_rid_val(id, s->proxy_rec + kProxyIdentOff, sb_fast_buf(id, s));
  return do_locking(arb, s);
}

// ---------------------------------------------------------------- re-reading by identity

namespace {

void log_rid_values(const sbid* id, const uint8_t* blk, const SbParamSet& set) {
  AlogChannel* log = od_mod.log;
  if (log == nullptr) return;
  if (id->srvr_rowid) {
    // The row id: a text ending at its NUL.
    const char* rowid = reinterpret_cast<const char*>(blk + kRidHead);
    alog_log(log, SB_LOG_VALUES, " record id = %.*s\n", int(strnlen(rowid, id->rid_len2)), rowid);
    return;
  }
  alog_log(log, SB_LOG_VALUES, " record id = ");
  dbg_log_raw(od_mod, SB_LOG_VALUES, blk + kRidHead, std::max(id->rid_len, id->rid_len2));
  for (size_t i = 0; i < set.ind.size(); ++i)
    alog_log(log, SB_LOG_VALUES, "  %s ind %ld\n", set.en.entries[i]->col_nam, long(set.ind[i].len));
}

}  // namespace

// Selects the row named by s->rid, which the caller must have filled in. With fetch 0 the cursor
// stays open for sb_rdnxt to fetch from; otherwise the row is delivered to arb_rec and the cursor
// dropped. The caller's arb_mod is put back on success and failure alike.
int reread(ARB* arb, sbstrm* s, int fetch) {
  sbid* id = s->id;
  upd_stats(id, SB_ST_REREAD, 1, nullptr);
  const uint32_t kept = arb->arb_mod;
  const bool hold = (kept & ARB_HOLD) != 0;
  arb->arb_mod = (kept | ARB_REC_ID) & ~uint32_t(ARB_HOLD | ARB_FIRST);
  const int mode = !hold ? 0 : arb->arb_wait == ARB_WAIT_ALL ? 1 : 3;
  auto fail = [&]() {
    arb->arb_mod = kept;
    return 0;
  };
  if (!check_connect(&id->rid_connect, id, arb)) return fail();
  RsConnect* c = id->rid_connect;
  // The connection belongs to the file, not the stream, so a result left by another stream's
  // re-read is dropped first.
  sb_drop_rid_cursor(id);
  const uint8_t* fl = sb_fld_list(arb);
  // The text is built for every re-read; the statement is prepared again
  // only when it differs from the last (a new lock mode or field list).
  set_timeout(id, c, hold ? 1 : 0, arb->arb_wait);
  start_select_stmt(id, c, fl, hold ? 1 : 0);
  std::string where;
  const int n = append_rid_param(&where, id, 1) - 1;
  sb_cmd(od_mod, "reread", " %s", where.c_str());
  addQueryHints(id, c);
  addLockClause(id, hold ? 1 : 0, arb->arb_wait);
  // Without a marker the SELECT would have no condition to pick one row by, so it stops before
  // execution.
  if (n == 0) {
    la_sys_err("the file has no row identity to re-read a row by");
    arb->arb_stat = FI_SYS_ERR;
    return fail();
  }
  if (!sb_cmd_fits(od_mod, &arb->arb_stat)) return fail();
  SbParamSet set;
  RsInd rowid_ind{};
  if (!id->srvr_rowid) {
    makeParamSet(&set, rid_get_enum(id), s->rid + kRidHead, 1);
    convertParamsToODBCForm(&set, id);
  }
  log_rid_values(id, s->rid, set);
  rs_drop_cursor(c);
  const int bound = id->srvr_rowid ? bind_rowid(id, c, 1, s->rid + kRidHead, &rowid_ind) : bindParams(&set, 1, c, false);
  if (bound == 0 || !rs_exec(c, od_mod.cmd_buf)) {
    rs_xlate_stat(&arb->arb_stat, 0, c);
    id->rid_mode = -1;
    return fail();
  }
  id->rid_mode = mode;
  id->rid_cursor = 1;
  if (!fetch) {
    arb->arb_mod = kept;
    return 1;
  }
  uint8_t* buf = sb_fast_buf(id, s);
  if (!bind_buffer(id, buf, id->bind_buf, c, id->srvr_rowid ? s->rid + kRidHead : nullptr, fl)) {
    rs_xlate_stat(&arb->arb_stat, 0, c);
    sb_drop_rid_cursor(id);
    return fail();
  }
  if (!rs_fetch(c, hold ? 1 : 0)) {
    uint32_t st = 0;
    rs_xlate_stat(&st, 0, c);
    // An empty result means that the row is gone, which is reported as FI_NOF rather than as an
    // end of file.
    arb->arb_stat = st == 0 || st == FI_EOF ? FI_NOF : st;
    sb_drop_rid_cursor(id);
    if (arb->arb_stat == FI_NOF) copy_rid(id, s->hold, RID_VANISHED, nullptr);
    return fail();
  }
  const int ok = sb_to_dd_rec(id, buf, fl, &arb->arb_stat);
  sb_drop_rid_cursor(id);
  if (!ok) return fail();
  arb->arb_mod = kept;
  sb_deliver(id, s, arb, fl);
  upd_stats(id, SB_ST_REREAD, 2, nullptr);
  return 1;
}

int recover_lock(ARB* arb, sbstrm* s, const uint8_t* rid) {
  sbid* id = s->id;
  const uint32_t kind = rid_kind(rid);
  if (kind != RID_KEYS && kind != RID_ROWID) {
    os_fault(od_mod.module, __LINE__, "Invalid RID type");
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  // reread looks the row up by s->rid, so the identity is moved there; rid must hold rid_size
  // bytes.
  std::memcpy(s->rid, rid, rid_size(id));
  const uint16_t n = get_le16(s->hold + 8);
  std::vector<uint8_t>& buf = od_mod.recover_buf;
  buf.assign(std::max<size_t>(n, id->rec_len), 0);
  // With a field list, reread delivers just the listed fields and the identity columns. Starting
  // from the saved bytes makes the other fields compare equal, so a change outside the list does
  // not count.
  if (n != 0) std::memcpy(buf.data(), s->saved_rec, n);
  uint8_t* own = arb->arb_rec;
  const uint16_t own_len = arb->arb_rlen;
  // The caller's record may hold the new values of the update, so the re-read goes to a buffer of
  // its own and the pointer and length are put back afterwards.
  arb->arb_rec = buf.data();
  arb->arb_rlen = uint16_t(buf.size());
  const int found = reread(arb, s, 1);
  arb->arb_rec = own;
  arb->arb_rlen = own_len;
  // reread made a vanished row's hold kind 8; the caller decides.
  return found && std::memcmp(buf.data(), s->saved_rec, n) == 0 ? 1 : 0;
}

// Returns 0 when the update may go ahead and 1 when it must be refused.
int lockNotHeld(ARB* arb, sbstrm* s) {
  const uint32_t kind = hold_kind(s);
  switch (kind) {
    case RID_KEYS: case RID_ROWID: {
      // A lock forfeited by a commit: the update goes ahead on the row as
      // it was read.
      std::vector<uint8_t> rid(s->hold, s->hold + rid_size(s->id));
      if (recover_lock(arb, s, rid.data())) return 0;
      // FI_NOF and FI_SYS_ERR stay, so the caller can tell a vanished row or a failure from a lost
      // hold.
      if (arb->arb_stat != FI_NOF && arb->arb_stat != FI_SYS_ERR) arb->arb_stat = FI_NOT_HELD;
      return 1;
    }
    case RID_HELD_KEYS: case RID_HELD_ROWID: case RID_HELD_IMAGE: return 0;
    default:
      arb->arb_stat = FI_NOT_HELD;
      return 1;
  }
}

// Changes kinds alone, across all streams of the listed files. Identity and saved record survive
// for lockNotHeld to check against, and RID_HELD_IMAGE is left as it is.
void forfeit_all_locks() {
  for (sbid* id = od_mod.idlist; id != nullptr; id = id->next) {
    for (sbstrm* s = id->streams; s != nullptr; s = s->next) {
      const uint32_t k = hold_kind(s);
      if (k == RID_HELD_KEYS) put_le32(s->hold, RID_KEYS);
      else if (k == RID_HELD_ROWID) put_le32(s->hold, RID_ROWID);
    }
  }
}

void free_rid_blocks(sbstrm* s) {
  for (uint8_t** p : {&s->rid, &s->hold, &s->saved_rec}) {
    if (*p != nullptr) mm_free(*p);
    *p = nullptr;
  }
  // The capacity must fall with the buffer: set_hold allocates only when a record is longer than
  // saved_cap, and would otherwise copy to a null pointer.
  s->saved_cap = 0;
}
