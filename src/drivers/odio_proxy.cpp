// Proxy locks of the ODBC build (odio_proxy.h): the proxy file, each
// stream's handle and record on it, and the locking loop.
#include "drivers/internal/odio_proxy.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "drivers/internal/odio_rid.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/services.h"

// Locks a row through a record in a side file whose key is the row's identity. Writing the record
// claims the row, and the native hold taken by reading it back is the lock, so a record that
// another process can hold has no live owner. A stream gets its own handle and record buffer on
// the file, while the file's handle is shared through the sbid. lock_rec fills in the identity
// before do_locking runs. Where the server locks rows itself, none of this is used.
static_assert(kProxyIdentOff == kProxyZeroOff + 1 && kProxyZeroOff == kProxyPidOff + 4);
static_assert(proxy_rec_len(10) == 17);

void encode_proxy_rec(uint8_t* rec, uint32_t pid, const uint8_t* ident, uint16_t rid_len) {
  put_le32(rec + kProxyPidOff, pid);
  rec[kProxyZeroOff] = 0;
  std::memcpy(rec + kProxyIdentOff, ident, rid_len);
}

uint32_t proxy_rec_pid(const uint8_t* rec) { return get_le32(rec + kProxyPidOff); }

void proxy_file_fdb(FDB* fdb, KDB* kdb, SDB* sdb, const PATH& path, const char proxy_db[3], uint16_t rid_len) {
  // The key spans the zero byte and the identity but leaves out the pid: with rid_len 10 it is 11
  // bytes. Two processes claiming one row therefore write the same key.
  init_sdb_func(sdb, 0, kProxyZeroOff, uint16_t(rid_len + 1), SDB_TEXT, ' ');
  INIT_KDB(kdb, 0, '+', 0, sdb, 1);
  INIT_FDB(fdb, FI_KIND_DISK, proxy_rec_len(rid_len), 0, kdb, 1);
  fdb->fdb_org = FI_ORG_INDEXED;
  fdb->fdb_path = path;
  std::memcpy(fdb->fdb_path.path_db, proxy_db, 3);
}

namespace {

// The proxy file's create options: leave open, a name of our own making,
// no directory record needed.
constexpr uint32_t kProxyOpt = 0x882;
constexpr uint8_t kProxyAccess = 15;
constexpr uint32_t kProxyHoldRead = ARB_HOLD | ARB_EXACT;  // 0x48

bool blank_db(const char db[3]) {
  for (int i = 0; i < 3; ++i)
    if (db[i] != ' ' && db[i] != '\0') return false;
  return true;
}

void proxy_fail(ARB* arb, const sbid* id, const char* what, uint32_t st) {
  char text[200];
  std::snprintf(text, sizeof text, "proxy file of %s (database %.3s): %s (status %u)", id->tbl_nam, id->proxy_db,
                what, unsigned(st));
  la_sys_err(text);
  alog_log(od_mod.log, SB_LOG_TRACE, "%s\n", text);
  if (arb != nullptr) arb->arb_stat = FI_SYS_ERR;
}

// The proxy handle set for an operation on the stream's record.
ARB* on_proxy(sbstrm* s, uint32_t mod, uint32_t wait) {
  // One handle serves writes, reads and deletes, so its fields are set anew for each. A read lands
  // in the same buffer and replaces the pid there.
  ARB* p = s->proxy;
  p->arb_rec = s->proxy_rec;
  p->arb_rlen = proxy_rec_len(s->id->rid_len);
  p->arb_cur_len = p->arb_rlen;
  p->arb_key_no = 0;
  p->arb_partial = nullptr;
  p->arb_mod = mod;
  p->arb_wait = wait;
  return p;
}

bool holds_row(uint32_t kind) {
  return kind == RID_HELD_KEYS || kind == RID_HELD_ROWID || kind == RID_HELD_IMAGE;
}

// Another stream of this session holding the same row: the lock is taken
// over (1), or refused with 200520 when the caller honours its own holds.
int steal_from_own(ARB* arb, sbstrm* s) {
  const uint16_t n = uint16_t(s->id->rid_len + 1);
  for (sbstrm* o = s->id->streams; o != nullptr; o = o->next) {
    if (o == s || o->proxy_rec == nullptr || !holds_row(hold_kind(o))) continue;
    if (std::memcmp(o->proxy_rec + kProxyZeroOff, s->proxy_rec + kProxyZeroOff, n) != 0) continue;
    alog_log(od_mod.log, SB_LOG_STEAL, "%p - trying to steal lock from %p for %p\n", static_cast<void*>(s),
             static_cast<void*>(o), static_cast<void*>(arb));
    if (arb->arb_mod & ARB_OWN_HOLDS) {
      alog_log(od_mod.log, SB_LOG_STEAL, "%p - oops, supposed to honor holds - failing\n", static_cast<void*>(s));
      arb->arb_stat = FI_SAME_USR_HOLD;
      return 0;
    }
    // The other stream's record stays in the file: do_locking's first write fails on it, the hold
    // read succeeds, the record is deleted and the next round can take the lock.
    if (o->proxy != nullptr && o->proxy_held) fm_release(o->proxy);
    o->proxy_held = 0;
    // Identity and saved record stay in the block, so a later update on the losing stream can
    // still pass through recover_lock.
    put_le32(o->hold, hold_kind(o) == RID_HELD_ROWID ? RID_ROWID : RID_KEYS);
  }
  return 1;
}

}  // namespace

// Opens the file on first use and keeps the handle on the sbid. A failed create is not remembered,
// so the next call tries again; a missing database name is reported once per sbid.
ARB* get_proxy_arb(sbid* id, uint16_t rid_len) {
  if (id->srvr_lock) return nullptr;
  if (id->proxy_arb != nullptr) return id->proxy_arb;
  if (blank_db(id->proxy_db)) {
    if (!id->proxy_missing) os_fault(od_mod.module, __LINE__, "You Must Provide A Proxy Database For This File");
    id->proxy_missing = 1;
    return nullptr;
  }
  FDB f{};
  KDB k{};
  SDB sd{};
  proxy_file_fdb(&f, &k, &sd, id->path, id->proxy_db, rid_len);
  if (!FM_CREATE(&f, com->com_gbl_scope, 0, kProxyOpt, kProxyAccess, kProxyAccess) || f.fdb_arb == nullptr) {
    proxy_fail(nullptr, id, "can't create or open", f.fdb_stat);
    return nullptr;
  }
  id->proxy_arb = f.fdb_arb;
  return id->proxy_arb;
}

void setup_proxy_stream(ARB*, sbstrm* s) {
  sbid* id = s->id;
  if (s->proxy != nullptr || id->srvr_lock || id->colmap == nullptr || id->rid_len == 0) return;
  // A file without a proxy database is refused at its first held read
  // (do_locking), not at every read.
  if (blank_db(id->proxy_db)) return;
  ARB* file = get_proxy_arb(id, id->rid_len);
  if (file == nullptr) return;
  if (s->proxy_rec == nullptr) {
    s->proxy_rec = static_cast<uint8_t*>(sb_zalloc(sb_gbl_pool(), proxy_rec_len(id->rid_len)));
    mm_label(s->proxy_rec, "proxy record for %s", id->tbl_nam);
    put_le32(s->proxy_rec + kProxyPidOff, uint32_t(getpid()));
  }
  ARB* h = FM_ATTACH(file, nullptr, com->com_gbl_scope);
  if (h == nullptr) checkstat(file->arb_stat, "can't attach proxy", od_mod.module, __LINE__);
  s->proxy = h;
}

// Returns 1 with the row locked, or 0 with arb_stat set. Example of a lost round: A writes its
// record, but before A reads it back B's write fails, B gets the hold, takes the record for stale
// and deletes it. A's read then ends in FI_NOF and A writes again.
int do_locking(ARB* arb, sbstrm* s) {
  sbid* id = s->id;
  if (id->srvr_lock) return 1;
  if (s->proxy == nullptr) {
    get_proxy_arb(id, id->rid_len);  // the internal error of a missing proxy database
    proxy_fail(arb, id, blank_db(id->proxy_db) ? "You Must Provide A Proxy Database For This File" : "not open", 0);
    return 0;
  }
  if (!steal_from_own(arb, s)) return 0;
  const uint32_t pid = uint32_t(getpid());
  for (int round = 0; round < kProxyRounds; ++round) {
    // The read of an earlier round may have left another process's pid in the buffer.
    put_le32(s->proxy_rec + kProxyPidOff, pid);
    if (!fm_write(on_proxy(s, 0, 0))) {
      // A record of the row is there: its holder is gone when it can be
      // held (the native hold dies with its process).
      ARB* p = on_proxy(s, kProxyHoldRead, arb->arb_wait);
      if (fm_read(p)) {
        if (!fm_del(on_proxy(s, 0, 0))) alog_log(od_mod.log, SB_LOG_TRACE, "can't delete stale lock (%u)\n",
                                                 unsigned(s->proxy->arb_stat));
        continue;
      }
      const uint32_t st = p->arb_stat;
      // With FI_NOF the record went away between the failed write and this read, so the row may be
      // free now.
      if (st == FI_NOF || st == FI_SYS_ERR) continue;
      // The hold and lock statuses reach the caller unchanged; sb_rdnxt relies on
      // FI_OTHER_USR_HOLD to offer the row again.
      arb->arb_stat = st == FI_SAME_USR_HOLD || st == FI_OTHER_USR_HOLD || st == FI_LOCK_ERR ? st : FI_SYS_ERR;
      put_le32(s->proxy_rec + kProxyPidOff, pid);
      return 0;
    }
    ARB* p = on_proxy(s, kProxyHoldRead, arb->arb_wait);
    if (!fm_read(p)) {
      const uint32_t st = p->arb_stat;
      if (st == FI_LOCK_ERR) {
        arb->arb_stat = FI_LOCK_ERR;
        return 0;
      }
      if (st != FI_NOF && st != FI_OTHER_USR_HOLD)
        checkstat(st, "locking write ok, read failed", od_mod.module, __LINE__);
      continue;
    }
    // Our record may have been deleted and another process's written in its place before the read.
    // Holding that one does not prove our claim, so it is deleted and the round repeated.
    if (proxy_rec_pid(s->proxy_rec) == pid) {
      s->proxy_held = 1;
      return 1;
    }
    if (!fm_del(on_proxy(s, 0, 0))) checkstat(s->proxy->arb_stat, "can't delete lock1", od_mod.module, __LINE__);
  }
  char what[80];
  std::snprintf(what, sizeof what, "no lock after %d rounds", kProxyRounds);
  proxy_fail(arb, id, what, s->proxy->arb_stat);
  return 0;
}

int proxy_unlock(sbstrm* s) {
  if (s->proxy == nullptr || s->proxy_rec == nullptr || !s->proxy_held) return 1;
  s->proxy_held = 0;
  put_le32(s->proxy_rec + kProxyPidOff, uint32_t(getpid()));
  return fm_del(on_proxy(s, 0, 0));
}

// Drops the hold but leaves the record in the file, unlike proxy_unlock, which deletes it. The
// next process to lock the row finds it, can hold it and removes it as stale.
void proxy_let_go(sbstrm* s) {
  if (s->proxy != nullptr && s->proxy_held) fm_release(s->proxy);
  s->proxy_held = 0;
}

// The handle goes first because its arb_rec may still point into the record buffer. With both
// pointers null, setup_proxy_stream can build them again; the shared file handle on the sbid stays
// open.
void proxy_detach(sbstrm* s) {
  if (s->proxy != nullptr) fm_detach(s->proxy);
  s->proxy = nullptr;
  s->proxy_held = 0;
  if (s->proxy_rec != nullptr) mm_free(s->proxy_rec);
  s->proxy_rec = nullptr;
}
