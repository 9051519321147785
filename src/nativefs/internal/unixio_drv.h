// The native file driver as one template over the address traits, with the
// blocks, switches and helpers it works with. Shared by the files of the
// driver (unixio.cpp the status map, the tables and the entry points;
// unixio_restruct.cpp restructure in place; unixio_stats.cpp the statistics
// and the I/O log); not for other callers, who use unixio.h.
#pragma once

#include "nativefs/unixio.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "foundation/services.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "nativefs/internal/brf.h"
#include "nativefs/internal/btlock.h"
#include "nativefs/internal/ncrypt.h"
#include "nativefs/internal/osio.h"

namespace unixio_detail {

#define UIO_FAULT(...) os_fault(KIVO_MODULE, __LINE__, __VA_ARGS__)

constexpr uint32_t kWaitAll = 0xFFFFFFFFu;

// lfb_opt bits read here.
constexpr uint32_t kOptKeepOpen = 0x02;
constexpr uint32_t kOptSeqA = 0x08, kOptSeqB = 0x10;
constexpr uint32_t kOptNotRequired = 0x100;
constexpr uint32_t kOptDefer = 0x400;

// File-manager statuses of the driver.
constexpr uint32_t kStXdev = FI_RENAME_FAILED, kStOpen = FI_FILE_OPEN, kStOtherHold = FI_OTHER_USR_HOLD,
                   kStPerm = FI_PERMISSION, kStChanged = FI_HOLD_CHANGED, kStRofs = FI_READ_ONLY_FS,
                   kStLocked = FI_FILE_LOCKED;

constexpr uint16_t kIdLen = 588;
// Fields of the directory records the driver reads: the lock-holder switch,
// the cipher name and the key field of SYSDFLT and of SYSDIR
// (filemgr/internal/sysdflt.h, filemgr/internal/sysdir.h).

// ---------------------------------------------------------------------------
// Blocks.

// Per physical path; the build-independent part first so that a status
// report can name the path without knowing the build.
struct UnixIdBase {
  char path[257] = {};
  uint32_t use = 0;
  uint32_t nkeys = 0;
  uint32_t keymap[kMaxKeys] = {};
  uint8_t tmp_name = 0;
  uint16_t open_acc = 0;
  uint8_t flags = 0;  // bit 0: record the lock holder
  UioStat stats[kUioStatCount];
  FmsCrypt crypt;  // cipher name and key material from the directory records
  bool encrypted() const { return !crypt.material.empty(); }
};

template <class A>
struct UnixStrm;

template <class A>
struct UnixId : UnixIdBase {
  BrfOpen<A>* file = nullptr;
  std::vector<UnixStrm<A>*> strms;
};

struct UnixStrmBase {
  uint32_t pos = 0;   // 0 none, 1 on the record delivered, 2 on a record not yet delivered
  uint32_t hold = 0;  // UIO_HELD | UIO_RCVR
};

// The allocator of a stream's record buffers: a resize leaves the new bytes
// as they come, without filling them with zeros. Each buffer is as long as
// the longest record (64 KB), a session positions a stream on each of some
// forty system files at its start, and only the bytes a read wrote are ever
// read back (up to saved_len).
template <class T>
struct RecordBufAlloc : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = RecordBufAlloc<U>;
  };
  RecordBufAlloc() = default;
  template <class U>
  RecordBufAlloc(const RecordBufAlloc<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class A>
struct UnixStrm : UnixStrmBase {
  using addr_t = typename A::addr_t;
  UnixId<A>* id = nullptr;
  STRM* strm = nullptr;
  bool kept = false;  // the held lock survives release-all
  Brf<A>* brf = nullptr;
  addr_t cur = A::kNone;   // record the position is on (start, reads)
  addr_t held = A::kNone;  // address of the held record
  std::vector<uint8_t, RecordBufAlloc<uint8_t>> saved;
  size_t saved_len = 0;
  bool met_held = false;  // saved is the image of a held record a walk met
  std::vector<uint8_t, RecordBufAlloc<uint8_t>> work;
  uint8_t rid[8] = {};
  bool read_ahead = false;
  bool made = false;  // the stream made the file and has had it open since
  bool bulk_asked = false;  // a restructure's new file was offered a bulk load
};

// Switches and lists of one build.
template <class A>
struct Uio {
  static inline std::vector<UnixId<A>*> idlist;
  static inline bool compat_mode = false;
  static inline bool first_file = true;
  static inline bool writers_hooked = false;  // end_writers runs at the process's end
  static inline bool stats_on = false;
  // I/O log.
  static inline AlogChannel* log = nullptr;
  static inline bool log_fmt = false;
  static inline bool log_images = false;
  static inline std::string filter;
};

// The statistics file, shared by both builds (unixio_stats.cpp).
extern FILE* g_stats_file;
extern bool g_exit_hooked;

// The driver blocks travel as pointers to their build-independent bases.
template <class A>
UnixId<A>* id_from(void* p) {
  return p == nullptr ? nullptr : static_cast<UnixId<A>*>(static_cast<UnixIdBase*>(p));
}
template <class A>
UnixId<A>* id_of(STRM* s) {
  if (s == nullptr || s->strm_lfb == nullptr || s->strm_lfb->lfb_pfb == nullptr) return nullptr;
  return id_from<A>(s->strm_lfb->lfb_pfb->pfb_id);
}
template <class A>
UnixStrm<A>* us_of(STRM* s) {
  return s == nullptr || s->strm_fms_path == nullptr
             ? nullptr
             : static_cast<UnixStrm<A>*>(static_cast<UnixStrmBase*>(s->strm_fms_path));
}

inline void set_status(ARB* arb, uint32_t st, uint32_t err2 = 0) {
  arb->arb_stat = st;
  if (err2 != 0) arb->arb_err2 = err2;
}

// ---------------------------------------------------------------------------
// Statistics (unixio_stats.cpp but the scope of one timed operation).

void stat_now(timeval* tv, const timeval* at);

template <class A>
struct StatScope {
  UioStat* st;
  StatScope(UnixIdBase* id, int which) : st(Uio<A>::stats_on && id ? &id->stats[which] : nullptr) {
    if (st) uio_upd_stat(st, 1, nullptr);
  }
  ~StatScope() {
    if (st) uio_upd_stat(st, 0, nullptr);
  }
};

template <class A>
void dump_stats(UnixIdBase* id);
void dump_all_stats();

// ---------------------------------------------------------------------------
// I/O log (unixio_stats.cpp).

// Record images go to the log only when asked for, and never those of an
// enciphered file or of the user and password files.
template <class A>
bool images_allowed(const UnixId<A>* id);

template <class A>
bool log_path_on(const UnixId<A>* id);

template <class A>
void log_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

template <class A>
void dump_data(const UnixId<A>* id, const uint8_t* p, size_t n);

// ---------------------------------------------------------------------------
// The driver, one template over the address traits.

template <class A>
struct Drv {
  using addr_t = typename A::addr_t;
  using Id = UnixId<A>;
  using Us = UnixStrm<A>;

  // Position of an access (index and physical), kept around reads that
  // must not move it.
  struct Pos {
    BrfSavedPos ndx;
    int64_t cur = -1, last_no = -1;
    addr_t last_addr = A::kNone;
    uint32_t last_len = 0;
  };
  static void save_pos(Brf<A>* h, Pos* p) {
    brf_save_pos(h->index, &p->ndx);
    p->cur = h->cur;
    p->last_no = h->last_no;
    p->last_addr = h->last_addr;
    p->last_len = h->last_len;
  }
  static void restore_pos(Brf<A>* h, const Pos& p) {
    brf_restore_pos(h->index, &p.ndx);
    h->cur = p.cur;
    h->last_no = p.last_no;
    h->last_addr = p.last_addr;
    h->last_len = p.last_len;
  }

  // Points the access at a record address: the index entry in key order,
  // else the physical position.
  static void point_at(Brf<A>* h, addr_t addr) {
    if (h->index != nullptr && h->index->key >= 0) h->index->dseek = addr;
    h->cur = h->last_no = 0;
    h->last_addr = addr;
  }
  static uint16_t read_addr(Brf<A>* h, addr_t addr, uint8_t* buf, size_t cap, size_t* len) {
    if (addr == A::kNone) return kNtvEof;
    point_at(h, addr);
    return brfget(h, buf, cap, len);
  }

  static void put_rid(ARB* arb, addr_t addr) {
    if (arb->arb_rec_id_area != nullptr) A::put(arb->arb_rec_id_area, addr);
    arb->arb_rid_len = A::kAddrSize;
  }
  static addr_t get_rid(ARB* arb) { return A::get(arb->arb_rec_id_area); }

  static void unlock_own(Us* us) {
    if (us->brf != nullptr && (us->brf->flags & kBrfLockHeld)) brfunlock(us->brf);
    us->hold &= ~UIO_HELD;
    us->kept = false;
  }

  // -------------------------------------------------------------------------
  // Key descriptors.

  static uint8_t bktype(uint8_t sdb_type, uint16_t len, uint8_t ord) {
    uint8_t t;
    switch (fm_cmp_kind(sdb_type, len, ord)) {
      case CMP_S8: case CMP_S16: case CMP_S32: t = kSegBinary; break;
      case CMP_U8: case CMP_U16: case CMP_U32: t = kSegBinary | kSegUnsigned; break;
      case CMP_PD: t = kSegPacked; break;
      default: t = kSegText; break;
    }
    return ord == '+' ? t : uint8_t(t | kSegDescending);
  }
  static uint16_t fill_bkey(BKeyDesc* d, const KDB& k, const KDB& primary) {
    *d = BKeyDesc{};
    auto add = [d](const KDB& kd, const SDB& s) {
      if (d->nseg >= kMaxSegs) return false;
      uint8_t ord = fm_seg_ord(kd.kdb_ord, s.sdb_ord);
      d->seg[d->nseg++] = BSeg{bktype(s.sdb_type, s.sdb_len, ord), uint8_t(s.sdb_len), s.sdb_off};
      return true;
    };
    if (k.kdb_nseg > kMaxSegs) return kNtvNoKey;
    for (int i = 0; i < k.kdb_nseg; ++i) add(k, k.kdb_sdb[i]);
    if (k.kdb_flg & KDB_DUP)
      for (int i = 0; i < primary.kdb_nseg; ++i)
        if (!add(primary, primary.kdb_sdb[i])) return kNtvNoKey;
    return kNtvOk;
  }

  // Format check, with upgrade of the data file and rebuild of the index
  // when asked.
  static uint16_t vfy_ver(BrfOpen<A>* f, LFB* lfb, bool upgrade, Id* id) {
    uint16_t st = kNtvOk;
    Brf<A>* h = brfaccess<A>(&st, f, kBrfAccessNoKey, false);
    if (h == nullptr) return st;
    PFB* pfb = lfb->lfb_pfb;
    auto iver = [f] { return f->index ? get_le16(f->index->hdr + A::kHdrVersion) : 1; };
    bool data_locked = false, shown = false;
    auto finish = [&](uint16_t s) {
      if (data_locked) {
        uint16_t u;
        FdCache<A>::unlockDataFile(f->fd, &u, nullptr);
      }
      brfdeaccess(h);
      if (shown) bt_upd_stat(nullptr);
      if (s == kNtvOk) Uio<A>::first_file = false;
      return s;
    };
    if (upgrade && !(f->hdr.version == kBrfVersion && iver() == 1)) {
      if (!FdCache<A>::lockDataFile(f->fd, 0, &st, nullptr)) return finish(st ? st : kNtvLocked);
      data_locked = true;
      bool ndx_locked = false;
      if (h->index != nullptr) {
        if (!block(h->index, 1)) return finish(kNtvLocked);
        ndx_locked = true;
      }
      brfgethdr(f);
      if (f->hdr.version != kBrfVersion) {
        if (lfb->lfb_lfn->lfn_path.path_type == PATH_TYPE_DATA && f->hdr.version < kBrfNoHeader) {
          bt_upd_stat("Performing Some Routine Maintenance (Upgrading File Format) ... Please Wait");
          shown = true;
        }
        if (Uio<A>::first_file && f->hdr.version < kBrfNoHeader) {
          // The first file of the session is of the old format: this is an
          // old installation, not one file to bring forward.
          std::fputs("Attempting to run 2.0.0 against 1.8.40-Apps and Sys Admin files\n", stderr);
          std::exit(1);
        }
        if (!brf_upd_ver(h)) {
          if (ndx_locked) bunlock(h->index, 1);
          return finish(h->status ? h->status : kNtvDamaged);
        }
      }
      if (h->index != nullptr) h->index->status = kNtvOk;
      if (h->index != nullptr && (!bhdrread(h->index) || iver() != 1)) {
        if (h->index->status == kNtvDamaged) {
          // A damaged index is reported, never written over.
          if (ndx_locked) bunlock(h->index, 1);
          return finish(kNtvDamaged);
        }
        bhdrinit(h->index);
        if (!bhdrwrite(h->index)) {
          // An index without its header can never be opened again.
          if (ndx_locked) bunlock(h->index, 1);
          return finish(h->index->status != kNtvOk ? h->index->status : kNtvSysErr);
        }
      }
      if (ndx_locked) bunlock(h->index, 1);
    }
    if (f->hdr.version != kBrfVersion || iver() != 1) return finish(kNtvDamaged);
    bool big = (f->hdr.flags & kBrfBigFile) != 0;
    if (big != (A::kBits == 64)) return finish(kNtvDamaged);
    if (f->index != nullptr && f->index->hdr[A::kHdrKeyCount] == 0 && f->hdr.eof > kBrfHdrSize && upgrade) {
      bt_upd_stat("Performing Some Routine Maintenance (Rebuilding Data Index) ... Please Wait");
      shown = true;
    }
    uint32_t n = 0;
    if (f->index != nullptr && pfb->pfb_org == FI_ORG_INDEXED) {
      for (uint32_t i = 0; i < pfb->pfb_nkey; ++i) {
        BKeyDesc d;
        st = fill_bkey(&d, pfb->pfb_kdb[i], pfb->pfb_kdb[0]);
        // A key of null values leaves out the records whose key is the
        // file's null values.
        bool null_key = (pfb->pfb_kdb[i].kdb_flg & KDB_MAINT) && pfb->pfb_proto != nullptr;
        if (st == kNtvOk) st = brfsetkey(h, &d, upgrade, null_key, pfb->pfb_proto);
        if (st != kNtvOk) return finish(st);
        id->keymap[i] = d.index;
        ++n;
      }
    }
    // A writer that ended without closing: what it left half made is
    // undone, or the file is reported damaged (with its keys selected, so
    // that the null keys are known).
    st = brf_settle(h);
    if (st != kNtvOk) return finish(st);
    id->nkeys = n;
    return finish(kNtvOk);
  }

  // -------------------------------------------------------------------------
  // Stream set-up.

  static void grow(Us* us, size_t n) {
    if (us->saved.size() < n) us->saved.resize(n);
    if (us->work.size() < n) us->work.resize(n);
  }

  // Key of a read: the handle's key value, or built from its record.
  static size_t stream_key(ARB* arb, STRM* strm, uint8_t* out) {
    if (arb->arb_mod & ARB_KEY_AREA) {
      std::memcpy(out, arb->arb_key, arb->arb_key_len);
      return arb->arb_key_len;
    }
    PFB* pfb = strm_pfb(strm);
    uint8_t k = kdb_index(arb, pfb);
    if (k >= pfb->pfb_nkey || pfb->pfb_pkb == nullptr) return 0;
    const PKB_KEY& pk = pfb->pfb_pkb->key[k];
    CMP_REQ req{out, arb->arb_rec, 1, 0, 0, uint8_t(pk.nseg), pk.seg};
    fm_cpy(&req);
    size_t full = pfb->pfb_kdb[k].kdb_len;
    if (arb->arb_partial != nullptr) {
      int n = fm_lsb_to_len(arb->arb_rec, arb->arb_partial, int(pk.nseg), pk.seg);
      if (n > 0 && size_t(n) < full) return size_t(n);
    }
    return full;
  }
  static uint8_t kdb_index(const ARB* arb, const PFB* pfb) {
    if (arb->arb_key_no < pfb->pfb_kmap_len && pfb->pfb_kmap[arb->arb_key_no] != 0xFF)
      return pfb->pfb_kmap[arb->arb_key_no];
    return 0xFF;
  }

  static int set_stream_info(ARB* arb, STRM* strm, Us* us, bool reading) {
    PFB* pfb = strm_pfb(strm);
    Brf<A>* h = us->brf;
    grow(us, arb->arb_rlen);
    h->contig = (arb->arb_mod & ARB_KEY_AREA) ? 1 : 0;
    if (arb->arb_mod & ARB_REC_ID) {
      if (arb->arb_rid_len != uint32_t(A::kAddrSize) || arb->arb_rec_id_area == nullptr)
        UIO_FAULT("set_stream_info() - invalid record length");
    } else if (pfb->pfb_org == FI_ORG_INDEXED && h->index != nullptr) {
      uint8_t k = kdb_index(arb, pfb);
      if (k == 0xFF || k >= us->id->nkeys) {
        if (reading) {
          convert_btree_error(arb, kNtvNoKey);
          return 0;
        }
        k = 0;
      }
      uint16_t st = brfsetkeyN(h, int(us->id->keymap[k]));
      if (st != kNtvOk) {
        convert_btree_error(arb, st);
        return 0;
      }
    } else if (reading) {
      if (arb->arb_mod & ARB_FIRST) {
        h->cur = 0;
        arb->arb_rel_no = 1;
      } else if (arb->arb_mod & ARB_AFTER) {
        h->cur = arb->arb_rel_no++;
      } else {
        h->cur = int64_t(arb->arb_rel_no) - 1;
      }
    }
    // A wait of some seconds (a TIMEOUT) waits that long at most.
    if (arb->arb_wait != 0) h->flags |= kBrfLockWait;
    else h->flags &= ~kBrfLockWait;
    bt_set_wait_limit(arb->arb_wait == kWaitAll ? 0 : arb->arb_wait);
    if (arb->arb_mod & ARB_HOLD) h->flags |= kBrfLockAtRead;
    else h->flags &= ~kBrfLockAtRead;
    return 1;
  }

  // Destination of a read.
  static uint8_t* dest(ARB* arb, Us* us, size_t* cap) {
    if (arb->arb_mod & ARB_NO_COPY) {
      if (us->work.size() < kBrfMaxRecord) us->work.resize(kBrfMaxRecord);
      *cap = us->work.size();
      return us->work.data();
    }
    *cap = arb->arb_rlen;
    return arb->arb_rec;
  }

  static void retrieve(ARB* arb, STRM* strm, Us* us, uint8_t* buf, size_t len) {
    if (arb->arb_mod & ARB_NO_COPY) arb->arb_rec = buf;
    if (strm_pfb(strm)->pfb_var) arb->arb_cur_len = uint16_t(len);
    us->cur = us->brf->last_addr;
    put_rid(arb, us->brf->last_addr);
  }

  static void save_hold(ARB* arb, Us* us, const uint8_t* buf, size_t len) {
    uint32_t m = arb->arb_mod & (ARB_HOLD | ARB_FIRM);
    if (m == ARB_HOLD) us->hold = UIO_HELD;
    else if (m == (ARB_HOLD | ARB_FIRM)) us->hold = UIO_HELD | UIO_RCVR;
    else {
      UIO_FAULT("save_hold() - invalid hold type");
      return;
    }
    us->held = us->brf->locked != A::kNone ? us->brf->locked : us->brf->last_addr;
    grow(us, len);
    std::memcpy(us->saved.data(), buf, len);
    us->saved_len = len;
    us->met_held = false;
  }

  // Another stream of this session that holds the lock of addr.
  static Us* holder_of(Us* us, addr_t addr) {
    for (Us* o : us->id->strms)
      if (o != us && o->brf != nullptr && (o->brf->flags & kBrfLockHeld) && o->brf->locked == addr) return o;
    return nullptr;
  }

  // A read found its record locked: by another session (200530), by
  // another stream of this one (200520 with ARB_OWN_HOLDS), or the hold
  // is taken over from that stream and the record read again.
  static int retry_locked_read(ARB* arb, STRM* strm, Us* us) {
    addr_t addr = us->brf->last_addr;
    Us* o = holder_of(us, addr);
    if (o == nullptr) {
      set_status(arb, kStOtherHold);
      return 0;
    }
    if (arb->arb_mod & ARB_OWN_HOLDS) {
      set_status(arb, FI_SAME_USR_HOLD);
      return 0;
    }
    unlock_own(o);
    uint32_t mod = arb->arb_mod;
    uint8_t* area = arb->arb_rec_id_area;
    uint8_t tmp[8];
    if (area == nullptr) arb->arb_rec_id_area = tmp;
    A::put(arb->arb_rec_id_area, addr);
    arb->arb_rid_len = A::kAddrSize;
    arb->arb_mod = (mod | ARB_REC_ID) & ~ARB_KEY_REQUEST;
    int r = read(arb, strm);
    arb->arb_mod = mod;
    if (area == nullptr) arb->arb_rec_id_area = nullptr;
    return r;
  }

  // -------------------------------------------------------------------------
  // Operations.

  static int alloc_fi(LFB* lfb, void*, void*) {
    PFB* pfb = lfb->lfb_pfb;
    auto* id = id_from<A>(pfb->pfb_id);
    if (id == nullptr) return 0;
    lfb->lfb_fid = static_cast<UnixIdBase*>(id);
    lfb->lfb_fid_len = kIdLen;
    ++id->use;
    return 1;
  }

  static int free_fi(LFB* lfb) {
    auto* id = id_from<A>(lfb->lfb_fid);
    if (id != nullptr && id->use > 0) --id->use;
    lfb->lfb_fid = nullptr;
    lfb->lfb_fid_len = 0;
    return 1;
  }

  static int alloc_id(LFB* lfb, const char*, const char*, void* dir, void* dflt) {
    PFB* pfb = lfb->lfb_pfb;
    PATH& path = lfb->lfb_lfn->lfn_path;
    if (!(lfb->lfb_opt & FI_OPT_TMP)) path.path_tmp_no = 0;
    uint8_t pb[28];
    put_le32(pb, path.path_tmp_no);
    std::memcpy(pb + 4, reinterpret_cast<const uint8_t*>(&path) + 4, 24);
    // The session's auxiliary and data paths come from the common area; the
    // file manager's two path arguments name the same texts.
    const auto* d = static_cast<const uint8_t*>(dir);
    const auto* df = static_cast<const uint8_t*>(dflt);
    const TextDesc* built = ss_bld_path(pb, &com->com_aux_path, &com->com_data_path, d, df);
    std::string p = built != nullptr ? std::string(com_text_view(*built)) : std::string();
    if (built == nullptr || built->len == 0 || built->len > 256) {
      lfb->lfb_stat = FI_SYS_ERR;
      return 0;
    }
    while (!p.empty() && p.back() == '\0') p.pop_back();
    Id* id = nullptr;
    for (Id* x : Uio<A>::idlist)
      if (p == x->path) id = x;
    if (id == nullptr) {
      id = new Id;
      id->tmp_name = (lfb->lfb_opt & FI_OPT_TMP) ? 1 : 0;
      std::snprintf(id->path, sizeof id->path, "%s", p.c_str());
      Uio<A>::idlist.push_back(id);
    }
    if ((df && df[DFLT_HOLDER] == '1') || (d && d[DIR_HOLDER] == '1')) id->flags |= 1;
    // The file key: the defaults record first, then the directory record,
    // whose non-blank fields win; other path types are never enciphered.
    id->crypt.cipher.clear();
    id->crypt.clear_material();
    if (ncrypt_path_type_takes_key(path.path_type)) {
      if (df) parse_fms_crypt(&id->crypt, reinterpret_cast<const char*>(df + DFLT_CIPHER),
                              reinterpret_cast<const char*>(df + DFLT_FEK));
      if (d) parse_fms_crypt(&id->crypt, reinterpret_cast<const char*>(d + DIR_CIPHER),
                             reinterpret_cast<const char*>(d + DIR_FEK));
    }
    pfb->pfb_id = static_cast<UnixIdBase*>(id);
    pfb->pfb_id_len = kIdLen;
    return 1;
  }

  static int free_id(PFB* pfb) {
    auto* id = id_from<A>(pfb->pfb_id);
    pfb->pfb_id = nullptr;
    pfb->pfb_id_len = 0;
    // Other logical files of the session may still be bound to the path.
    if (id == nullptr || id->use != 0 || !id->strms.empty()) return 1;
    auto& l = Uio<A>::idlist;
    for (size_t i = 0; i < l.size(); ++i)
      if (l[i] == id) l.erase(l.begin() + long(i));
    if (Uio<A>::stats_on) dump_stats<A>(id);
    if (id->file != nullptr) brfclose(id->file);
    delete id;
    return 1;
  }

  static Brf<A>* start_access(Id* id, uint16_t* st) {
    return brfaccess<A>(st, id->file, kBrfAccessNoKey, (id->flags & 1) != 0);
  }

  static void activate(ARB* arb, STRM* strm, Us* us) {
    strm->strm_pos = 2;
    if (arb->arb_rec_id_area == nullptr) arb->arb_rec_id_area = us->rid;
    arb->arb_rid_len = A::kAddrSize;
  }

  static int attach(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    if (id == nullptr) return 0;
    auto* us = new Us;
    us->id = id;
    us->strm = strm;
    if (id->file != nullptr) {
      uint16_t st;
      us->brf = start_access(id, &st);
      if (us->brf == nullptr) {
        delete us;
        convert_btree_error(arb, st);
        return 0;
      }
      activate(arb, strm, us);
    } else {
      strm->strm_pos = 0;
    }
    strm->strm_fms_path = static_cast<UnixStrmBase*>(us);
    id->strms.push_back(us);
    return 1;
  }

  static int detach(ARB*, STRM* strm) {
    Us* us = us_of<A>(strm);
    if (us == nullptr) return 1;
    auto& l = us->id->strms;
    for (size_t i = 0; i < l.size(); ++i)
      if (l[i] == us) l.erase(l.begin() + long(i));
    if (us->brf != nullptr) brfdeaccess(us->brf);
    strm->strm_fms_path = nullptr;
    delete us;
    return 1;
  }

  static bool is_master(STRM* strm) { return strm->strm_lfb->lfb_strm[0] == strm; }

  // Opens the record file of an identity under the file key its directory
  // records name (none: a plain file).
  static BrfOpen<A>* open_file(uint16_t* st, const Id* id, const char* path, unsigned o, uint32_t reclen,
                               bool excl) {
    const FmsCrypt& c = id->crypt;
    return brfopen<A>(st, path, o, reclen, excl, c.cipher.empty() ? nullptr : c.cipher.c_str(),
                      c.material.empty() ? nullptr : c.material.data(), c.material.size());
  }

  static int open(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    Us* us = us_of<A>(strm);
    StatScope<A> stat(id, UIO_ST_OPEN);
    LFB* lfb = strm->strm_lfb;
    PFB* pfb = lfb->lfb_pfb;
    uint32_t opt = lfb->lfb_opt;
    lfb->lfb_opt &= ~(kOptNotRequired | kOptDefer);
    if (id->file == nullptr) {
      if (opt & kOptDefer) {
        if (!is_master(strm)) UIO_FAULT("u_open() - defer requested for non-master STRM");
        return 1;
      }
      finish_replace(id->path);
      unsigned o = pfb->pfb_org == FI_ORG_INDEXED ? 0 : kBrfOptNoIndex;
      // A file is opened exclusively when the open shares nothing with
      // other sessions; a read-only open that shares stays shared.
      bool excl = lfb->lfb_shr < 2;
      uint16_t st = kNtvOk;
      BrfOpen<A>* f = open_file(&st, id, id->path, o, pfb->pfb_var ? 0 : pfb->pfb_rlen, excl);
      if (f != nullptr && st != kNtvOk) {
        brfclose(f);
        f = nullptr;
      }
      if (f == nullptr) {
        if (opt & kOptNotRequired) {
          if (!is_master(strm)) UIO_FAULT("u_open() - 'not required' for non-master STRM");
          return 1;
        }
        convert_btree_error(arb, st);
        return 0;
      }
      const PATH& path = lfb->lfb_lfn->lfn_path;
      bool upgrade = !(path.path_type == PATH_TYPE_DATA && !IS_ZUV_AP(path.path_ap));
      st = vfy_ver(f, lfb, upgrade, id);
      if (st != kNtvOk) {
        brfclose(f);
        convert_btree_error(arb, st);
        return 0;
      }
      id->file = f;
    }
    if (us->brf == nullptr) {
      uint16_t st;
      us->brf = start_access(id, &st);
      if (us->brf == nullptr) {
        convert_btree_error(arb, st);
        return 0;
      }
    }
    if ((opt & kOptSeqA) && (opt & kOptSeqB)) us->read_ahead = brf_preload(us->brf) == kNtvOk;
    ++id->open_acc;
    pfb->pfb_open = 1;
    activate(arb, strm, us);
    arb->arb_stat = 0;
    return 1;
  }

  // Removes "%s.key" and "%s.dat" of a closed file, under its open lock
  // taken exclusively so that no session loses a file it has open.
  static int unlink_pair(ARB* arb, const char* base) {
    std::string dat = std::string(base) + ".dat", key = std::string(base) + ".key";
    int slot = FdCache<A>::open(dat.c_str(), 1, O_RDWR, 0);
    bool have_dat = slot >= 0;
    if (slot >= 0 && !FdCache<A>::lock_hdr(slot, 1)) {
      FdCache<A>::close(slot);
      set_status(arb, kStLocked);
      return 0;
    }
    if (slot < 0 && errno != ENOENT) {
      set_status(arb, errno == EAGAIN || errno == EACCES ? kStLocked : FI_SYS_ERR, uint32_t(errno));
      return 0;
    }
    auto fail = [&](int err) {
      if (slot >= 0) FdCache<A>::close(slot);
      uint32_t st = err == EACCES || err == EPERM ? kStPerm : err == EROFS ? kStRofs : FI_SYS_ERR;
      if (st == FI_SYS_ERR) la_sys_err(std::strerror(err));
      set_status(arb, st, uint32_t(err));
      return 0;
    };
    if (::unlink(key.c_str()) != 0 && errno != ENOENT) return fail(errno);
    if (::unlink(dat.c_str()) != 0) {
      if (errno != ENOENT) return fail(errno);
      have_dat = false;
    }
    if (slot >= 0) FdCache<A>::close(slot);
    if (!have_dat) set_status(arb, FI_FILE_NOT_FOUND);
    return 1;
  }

  // A create that fails leaves nothing it made: the files of `base` it
  // made are removed (`made` the data file and its index, else an index
  // the data file's creation left alone). A full disk is the caller's
  // status here, not the end of the session: nothing was stored yet.
  static int create_failed(ARB* arb, const char* base, bool made, bool key_made, uint16_t st) {
    const std::string dat = std::string(base) + ".dat", key = std::string(base) + ".key";
    if (made || key_made) (void)::unlink(key.c_str());
    if (made) (void)::unlink(dat.c_str());
    if (st == kNtvDiskFull) set_status(arb, ntv_fm_status(st), uint32_t(ENOSPC));
    else convert_btree_error(arb, st);
    return 0;
  }
  static bool exists(const char* base, const char* ext) {
    struct stat sb;
    return ::stat((std::string(base) + ext).c_str(), &sb) == 0;
  }

  static int create(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    Us* us = us_of<A>(strm);
    LFB* lfb = strm->strm_lfb;
    PFB* pfb = lfb->lfb_pfb;
    unsigned o = kBrfOptCreate | (pfb->pfb_org == FI_ORG_INDEXED ? 0 : kBrfOptNoIndex);
    uint32_t reclen = pfb->pfb_var ? 0 : pfb->pfb_rlen;
    bool tmp = id->tmp_name && lfb->lfb_lfn->lfn_path.path_type != PATH_TYPE_SESS;
    char name[257];
    if (tmp) ss_tmp_1st(name, id->path);
    else std::snprintf(name, sizeof name, "%s", id->path);
    // An index the open creates before its data file fails is this create's.
    bool key_there = exists(name, ".key");
    auto try_open = [&](uint16_t* st) { return open_file(st, id, name, o, reclen, false); };
    auto lone_key = [&] { return !key_there && !exists(name, ".dat"); };
    uint16_t st = kNtvOk;
    BrfOpen<A>* f = try_open(&st);
    if (f == nullptr && st != kNtvOpenLocked) {
      if (!ss_make_path(name)) {
        set_status(arb, FI_NOT_ACTIVE);
        return 0;
      }
      f = try_open(&st);
    }
    if (f == nullptr) return create_failed(arb, name, false, lone_key(), st);
    arb->arb_stat = 0;
    if (st != kNtvNoFile) {
      if (!tmp) {
        set_status(arb, FI_FILE_EXISTS);
      } else {
        // Take the next name of the sequence until a new file is made.
        while (st != kNtvNoFile) {
          brfclose(f);
          char prev[257];
          std::memcpy(prev, name, sizeof prev);
          ss_tmp_nxt(name);
          if (std::strcmp(prev, name) == 0 && !unlink_pair(arb, name)) return 0;
          arb->arb_stat = 0;
          key_there = exists(name, ".key");
          f = try_open(&st);
          if (f == nullptr) return create_failed(arb, name, false, lone_key(), st);
        }
      }
    }
    // The open made the pair (it found neither file): a failure from here
    // on takes both away again.
    const bool made = st == kNtvNoFile;
    std::snprintf(id->path, sizeof id->path, "%s", name);
    id->tmp_name = 0;
    uint32_t keep = arb->arb_stat;
    st = vfy_ver(f, lfb, true, id);
    if (st != kNtvOk) {
      brfclose(f);
      return create_failed(arb, name, made, false, st);
    }
    id->file = f;
    if (lfb->lfb_opt & kOptKeepOpen) {
      us->made = true;
      us->brf = start_access(id, &st);
      if (us->brf == nullptr) {
        convert_btree_error(arb, st);
        return 0;
      }
      pfb->pfb_open = 1;
      activate(arb, strm, us);
      lfb->lfb_opt &= ~(kOptNotRequired | kOptDefer);
      ++id->open_acc;
    } else {
      brfclose(f);
      id->file = nullptr;
    }
    arb->arb_stat = keep;
    return 1;
  }

  static int close(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    Us* us = us_of<A>(strm);
    if (id == nullptr) return 1;
    uint16_t kept = kNtvOk;
    if (id->file != nullptr) {
      if ((arb->arb_mod & ARB_CLOSE_FULL) || (id->use == 1 && !(arb->arb_mod & ARB_CLOSE_HOLDS))) {
        if (id->file->bulk != nullptr && us != nullptr && us->brf != nullptr)
          kept = brfbulkend(us->brf, !(arb->arb_mod & ARB_CLOSE_SCRATCH));
        for (Us* o : id->strms) {
          if (o->brf != nullptr) brfdeaccess(o->brf);
          o->brf = nullptr;
          o->hold = 0;
          o->kept = false;
          o->pos = 0;
          o->strm->strm_pos = 0;
        }
        brfclose(id->file);
        id->file = nullptr;
        id->open_acc = 0;
        strm_pfb(strm)->pfb_open = 0;
      } else {
        if (us != nullptr) unlock_own(us);
        if (id->open_acc > 0) --id->open_acc;
      }
    }
    if ((arb->arb_mod & ARB_CLOSE_SCRATCH) && id->file == nullptr) return scratch(arb, strm);
    if (kept != kNtvOk) {
      // Records reported stored are not in the file, and the writer may
      // never look at a close: the session ends here, as on a full disk,
      // rather than let the file be taken for whole.
      convert_btree_error(arb, kept);
      UIO_FAULT("bulk load of %s could not be completed (status %d)", id->path, int(kept));
      std::exit(-1);
    }
    return 1;
  }

  static int scratch(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    if (id == nullptr) return 0;
    if (id->file != nullptr) {
      set_status(arb, kStOpen);
      return 0;
    }
    return unlink_pair(arb, id->path);
  }

  // A file that is not there reports what an open of it reports.
  static int locate(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    if (id == nullptr) return 0;
    if (id->file != nullptr) return 1;
    struct stat sb {};
    if (::stat((std::string(id->path) + ".dat").c_str(), &sb) == 0) return 1;
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) set_status(arb, FI_FILE_NOT_FOUND);
    else if (err == EACCES) set_status(arb, kStPerm, uint32_t(err));
    else set_status(arb, FI_SYS_ERR, uint32_t(err));
    return 0;
  }

  static int nam(ARB*, STRM* strm, FmName* name) {
    Id* id = id_of<A>(strm);
    name->text = id ? id->path : "";
    name->len = id ? uint16_t(std::strlen(id->path)) : 0;
    return 1;
  }

  static int relocate(LFB* lfb, void* dir) {
    auto* id = id_from<A>(lfb->lfb_pfb->pfb_id);
    if (id == nullptr || dir == nullptr) return 0;
    std::memcpy(dir, id->path, std::strlen(id->path) + 1);
    return 1;
  }

  // Puts the source's file pair under the target's name. Each file goes
  // over the old one with one rename(2), so the target's data file is
  // never missing: a session killed in between leaves the old data file
  // or the new one, whole. A key file the target has and the source has
  // not goes after. The directory is synced once the names are in place.
  // A target open in this session, or held by another, is not replaced.
  //
  // The pair changes hands under a note beside the target ("<target>.rpl",
  // written and synced before the first rename, removed after the last),
  // which the replacing session keeps locked (flock(2)) for as long as it
  // works: a session killed between the data file and the key file leaves
  // the note unlocked, and the next open of the target finishes the pair
  // (finish_replace), so new data is never read through the old index.
  static int rename(LFB* target, LFB* source, int) {
    auto* nid = id_from<A>(target->lfb_pfb->pfb_id);
    auto* oid = id_from<A>(source->lfb_pfb->pfb_id);
    if (nid == nullptr || oid == nullptr) return 0;
    auto refuse = [&](uint32_t st, int err) {
      target->lfb_stat = source->lfb_stat = st;
      target->lfb_err2 = source->lfb_err2 = uint32_t(err);
      return 0;
    };
    if (nid->file != nullptr || oid->file != nullptr) return refuse(kStOpen, 0);
    std::string od = std::string(oid->path) + ".dat", nd = std::string(nid->path) + ".dat";
    std::string ok = std::string(oid->path) + ".key", nk = std::string(nid->path) + ".key";
    // The old file held by nobody while its name changes hands.
    int slot = FdCache<A>::open(nd.c_str(), 1, O_RDWR, 0);
    if (slot >= 0 && !FdCache<A>::lock_hdr(slot, 1)) {
      FdCache<A>::close(slot);
      return refuse(kStLocked, 0);
    }
    int note_fd = -1;
    auto fail = [&](int err) {
      if (note_fd >= 0) ::close(note_fd);
      if (slot >= 0) FdCache<A>::close(slot);
      uint32_t st = err == EXDEV ? kStXdev : FI_SYS_ERR;
      if (st == FI_SYS_ERR) la_sys_err(std::strerror(err));
      return refuse(st, err);
    };
    struct stat sb {};
    const bool source_key = ::stat(ok.c_str(), &sb) == 0;
    const std::string note = std::string(nid->path) + ".rpl";
    note_fd = write_replace_note(note, oid->path, source_key);
    if (note_fd < 0 || !sync_dir_of(nd)) return fail(errno);
    bool moved = false;
    if (::stat(od.c_str(), &sb) == 0) {
      if (ntv_os.rename(od.c_str(), nd.c_str()) != 0) return fail(errno);
      moved = true;
    }
    if (source_key) {
      if (ntv_os.rename(ok.c_str(), nk.c_str()) != 0) return fail(errno);
    } else if (moved && ::unlink(nk.c_str()) != 0 && errno != ENOENT) {
      return fail(errno);
    }
    if (!sync_dir_of(nd)) return fail(errno);
    ::unlink(note.c_str());
    ::close(note_fd);
    if (slot >= 0) FdCache<A>::close(slot);
    return 1;
  }

  // Whether `fd` is still the file named `path` (not unlinked or replaced
  // since it was opened).
  static bool still_named(int fd, const std::string& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }

  // The note of a replace in progress: "<pid> <K or -> <source path>",
  // K when the source has a key file. Made to last before it is relied on,
  // and locked: the descriptor returned (or -1) holds the lock until the
  // replace is over, so a reader that gets the lock knows the writer gone.
  // A reader may unlink a note before its writer locks it; the writer then
  // makes a new one.
  static int write_replace_note(const std::string& note, const char* source, bool key) {
    const std::string text = std::to_string(::getpid()) + (key ? " K " : " - ") + source + "\n";
    for (int tries = 0; tries < 8; ++tries) {
      const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) return -1;
      if (::flock(fd, LOCK_EX) != 0 || !still_named(fd, note)) {
        ::close(fd);
        continue;
      }
      const bool ok = ::ftruncate(fd, 0) == 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                      ::fsync(fd) == 0;
      if (ok) return fd;
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
    errno = EAGAIN;
    return -1;
  }

  // Finishes the replace a killed session left under the note of the file
  // `base`: once the source's data file has taken the target's name, its
  // key file follows (or, when it had none, the target's old one goes);
  // before that the old pair is whole and only the note goes. A note whose
  // lock is held is a replace under way and stays; the lock, not the pid
  // the note names, tells, since a dead writer's pid may belong to another
  // process by now. A note cut short was written before any file moved.
  static void finish_replace(const std::string& base) {
    const std::string note = base + ".rpl";
    const int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !still_named(fd, note)) {
      ::close(fd);
      return;
    }
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    const std::string text(buf, n > 0 ? size_t(n) : 0);
    long pid = 0;
    char key = 0;
    int used = 0;
    const bool whole = !text.empty() && text.back() == '\n' &&
                       std::sscanf(text.c_str(), "%ld %c%n", &pid, &key, &used) == 2 && used > 0 &&
                       text[size_t(used)] == ' ' && (key == 'K' || key == '-') && pid > 0;
    if (whole) {
      const std::string source = text.substr(size_t(used) + 1, text.size() - size_t(used) - 2);
      struct stat sb {};
      if (::stat((source + ".dat").c_str(), &sb) != 0 && errno == ENOENT) {
        const std::string sk = source + ".key", tk = base + ".key";
        if (key == 'K') {
          if (::stat(sk.c_str(), &sb) == 0) ntv_os.rename(sk.c_str(), tk.c_str());
        } else {
          ::unlink(tk.c_str());
        }
        sync_dir_of(base + ".dat");
      }
    }
    ::unlink(note.c_str());
    ::close(fd);
  }

  // Makes the names in the directory of `file` last (fsync(2) of the
  // directory).
  static bool sync_dir_of(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const int r = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    errno = err;
    return r == 0;
  }

  static int read(ARB* arb, STRM* strm) {
    Us* us = us_of<A>(strm);
    if (us == nullptr || us->brf == nullptr) {
      set_status(arb, FI_NOT_ACTIVE);
      return 0;
    }
    if (!settled(arb, us)) return 0;
    StatScope<A> stat(us->id, UIO_ST_READ);
    Brf<A>* h = us->brf;
    PFB* pfb = strm_pfb(strm);
    const uint32_t mod = arb->arb_mod;
    const bool by_id = mod & ARB_REC_ID;
    Pos saved;
    if (by_id) save_pos(h, &saved);
    if (!set_stream_info(arb, strm, us, true)) return 0;
    unlock_own(us);
    us->hold = 0;
    size_t cap, len = 0;
    uint8_t* buf = dest(arb, us, &cap);
    uint16_t st;
    if (by_id) {
      st = read_addr(h, get_rid(arb), buf, cap, &len);
    } else if (mod & ARB_FIRST) {
      st = brffirst(h, buf, cap, &len);
    } else if (pfb->pfb_org == FI_ORG_INDEXED && h->index != nullptr) {
      uint8_t key[kMaxKeyLen + 1];
      size_t klen = stream_key(arb, strm, key);
      h->contig = 1;
      int m = (mod & ARB_EXACT) ? kSeekEqual : (mod & ARB_AFTER) ? kSeekGreater : kSeekEqual | kSeekGreater;
      st = brfseek(h, m, key, klen, buf, cap, &len);
    } else {
      st = brfget(h, buf, cap, &len);
    }
    int ok = 0;
    if (st == kNtvLocked) {
      ok = retry_locked_read(arb, strm, us);
      if (!ok) {
        if (arb->arb_stat == kStOtherHold || arb->arb_stat == FI_SAME_USR_HOLD) {
          retrieve(arb, strm, us, buf, len);
          us->pos = 1;
        } else {
          us->pos = 0;
        }
      }
      if (by_id) restore_pos(h, saved);
      return ok;
    }
    if (st != kNtvOk) {
      convert_btree_error(arb, st);
      if (arb->arb_stat == FI_EOF || arb->arb_stat == FI_NOF) {
        arb->arb_stat = FI_NOF;
        if (!by_id) us->pos = 0;
      }
      if (by_id) restore_pos(h, saved);
      return 0;
    }
    retrieve(arb, strm, us, buf, len);
    if (mod & ARB_HOLD) save_hold(arb, us, buf, len);
    arb->arb_stat = 0;
    if (by_id) {
      restore_pos(h, saved);
      if (mod & ARB_REREAD) us->pos = 1;
    } else {
      us->pos = 1;
    }
    return 1;
  }

  static bool same_as_saved(ARB* arb, STRM* strm, Us* us) {
    size_t len = strm_pfb(strm)->pfb_var ? arb->arb_cur_len : arb->arb_rlen;
    size_t n = len < us->saved_len ? len : us->saved_len;
    return std::memcmp(arb->arb_rec, us->saved.data(), n) == 0;
  }

  // Whether the record read carries the key of an earlier image of it in
  // the stream's key (a stream without a key counts as the same).
  static bool same_key_as(ARB* arb, STRM* strm, const std::vector<uint8_t>& image) {
    PFB* pfb = strm_pfb(strm);
    uint8_t k = kdb_index(arb, pfb);
    if (k >= pfb->pfb_nkey || pfb->pfb_pkb == nullptr) return true;
    const PKB_KEY& pk = pfb->pfb_pkb->key[k];
    CMP_REQ req{arb->arb_rec, image.data(), 0, 0, 0, uint8_t(pk.nseg), pk.seg};
    return fm_cmp(&req) == 0;
  }

  // The record a walk met held: it is offered once more by the next step
  // (which waits for it as its wait time says), so that a walk resumed
  // after the report does not pass it by. A caller that reads on past
  // records it cannot have (ARB_NO_REREAD) is not offered it again.
  static void meet_held(ARB* arb, Us* us, const uint8_t* buf, size_t len, addr_t at) {
    us->cur = at;
    if (arb->arb_mod & ARB_NO_REREAD) return;
    grow(us, len);
    std::memcpy(us->saved.data(), buf, len);
    us->saved_len = len;
    us->met_held = true;
    us->pos = 2;
  }

  // A walk in key order that holds nothing and asks for no hold, on the
  // key its stream was set up with by the step before, steps to the entry
  // beside its current one inside the index page it stands on straight
  // from here (brfstep_in_page): false, nothing done, when the step needs
  // the stream set up again or the index's step between pages.
  static bool step_in_page(ARB* arb, STRM* strm, Us* us, bool forward, int* r) {
    Brf<A>* h = us->brf;
    if (us->pos != 1 || us->hold != 0 || Uio<A>::stats_on || h->index == nullptr ||
        (arb->arb_mod & (ARB_HOLD | ARB_REC_ID)) ||
        (us->id->file != nullptr && us->id->file->bulk != nullptr))
      return false;
    PFB* pfb = strm_pfb(strm);
    if (pfb->pfb_org != FI_ORG_INDEXED) return false;
    const uint8_t k = kdb_index(arb, pfb);
    if (k == 0xFF || k >= us->id->nkeys || int(us->id->keymap[k]) != h->index->key) return false;
    if (arb->arb_wait != 0) h->flags |= kBrfLockWait;
    else h->flags &= ~kBrfLockWait;
    bt_set_wait_limit(arb->arb_wait == kWaitAll ? 0 : arb->arb_wait);
    h->contig = (arb->arb_mod & ARB_KEY_AREA) ? 1 : 0;
    size_t cap, len = 0;
    uint8_t* buf = dest(arb, us, &cap);
    uint16_t st;
    if (!brfstep_in_page(h, forward, buf, cap, &len, &st)) return false;
    us->kept = false;
    if (st == kNtvOk) {
      retrieve(arb, strm, us, buf, len);
      arb->arb_stat = 0;
      *r = 1;
      return true;
    }
    // No record lock was asked for, so none was refused.
    convert_btree_error(arb, st);
    us->pos = 0;
    *r = 0;
    return true;
  }

  static int step(ARB* arb, STRM* strm, bool forward) {
    Us* us = us_of<A>(strm);
    if (us == nullptr || us->brf == nullptr) {
      set_status(arb, FI_NOT_ACTIVE);
      return 0;
    }
    if (int r; step_in_page(arb, strm, us, forward, &r)) return r;
    if (!settled(arb, us)) return 0;
    StatScope<A> stat(us->id, forward ? UIO_ST_RDNXT : UIO_ST_RDPRV);
    Brf<A>* h = us->brf;
    if (!set_stream_info(arb, strm, us, true)) return 0;
    unlock_own(us);
    us->hold = 0;
    if (us->pos == 0) {
      set_status(arb, FI_NO_POSITION);
      return 0;
    }
    if (us->pos == 2 && us->met_held && (arb->arb_mod & ARB_NO_REREAD)) {
      us->met_held = false;  // the caller reads on past the held record
      us->pos = 1;
    }
    if (us->pos == 2) {
      // The record found by start or refused last time: offered once more
      // unless it changed meanwhile.
      if (us->cur == A::kNone) {
        us->pos = 0;
        set_status(arb, FI_EOF);
        return 0;
      }
      // The image of a held record met before: the read below may keep
      // the new image in its place.
      const bool met = us->met_held;
      std::vector<uint8_t> met_image;
      if (met) {
        met_image.assign(us->saved.begin(), us->saved.begin() + std::ptrdiff_t(us->saved_len));
        met_image.resize(kBrfMaxRecord);  // a key past a short record's end reads zeros
      }
      uint32_t mod = arb->arb_mod;
      uint8_t* area = arb->arb_rec_id_area;
      uint8_t tmp[8];
      if (area == nullptr) arb->arb_rec_id_area = tmp;
      A::put(arb->arb_rec_id_area, us->cur);
      arb->arb_rid_len = A::kAddrSize;
      arb->arb_mod = (mod & (ARB_HOLD | ARB_FIRM | ARB_NO_COPY | ARB_OWN_HOLDS)) | ARB_REC_ID | ARB_REREAD;
      int r = read(arb, strm);
      arb->arb_mod = mod;
      if (area == nullptr) arb->arb_rec_id_area = nullptr;
      uint32_t s = arb->arb_stat;
      us->met_held = false;
      if (!r && s != FI_NOF && s != FI_SAME_USR_HOLD && s != kStOtherHold) {
        us->pos = 0;
        return 0;
      }
      if (r || s != FI_NOF) {
        // A held record met before may have been changed by its holder:
        // still offered while it keeps its place in the key.
        if (!(met ? same_key_as(arb, strm, met_image) : same_as_saved(arb, strm, us))) {
          unlock_own(us);
          us->hold = 0;
        } else if (r) {
          us->pos = 1;
          return 1;
        } else {
          us->met_held = met;
          us->pos = 2;
          return 0;
        }
      }
      // The read above set the stream up for a read by address.
      set_stream_info(arb, strm, us, true);
    }
    us->pos = 1;
    for (;;) {
      size_t cap, len = 0;
      uint8_t* buf = dest(arb, us, &cap);
      uint16_t st = forward ? brfnext(h, buf, cap, &len) : brfprev(h, buf, cap, &len);
      if (st == kNtvOk) {
        retrieve(arb, strm, us, buf, len);
        if (arb->arb_mod & ARB_HOLD) save_hold(arb, us, buf, len);
        arb->arb_stat = 0;
        return 1;
      }
      if (st == kNtvLocked) {
        addr_t at = h->last_addr;
        if (retry_locked_read(arb, strm, us)) {
          us->pos = 1;
          return 1;
        }
        if (arb->arb_stat == FI_NOF) continue;
        retrieve(arb, strm, us, buf, len);
        meet_held(arb, us, buf, len, at);
        return 0;
      }
      convert_btree_error(arb, st);
      us->pos = 0;
      return 0;
    }
  }
  static int rdnxt(ARB* arb, STRM* strm) { return step(arb, strm, true); }
  static int rdprv(ARB* arb, STRM* strm) { return step(arb, strm, false); }

  static int position(ARB* arb, STRM* strm, bool at_end) {
    Us* us = us_of<A>(strm);
    if (us == nullptr || us->brf == nullptr) {
      set_status(arb, FI_NOT_ACTIVE);
      return 0;
    }
    if (!settled(arb, us)) return 0;
    StatScope<A> stat(us->id, at_end ? UIO_ST_END : UIO_ST_START);
    Brf<A>* h = us->brf;
    PFB* pfb = strm_pfb(strm);
    const uint32_t mod = arb->arb_mod;
    if (!set_stream_info(arb, strm, us, true)) return 0;
    h->flags &= ~(kBrfLockAtRead | kBrfLockWait);
    unlock_own(us);
    us->hold = 0;
    grow(us, kBrfMaxRecord);
    size_t len = 0, cap = us->saved.size();
    uint8_t* buf = us->saved.data();
    uint16_t st;
    if (mod & ARB_REC_ID) {
      st = read_addr(h, get_rid(arb), buf, cap, &len);
      // Positioned at that record also in key order: the index stands on
      // its entry, so the next read goes on from it.
      if (st == kNtvOk && h->index != nullptr && h->index->key >= 0) {
        const uint16_t tied = brfsetcur(h);
        if (tied != kNtvOk) st = tied;
      }
    } else if (!at_end && (mod & ARB_FIRST) && !h->preload.empty()) {
      // A file read ahead is only rewound: the next read takes its first
      // record from memory (one looked at here tells whether there is one).
      brffirst(h, buf, cap, &len);
      st = brfnext(h, buf, cap, &len);
      brffirst(h, buf, cap, &len);
      bool any = st == kNtvOk;
      us->saved_len = 0;
      us->met_held = false;
      us->cur = A::kNone;
      us->pos = any || !(mod & ARB_STRICT) ? 1 : 0;
      if (!any && (mod & ARB_STRICT)) {
        convert_btree_error(arb, st);
        return 0;
      }
      arb->arb_stat = 0;
      return 1;
    } else if (!at_end && (mod & ARB_FIRST)) {
      st = brffirst(h, buf, cap, &len);
    } else if (at_end && (mod & ARB_LAST)) {
      st = brflast(h, buf, cap, &len);
    } else if (pfb->pfb_org == FI_ORG_INDEXED && h->index != nullptr) {
      uint8_t key[kMaxKeyLen + 1];
      size_t klen = stream_key(arb, strm, key);
      h->contig = 1;
      int m = at_end ? ((mod & ARB_EXACT) ? kSeekEqual : (mod & ARB_AFTER) ? kSeekLess : kSeekLess | kSeekEqual)
                     : ((mod & ARB_EXACT) ? kSeekEqual : (mod & ARB_AFTER) ? kSeekGreater : kSeekEqual | kSeekGreater);
      st = brfseek(h, m, key, klen, buf, cap, &len);
    } else {
      st = brfget(h, buf, cap, &len);
    }
    bool found = st == kNtvOk || st == kNtvLocked;
    us->saved_len = found ? len : 0;
    us->met_held = false;
    us->cur = found ? h->last_addr : A::kNone;
    if (mod & ARB_STRICT) {
      us->pos = found ? 2 : 0;
      if (found) arb->arb_stat = 0;
      else convert_btree_error(arb, st);
      return found ? 1 : 0;
    }
    us->pos = 2;
    arb->arb_stat = 0;
    return 1;
  }
  static int start(ARB* arb, STRM* strm) { return position(arb, strm, false); }
  static int end(ARB* arb, STRM* strm) { return position(arb, strm, true); }

  // A bulk load of the stream's file ends before anything else is done
  // with the file; 0 with the status when the load could not be kept.
  static bool settled(ARB* arb, Us* us) {
    if (us->id->file == nullptr || us->id->file->bulk == nullptr) return true;
    uint16_t st = brfbulkend(us->brf, true);
    if (st == kNtvOk) return true;
    convert_btree_error(arb, st);
    return false;
  }

  static size_t rec_len(ARB* arb, STRM* strm) {
    return strm_pfb(strm)->pfb_var ? arb->arb_cur_len : arb->arb_rlen;
  }

  static int write(ARB* arb, STRM* strm) {
    Us* us = us_of<A>(strm);
    if (us == nullptr || us->brf == nullptr) {
      set_status(arb, FI_NOT_ACTIVE);
      return 0;
    }
    StatScope<A> stat(us->id, UIO_ST_WRITE);
    unlock_own(us);
    us->hold = 0;
    uint32_t mod = arb->arb_mod;
    arb->arb_mod &= ~(ARB_REC_ID | ARB_HOLD);
    int ok = set_stream_info(arb, strm, us, false);
    arb->arb_mod = mod;
    if (!ok) return 0;
    Brf<A>* h = us->brf;
    // The new data file of a restructure is the run's own until it goes in
    // place of the old one: the copy into it goes in bulk.
    if (!us->bulk_asked && strm->strm_lfb->lfb_lfn->lfn_path.path_type == PATH_TYPE_NEWDATA) {
      us->bulk_asked = true;
      if (us->id->use == 1) brfbulkbegin(h);
    }
    uint16_t st = h->file->bulk != nullptr ? brfbulkput(h, arb->arb_rec, rec_len(arb, strm))
                                           : brfput(h, arb->arb_rec, rec_len(arb, strm));
    if (st == kNtvDiskFull && us->made && strm->strm_lfb->lfb_lfn->lfn_path.path_type == PATH_TYPE_STRUCT) {
      // A structure file still being written by the create that made it:
      // that create scratches it and fails with the full disk's status.
      set_status(arb, ntv_fm_status(st), uint32_t(ENOSPC));
      return 0;
    }
    if (st != kNtvOk) {
      convert_btree_error(arb, st);
      return 0;
    }
    // The handle's record id is the new record's address, so that the
    // caller can come back to the record it added.
    put_rid(arb, us->brf->last_addr);
    arb->arb_stat = 0;
    return 1;
  }

  // Re-takes a recoverable hold whose lock was released; the record must
  // be as it was read.
  static int recover_hold(ARB* arb, STRM* strm, Us* us) {
    if (us->hold != UIO_RCVR) UIO_FAULT("asked to recover_hold() without UIO_RCVR");
    Brf<A>* h = us->brf;
    uint32_t mod = arb->arb_mod, wait = arb->arb_wait;
    arb->arb_mod = ARB_HOLD | ARB_REC_ID;
    uint8_t* area = arb->arb_rec_id_area;
    uint8_t tmp[8];
    arb->arb_rec_id_area = tmp;
    A::put(tmp, us->held);
    arb->arb_rid_len = A::kAddrSize;
    set_stream_info(arb, strm, us, true);
    arb->arb_mod = mod;
    arb->arb_rec_id_area = area;
    arb->arb_wait = wait;
    std::vector<uint8_t> cur(us->saved_len + 1);
    size_t len = 0;
    uint16_t st = read_addr(h, us->held, cur.data(), cur.size(), &len);
    if (st == kNtvLocked) {
      Us* o = holder_of(us, us->held);
      if (o == nullptr) {
        set_status(arb, kStOtherHold);
        return 0;
      }
      unlock_own(o);
      h->flags |= kBrfLockAtRead;
      st = read_addr(h, us->held, cur.data(), cur.size(), &len);
    }
    if (st == kNtvOk && len == us->saved_len && std::memcmp(cur.data(), us->saved.data(), len) == 0) {
      us->hold = UIO_HELD | UIO_RCVR;
      return 1;
    }
    unlock_own(us);
    if (st == kNtvOk || st == kNtvDeleted || st == kNtvRecTooBig) set_status(arb, kStChanged);
    else convert_btree_error(arb, st);
    return 0;
  }

  // Rewrite or delete of the held record.
  static int change(ARB* arb, STRM* strm, bool del) {
    Us* us = us_of<A>(strm);
    if (us == nullptr || us->brf == nullptr) {
      set_status(arb, FI_NOT_ACTIVE);
      return 0;
    }
    if (!settled(arb, us)) return 0;
    if (us->hold == 0) {
      set_status(arb, FI_NOT_HELD);
      return 0;
    }
    Brf<A>* h = us->brf;
    Pos saved;
    save_pos(h, &saved);
    uint32_t mod = arb->arb_mod;
    if (us->hold == UIO_RCVR && !recover_hold(arb, strm, us)) {
      us->hold = UIO_RCVR;
      restore_pos(h, saved);
      return 0;
    }
    point_at(h, us->held);
    if (h->index != nullptr && h->index->key >= 0) h->index->dseek = us->held;
    uint16_t st = del ? brfdelete(h) : brfrewrite(h, arb->arb_rec, rec_len(arb, strm));
    addr_t now = h->last_addr;
    unlock_own(us);
    us->hold = 0;
    arb->arb_mod = mod;
    if (!del) restore_pos(h, saved);
    if (st != kNtvOk) {
      convert_btree_error(arb, st);
      return 0;
    }
    if (!del) put_rid(arb, now != A::kNone ? now : us->held);
    arb->arb_stat = 0;
    return 1;
  }
  static int rewrite(ARB* arb, STRM* strm) {
    Us* us = us_of<A>(strm);
    StatScope<A> stat(us ? us->id : nullptr, UIO_ST_REWRITE);
    return change(arb, strm, false);
  }
  static int del(ARB* arb, STRM* strm) { return change(arb, strm, true); }

  static int release(ARB*, STRM* strm) {
    if (strm == nullptr) {
      for (Id* id : Uio<A>::idlist)
        for (Us* us : id->strms)
          if (!us->kept && us->brf != nullptr && (us->brf->flags & kBrfLockHeld)) unlock_own(us);
      return 1;
    }
    if (Us* us = us_of<A>(strm)) unlock_own(us);
    return 1;
  }

  static int ctl_arb(ARB* arb, STRM* strm, int op) {
    Us* us = us_of<A>(strm);
    if (us == nullptr) return 0;
    switch (op) {
      case FMS_CTL_KEEP_HOLD:
        if (us->brf != nullptr && (us->brf->flags & kBrfLockHeld)) us->kept = true;
        return 1;
      case FMS_CTL_BULK_BEGIN:
        // Only a file this session alone changes: opened sharing nothing,
        // or made by this session and open since.
        if (us->brf == nullptr || us->id->use != 1 || (strm->strm_lfb->lfb_shr >= 2 && !us->made)) return 0;
        unlock_own(us);
        return brfbulkbegin(us->brf) == kNtvOk ? 1 : 0;
      case FMS_CTL_BULK_END: {
        if (us->brf == nullptr) return 1;
        return settled(arb, us) ? 1 : 0;
      }
      case FMS_CTL_READ_AHEAD:
        // The record id is an address; a hint only.
        if (us->brf == nullptr || arb->arb_rec_id_area == nullptr || arb->arb_rid_len != uint32_t(A::kAddrSize))
          return 0;
        brfreadahead(us->brf, get_rid(arb));
        return 1;
      default: return 0;
    }
  }

  static int get_locks(ARB* result) {
    int n = 0;
    for (Id* id : Uio<A>::idlist)
      for (Us* us : id->strms) {
        if (us->kept || us->brf == nullptr || !(us->brf->flags & kBrfLockHeld)) continue;
        const PATH& p = us->strm->strm_lfb->lfb_lfn->lfn_path;
        put_le32(result->arb_rec, p.path_tmp_no);
        std::memcpy(result->arb_rec + 4, reinterpret_cast<const uint8_t*>(&p) + 4, 24);
        result->arb_cur_len = 28;
        if (fm_write(result)) ++n;
      }
    return n;
  }

  static int transact(int op, int phase, uint8_t*, intptr_t, AlogChannel* log, int level) {
    if (!Uio<A>::compat_mode) return 1;
    if (op != 1) return 0;
    if (phase == 2) return 1;
    if (phase != 1) return 0;
    for (Id* id : Uio<A>::idlist)
      for (Us* us : id->strms)
        if (!us->kept && us->brf != nullptr && (us->brf->flags & kBrfLockHeld)) {
          alog_log(log, uint32_t(level), "vetoing poll - found logical lock on %s\n", id->path);
          return 0;
        }
    return 1;
  }

  static int restruct(LFB* lfb, ARB* changes, FDB* nfdb, FDB* ofdb);

  // -------------------------------------------------------------------------
  // Logging wrappers.

  static int fms_log(ARB*, STRM* strm, const char* fmt, ...) {
    if (Uio<A>::log == nullptr) return 1;
    Id* id = id_of<A>(strm);
    if (id != nullptr && log_path_on(id)) log_text<A>("%s:", id->path);
    char buf[1025];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_text<A>("%s", buf);
    return 1;
  }

  static bool was_read(int r, ARB* arb) {
    return r || arb->arb_stat == kStOtherHold || arb->arb_stat == FI_SAME_USR_HOLD;
  }
  static int result_of(int r, ARB* arb) { return r ? 0 : int(arb->arb_stat); }

  static void log_target(ARB* arb, STRM* strm, bool key_line_nl) {
    Id* id = id_of<A>(strm);
    uint32_t mod = arb->arb_mod;
    if (mod & ARB_REC_ID) {
      log_text<A>("  REC_ID = %d\n", int(arb->arb_rec_id_area ? A::get(arb->arb_rec_id_area) : 0));
    } else if (mod & ARB_FIRST) {
      log_text<A>("  START OF KEY = %d\n", int(arb->arb_key_no));
    } else if (strm_pfb(strm)->pfb_org == FI_ORG_INDEXED) {
      uint8_t key[kMaxKeyLen + 1];
      ARB copy = *arb;
      size_t n = stream_key(&copy, strm, key);
      const char* rel = (mod & ARB_EXACT) ? "=" : (mod & ARB_AFTER) ? ">" : ">=";
      log_text<A>(key_line_nl ? "  BY KEY NUMBER %d %s\n " : "  BY KEY NUMBER %d %s ", int(arb->arb_key_no), rel);
      dump_data(id, key, n);
    } else {
      log_text<A>("  RECORD NUMBER = %d\n", int(arb->arb_rel_no));
    }
  }

  static void log_image(ARB* arb, STRM* strm) {
    log_text<A>("  ");
    dump_data(id_of<A>(strm), arb->arb_rec, rec_len(arb, strm));
  }

  static int dbg_open(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    bool on = id != nullptr && log_path_on(id);
    if (on) log_text<A>("OPEN +:%s\n", id->path);
    int r = open(arb, strm);
    if (on) log_text<A>("OPEN -:result = %d\n\n", result_of(r, arb));
    return r;
  }
  static int dbg_close(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    bool on = id != nullptr && log_path_on(id);
    if (on) log_text<A>("CLOSE+:%s\n", id->path);
    int r = close(arb, strm);
    if (on) log_text<A>("CLOSE-:result = %d\n\n", result_of(r, arb));
    return r;
  }
  static int dbg_read(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    bool on = id != nullptr && log_path_on(id);
    if (on) {
      log_text<A>("READ +:%s\n", id->path);
      log_text<A>("  HOLD = %s\n", (arb->arb_mod & ARB_HOLD) ? "yes" : "no");
      log_target(arb, strm, true);
    }
    int r = read(arb, strm);
    if (on && was_read(r, arb)) {
      log_image(arb, strm);
      log_text<A>("READ -:result = %d\n\n", result_of(r, arb));
    }
    return r;
  }
  static int dbg_step(ARB* arb, STRM* strm, bool forward) {
    Id* id = id_of<A>(strm);
    bool on = id != nullptr && log_path_on(id);
    const char* tag = forward ? "RDNXT" : "RDPRV";
    if (on) {
      Us* us = us_of<A>(strm);
      log_text<A>("%s+:%s\n", tag, id->path);
      log_text<A>("  HOLD = %s\n", (arb->arb_mod & ARB_HOLD) ? "yes" : "no");
      if (us != nullptr && us->pos == 2) log_text<A>("  NO ADVANCE\n");
      else log_text<A>("  ALONG KEY #%d\n", int(arb->arb_key_no));
    }
    int r = step(arb, strm, forward);
    if (on) {
      if (was_read(r, arb)) log_image(arb, strm);
      log_text<A>("%s-:result = %d\n\n", tag, result_of(r, arb));
    }
    return r;
  }
  static int dbg_rdnxt(ARB* arb, STRM* strm) { return dbg_step(arb, strm, true); }
  static int dbg_rdprv(ARB* arb, STRM* strm) { return dbg_step(arb, strm, false); }
  static int dbg_position(ARB* arb, STRM* strm, bool at_end) {
    Id* id = id_of<A>(strm);
    bool on = id != nullptr && log_path_on(id);
    const char* tag = at_end ? "END" : "START";
    if (on) {
      log_text<A>("%s+:%s\n", tag, id->path);
      log_target(arb, strm, false);
    }
    int r = position(arb, strm, at_end);
    if (on) log_text<A>("%s-:result = \n\n", tag);
    return r;
  }
  static int dbg_start(ARB* arb, STRM* strm) { return dbg_position(arb, strm, false); }
  static int dbg_end(ARB* arb, STRM* strm) { return dbg_position(arb, strm, true); }
  static int dbg_write(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    bool on = id != nullptr && log_path_on(id);
    if (on) {
      log_text<A>("WRITE+:%s\n", id->path);
      log_image(arb, strm);
    }
    int r = write(arb, strm);
    if (on) log_text<A>("WRITE-:result = %d\n\n", result_of(r, arb));
    return r;
  }
  // The stored image of the held record, read without moving the stream.
  static void log_stored(STRM* strm) {
    Us* us = us_of<A>(strm);
    if (us == nullptr || us->brf == nullptr || us->held == A::kNone || !images_allowed(us->id)) {
      log_text<A>("  <not shown>\n");
      return;
    }
    Brf<A>* h = us->brf;
    Pos p;
    save_pos(h, &p);
    uint32_t flags = h->flags;
    h->flags &= ~(kBrfLockAtRead | kBrfLockWait);
    std::vector<uint8_t> buf(kBrfMaxRecord);
    size_t len = 0;
    if (read_addr(h, us->held, buf.data(), buf.size(), &len) == kNtvOk) {
      log_text<A>("  ");
      dump_data(us->id, buf.data(), len);
    }
    h->flags = flags;
    restore_pos(h, p);
  }
  static int dbg_rewrite(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    bool on = id != nullptr && log_path_on(id);
    if (on) {
      log_text<A>("REWRT+:%s\n", id->path);
      log_text<A>("  OLDVAL:\n");
      log_stored(strm);
      log_text<A>("  NEWVAL:\n");
      log_image(arb, strm);
    }
    int r = rewrite(arb, strm);
    if (on) log_text<A>("REWRT-:result = %d\n\n", result_of(r, arb));
    return r;
  }
  static int dbg_del(ARB* arb, STRM* strm) {
    Id* id = id_of<A>(strm);
    bool on = id != nullptr && log_path_on(id);
    if (on) {
      log_text<A>("DELET+:%s\n", id->path);
      log_stored(strm);
    }
    int r = del(arb, strm);
    if (on) log_text<A>("DELET-:result = %d\n\n", result_of(r, arb));
    return r;
  }

  // -------------------------------------------------------------------------
  // Start-up.

  // At the end of the process, as their closes would: every open file this
  // session changed is taken away from its header's writers, unless it is
  // in the middle of a change (its data-file lock or its index lock held),
  // whose count then stays for the next open to settle (brf_settle).
  static void end_writers() {
    for (Id* id : Uio<A>::idlist) {
      BrfOpen<A>* f = id->file;
      if (f == nullptr || !f->writing || FdCache<A>::get_lock(f->fd, kDatLockHeader) != nullptr) continue;
      if (f->index != nullptr && FdCache<A>::get_lock(f->index->fd, 0) != nullptr) continue;
      brf_note_writer(f, false);
    }
  }

  // Settings and switches of the build.
  static void init() {
    brfinit<A>();
    if (!Uio<A>::writers_hooked) {
      // The descriptor cache is made first, so that it is still there when
      // the handler runs.
      FdCache<A>::cache_cnt();
      std::atexit(end_writers);
      Uio<A>::writers_hooked = true;
    }
    Uio<A>::compat_mode = std::getenv("KIVO_COMPATIBILITY_MODE") != nullptr;
    if (const char* s = os_expand_env("KIVO_UNIXIO_STATS"); s != nullptr && *s != '\0') {
      if (g_stats_file == nullptr) g_stats_file = ss_fopen_private(s, false);
      Uio<A>::stats_on = g_stats_file != nullptr;
      if (!g_exit_hooked && g_stats_file != nullptr) {
        std::atexit(dump_all_stats);
        g_exit_hooked = true;
      }
    }
    if (std::getenv("KIVO_IO_LOG") != nullptr) {
      Uio<A>::log = alog_init("KIVO_IO_LOG", "KIVO_IO_BITS", 0xFFFFFFFFu);
      Uio<A>::log_fmt = std::getenv("KIVO_FMT_IO_LOG") != nullptr;
      Uio<A>::log_images = std::getenv("KIVO_IO_LOG_IMAGES") != nullptr;
      const char* f = os_expand_env("KIVO_IO_FILTER");
      Uio<A>::filter = f ? f : "";
    }
  }

  // The I/O log's table: the plain table with each logged operation wrapped.
  static constexpr fms_fn with_log(fms_fn t) {
    t.close = dbg_close;
    t.del = dbg_del;
    t.open = dbg_open;
    t.rdnxt = dbg_rdnxt;
    t.rdprv = dbg_rdprv;
    t.read = dbg_read;
    t.rewrite = dbg_rewrite;
    t.start = dbg_start;
    t.end = dbg_end;
    t.write = dbg_write;
    return t;
  }

  static void reset() {
    for (Id* id : Uio<A>::idlist) {
      for (Us* us : id->strms) {
        if (us->brf != nullptr) brfdeaccess(us->brf);
        us->strm->strm_fms_path = nullptr;
        delete us;
      }
      if (id->file != nullptr) brfclose(id->file);
      delete id;
    }
    Uio<A>::idlist.clear();
    Uio<A>::compat_mode = false;
    Uio<A>::first_file = true;
    Uio<A>::stats_on = false;
    Uio<A>::log = nullptr;
    Uio<A>::log_fmt = Uio<A>::log_images = false;
    Uio<A>::filter.clear();
  }
};

}  // namespace unixio_detail
