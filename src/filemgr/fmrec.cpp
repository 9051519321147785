// Record-level routines: key comparisons and key copies of a handle, the
// held copies of records and the record operations on a handle. The
// record coding layer and scrambling are in fmrec_code.cpp, the constraint
// checks in fmrec_cons.cpp (fmrec_int.h holds what they share).
//
// Invariants:
// - Every key comparison here goes through keycmp.h's seg_cmp, the one
//   segment comparison of the system, so a memory copy of a file answers
//   key-order reads as the file does.
// - A record operation never returns a record outside the handle's
//   constraint; a first constrained read neither waits for a hold nor takes
//   one over until the record is known to lie inside it.
// - A failed operation leaves the caller's key area, key number and option
//   word as the caller set them.
// - Every record a read delivers has the null values of its unstored tail
//   (zeros without a prototype), never bytes of an earlier record.
#include "filemgr/internal/fmrec.h"

#include "foundation/pacdec.h"

#include <algorithm>
#include <cstring>

#include <cstdlib>
#include <vector>

#include "filemgr/internal/fmaudit.h"
#include "filemgr/internal/fmdbg.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmproto.h"
#include "filemgr/internal/fmrec_int.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/mmfile.h"
#include "filemgr/internal/fmxlate.h"
#include "foundation/memory.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

using namespace fmrec_detail;

namespace {
// Walks the segments of a request: f(a side, b side, length) for each,
// the last one cut to what is left of the limit; a non-zero result of f
// ends the walk and is returned.
template <class F>
int walk_segments(const CMP_REQ* q, F f) {
  size_t a = 0, b = 0;  // offsets into concatenated sides
  int left = q->lim != 0 ? q->lim : 0x7FFFFFFF;
  for (int i = 0; i < q->nseg && left > 0; ++i) {
    const CMP_SEG& s = q->seg[i];
    uint16_t len = s.len;
    if (len > left) len = uint16_t(left);
    int r = f(q->a + (q->a_cat ? a : s.off), q->b + (q->b_cat ? b : s.off), len, s);
    if (r != 0) return r;
    a += s.len;
    b += s.len;
    left -= len;
  }
  return 0;
}
}  // namespace

int fm_cmp(const CMP_REQ* q) {
  return walk_segments(q, [](const uint8_t* a, const uint8_t* b, uint16_t len, const CMP_SEG& s) {
    return seg_cmp(s.type, a, b, len, s.ord);
  });
}

void fm_cpy(const CMP_REQ* q) {
  if (q->a_cat && q->b_cat && q->lim == 0) {
    size_t total = 0;
    for (int i = 0; i < q->nseg; ++i) total += q->seg[i].len;
    std::memmove(q->a, q->b, total);
    return;
  }
  walk_segments(q, [](uint8_t* a, const uint8_t* b, uint16_t len, const CMP_SEG&) {
    std::memmove(a, b, len);
    return 0;
  });
}

int fm_lsb_to_len(const uint8_t* base, const uint8_t* addr, int nseg, const CMP_SEG* seg) {
  if (nseg == 0) return 0;
  int before = 0;
  for (int i = 0; i < nseg; ++i) {
    const uint8_t* start = base + seg[i].off;
    if (addr >= start && addr < start + seg[i].len) return before + int(addr - start) + 1;
    before += seg[i].len;
  }
  return before;
}

namespace {
// The compare segments of the handle's key number, or null.
const PKB_KEY* arb_pkb_key(const ARB* arb, const PFB* pfb) {
  if (pfb->pfb_pkb == nullptr || arb->arb_key_no >= pfb->pfb_kmap_len) return nullptr;
  uint8_t ix = pfb->pfb_kmap[arb->arb_key_no];
  if (ix == 0xFF || ix >= pfb->pfb_pkb->nkey) return nullptr;
  return &pfb->pfb_pkb->key[ix];
}
}  // namespace

namespace fmrec_detail {
uint32_t key_total(const PKB_KEY* k) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < k->nseg; ++i) n += k->seg[i].len;
  return n;
}
}  // namespace fmrec_detail

namespace {
// The compare segments of the handle's key on its current stream; null,
// after an internal fault naming the caller when there is no stream.
const PKB_KEY* handle_key(ARB* arb, const char* caller) {
  STRM* strm = arb_strm(arb);
  if (strm == nullptr) {
    os_fault("FMREC.C", __LINE__, "%s() - missing current stream", caller);
    return nullptr;
  }
  return arb_pkb_key(arb, strm_pfb(strm));
}

// The key area's length as a compare limit: 0 when it is the whole key.
uint8_t key_area_limit(const ARB* arb, const PKB_KEY* k) {
  return uint8_t(arb->arb_key_len == key_total(k) ? 0 : arb->arb_key_len);
}
}  // namespace

int fm_key_cmp(ARB* arb) {
  const PKB_KEY* k = handle_key(arb, "fm_key_cmp");
  if (k == nullptr) return 0;
  CMP_REQ q{arb->arb_rec, arb->arb_key, 0, 1, key_area_limit(arb, k), uint8_t(k->nseg), k->seg};
  return fm_cmp(&q);
}

int fm_cmprs(ARB* arb) {
  const PKB_KEY* k = handle_key(arb, "fm_cmprs");
  if (k == nullptr) return 0;
  if (arb->arb_key == nullptr) {
    if (arb->arb_partial != nullptr)
      return fm_lsb_to_len(arb->arb_rec, arb->arb_partial, int(k->nseg), k->seg);
    return int(key_total(k));
  }
  CMP_REQ q{arb->arb_key, arb->arb_rec, 1, 0, key_area_limit(arb, k), uint8_t(k->nseg), k->seg};
  fm_cpy(&q);
  return int(arb->arb_key_len);
}

int fm_key_len(ARB* arb) {
  const PKB_KEY* k = handle_key(arb, "fm_key_len");
  return k == nullptr ? 0 : int(key_total(k));
}

int fm_uncmprs(ARB* arb) {
  const PKB_KEY* k = handle_key(arb, "fm_uncmprs");
  if (k == nullptr) return 0;
  CMP_REQ q{arb->arb_rec, arb->arb_key, 0, 1, key_area_limit(arb, k), uint8_t(k->nseg), k->seg};
  fm_cpy(&q);
  return 1;
}

// ---------------------------------------------------------------------------
// Held copies and null values

namespace fmrec_detail {
bool hold_stat(uint32_t st) { return st == FI_SAME_USR_HOLD || st == FI_OTHER_USR_HOLD; }
}  // namespace fmrec_detail

namespace {
uint16_t min16(uint32_t a, uint32_t b) { return uint16_t(a < b ? a : b); }

// The tail of a variable-length record that was not stored takes the
// file's null values, or zeros when the file keeps no prototype, so that no
// bytes of an earlier record stay behind in the buffer.
void RESTORE_NULL(ARB* arb, const PFB* pfb) {
  if (!pfb->pfb_var || (arb->arb_mod & ARB_NO_COPY) || arb->arb_cur_len == 0) return;
  uint16_t end = min16(pfb->pfb_rlen, arb->arb_rlen);
  if (arb->arb_cur_len >= end) return;
  uint16_t from = arb->arb_cur_len;
  if (pfb->pfb_proto != nullptr) std::memcpy(arb->arb_rec + from, pfb->pfb_proto + from, end - from);
  else std::memset(arb->arb_rec + from, 0, end - from);
}

// One line to the driver's debug log; the driver formats it only when its
// log is on, so the record operations pay nothing for their trace lines.
template <class... Args>
void trace(ARB* arb, STRM* s, const char* fmt, Args... args) {
  if (s->strm_fms->dbg_fms_log != nullptr) s->strm_fms->dbg_fms_log(arb, s, fmt, args...);
}

bool event_due(const STRM* s) {
  return (s->strm_lfb->lfb_opt & FI_OPT_PROC) != 0 && strm_pfb(s)->pfb_pcb != nullptr;
}
}  // namespace

namespace fmrec_detail {
// The file as the audit events describe it.
AuditFileInfo audit_info(const STRM* s) {
  const PFB* pfb = strm_pfb(s);
  AuditFileInfo f;
  f.path = reinterpret_cast<const uint8_t*>(&s->strm_lfb->lfb_lfn->lfn_path);
  f.indexed = pfb->pfb_org == FI_ORG_INDEXED;
  f.map = audit_field_map(&s->strm_lfb->lfb_lfn->lfn_path);
  if (f.indexed && pfb->pfb_kmap_len > 0 && pfb->pfb_kmap[0] != 0xFF) {
    const KDB& k = pfb->pfb_kdb[pfb->pfb_kmap[0]];
    for (uint32_t i = 0; i < k.kdb_nseg; ++i) f.key0.push_back(k.kdb_sdb[i].sdb_off);
  }
  return f;
}
}  // namespace fmrec_detail

namespace {
void audit_read_rec(ARB* arb, const STRM* s) {
  AuditStream* a = strm_pfb(s)->pfb_audit;
  if (a != nullptr) audit_read(a, audit_info(s), arb->arb_rec);
}
}  // namespace

void save_held_rec(ARB* arb) {
  STRM* s = arb_strm(arb);
  if (s == nullptr || !(arb->arb_mod & ARB_HOLD)) return;
  const PFB* pfb = strm_pfb(s);
  if (pfb->pfb_audit == nullptr) return;
  if (s->strm_held_cap < pfb->pfb_rlen) {
    fm_release(static_cast<void*>(s->strm_held));
    s->strm_held = static_cast<uint8_t*>(fm_zalloc(pfb->pfb_rlen == 0 ? 1 : pfb->pfb_rlen, "held record"));
    s->strm_held_cap = pfb->pfb_rlen;
  }
  uint16_t n = min16(arb->arb_rlen, pfb->pfb_rlen);
  std::memcpy(s->strm_held, arb->arb_rec, n);
  std::memset(s->strm_held + n, 0, pfb->pfb_rlen - n);
  s->strm_held_len = pfb->pfb_rlen;
}

void unsave_held_rec(ARB* arb) {
  if (STRM* s = arb_strm(arb)) s->strm_held_len = 0;
}

// ---------------------------------------------------------------------------
// Record operations

namespace {
// The debugging break, then the handle's current stream, activated; null
// with the status set.
STRM* begin_op(ARB* arb) {
  dbg_break_arb(arb);
  STRM* s = arb_strm(arb);
  if (s == nullptr) {
    if (arb != nullptr) arb->arb_stat = FI_NOT_ACTIVE;
    return nullptr;
  }
  if (s->strm_pos == STRM_POS_INACTIVE && !fm_actv(arb, s)) return nullptr;
  return s;
}

// What every record delivered by a read gets: the position, the null
// values of its tail, the held copy, the audit and the post-read event.
// The event's result, else 1.
int deliver(ARB* arb, STRM* s, const char* op) {
  s->strm_pos = STRM_POS_SET;
  RESTORE_NULL(arb, strm_pfb(s));
  save_held_rec(arb);
  audit_read_rec(arb, s);
  if (event_due(s)) {
    trace(arb, s, "%s: ^^calling post_read\n", op);
    return post_read(arb);
  }
  trace(arb, s, "%s: lfb_opt = %x, pfb_pcb = %p, skipping post_read\n", op, unsigned(s->strm_lfb->lfb_opt),
           strm_pfb(s)->pfb_pcb);
  return 1;
}

// Drops a hold that a read has just taken on a record it does not deliver.
void drop_hold(ARB* arb, STRM* s, int read_ok) {
  if (!read_ok || !(arb->arb_mod & ARB_HOLD) || s->strm_fms->release == nullptr) return;
  uint32_t st = arb->arb_stat;
  s->strm_fms->release(arb, s);
  arb->arb_stat = st;
}

// The caller's key area, option word and key number, put back on leaving.
struct KeptRequest {
  ARB* arb;
  uint8_t* key;
  uint16_t key_len;
  uint32_t mod;
  uint8_t key_no;
  explicit KeptRequest(ARB* a)
      : arb(a), key(a->arb_key), key_len(a->arb_key_len), mod(a->arb_mod), key_no(a->arb_key_no) {}
  void put_back() const {
    arb->arb_key = key;
    arb->arb_key_len = key_len;
    arb->arb_mod = mod;
    arb->arb_key_no = key_no;
  }
};

// A copy of the record-id area, for reads that go on to a record id.
struct RidCopy {
  std::vector<uint8_t> bytes;
  void take(const ARB* arb) {
    if (arb->arb_rec_id_area != nullptr) bytes.assign(arb->arb_rec_id_area, arb->arb_rec_id_area + arb->arb_rid_len);
  }
  bool differs(const ARB* arb) const {
    return arb->arb_rec_id_area == nullptr || arb->arb_rid_len != bytes.size() ||
           std::memcmp(arb->arb_rec_id_area, bytes.data(), bytes.size()) != 0;
  }
  void put_back(ARB* arb) const {
    if (arb->arb_rec_id_area != nullptr && arb->arb_rid_len == bytes.size())
      std::memcpy(arb->arb_rec_id_area, bytes.data(), bytes.size());
  }
};

// The first constrained read: at the value asked, or moved to the
// constraint's start when the value lies before it.
int first_constrained_read(ARB* arb, STRM* s, FSCB* c, uint32_t mod) {
  KeptRequest kept(arb);
  int ok;
  uint32_t keep = (arb->arb_mod & (ARB_KEEP_READ | ARB_OWN_HOLDS));
  if (!(mod & ARB_FIRST)) {
    int v = verify_pos_req(arb, c);
    if (v == 0) {
      if (arb->arb_stat == 0) arb->arb_stat = FI_NOF;
      kept.put_back();
      return -1;
    }
    if (v == 2 && (mod & ARB_EXACT)) {
      // The exact value lies before the constraint: it names no record inside.
      arb->arb_stat = FI_NOF;
      kept.put_back();
      return -1;
    }
    if (v == 2) arb->arb_mod = keep | (c->fscb_type == 1 ? (c->lo_opt | ARB_KEY_AREA) : (ARB_KEY_AREA | ARB_EXACT));
    else if (v != 1) rec_fault("FMREC.C", __LINE__, "fm_read() - bad position verification");
  } else if (Bound b; constraint_bound(arb, c, true, &b)) {
    arb->arb_key = b.v;
    arb->arb_key_len = b.len;
    arb->arb_mod = (arb->arb_mod & (ARB_KEEP_HOLD | ARB_OWN_HOLDS)) | b.opt | ARB_KEY_AREA |
                   (c->fscb_type == 3 ? uint32_t(ARB_EXACT) : 0u);
  }
  ok = code_read(arb, s);
  kept.put_back();
  return ok;
}
}  // namespace

int fm_read(ARB* arb) {
  STRM* s = begin_op(arb);
  if (s == nullptr) return 0;
  FSCB* c = arb->arb_sarb->sarb_fscb;
  s->strm_pos = STRM_POS_NONE;
  if (c == nullptr && !(arb->arb_mod & ARB_KEY_RID)) {
    arb->arb_cur_len = 0;
    if (code_read(arb, s)) return deliver(arb, s, "fm_read");
    if (arb->arb_mod & ARB_REC_ID) s->strm_pos = STRM_POS_SET;
    if (hold_stat(arb->arb_stat)) {
      uint32_t st = arb->arb_stat;
      if (deliver(arb, s, "fm_read")) arb->arb_stat = st;
    }
    return 0;
  }

  const uint32_t mod = arb->arb_mod, wait = arb->arb_wait;
  RidCopy rid;
  if (mod & ARB_KEY_RID) rid.take(arb);
  arb->arb_mod |= ARB_OWN_HOLDS;
  arb->arb_wait = ARB_WAIT_NONE;
  arb->arb_cur_len = 0;
  int ok;
  if ((mod & ARB_REC_ID) || c == nullptr) {
    ok = code_read(arb, s);
  } else {
    s->strm_key_no = arb->arb_key_no;
    FSCB* at = covering(arb, c, arb->arb_key_no);
    ok = at != nullptr ? first_constrained_read(arb, s, at, mod) : code_read(arb, s);
  }
  arb->arb_mod = mod;
  if (ok < 0) {
    arb->arb_wait = wait;
    return 0;
  }
  bool waited = false;
  for (;;) {
    arb->arb_wait = wait;
    uint32_t st = arb->arb_stat;
    if (ok || hold_stat(st)) {
      if (!(mod & ARB_REC_ID)) s->strm_pos = STRM_POS_SET;
      RESTORE_NULL(arb, strm_pfb(s));
      uint8_t r = c != nullptr ? chk_pos(arb, CHK_READ) : 1;
      if (r == 1 && (mod & ARB_KEY_RID) && rid.differs(arb)) r = 2;
      if (r == 1 && !ok && st == FI_OTHER_USR_HOLD && wait != ARB_WAIT_NONE && c != nullptr) {
        // Inside the constraint: now wait for the holder, unconstrained.
        arb->arb_sarb->sarb_fscb = nullptr;
        int res = fm_read(arb);
        arb->arb_sarb->sarb_fscb = c;
        return res;
      }
      if (r == 1 && !ok && st == FI_OTHER_USR_HOLD && wait != ARB_WAIT_NONE && !waited) {
        // The wanted record of a key and record-id read: now wait for it.
        waited = true;
        arb->arb_cur_len = 0;
        ok = code_read(arb, s);
        continue;
      }
      if (r == 0) {
        drop_hold(arb, s, ok);
        s->strm_pos = STRM_POS_NONE;
        arb->arb_stat = FI_NOF;
        return 0;
      }
      if (r == 2) {
        KeptRequest kept(arb);
        std::vector<uint8_t> tmp;
        if (!(mod & ARB_KEY_AREA) && (mod & ARB_EXACT)) {
          arb->arb_key = nullptr;
          int len = fm_cmprs(arb);
          tmp.resize(len > 0 ? size_t(len) : 1);
          arb->arb_key = tmp.data();
          arb->arb_key_len = uint16_t(len);
          fm_cmprs(arb);
        }
        rid.put_back(arb);
        int res = fm_rdnxt(arb);
        if (!res) {
          if (!tmp.empty()) fm_uncmprs(arb);
          if (!hold_stat(arb->arb_stat)) s->strm_pos = STRM_POS_NONE;
          if (arb->arb_stat == FI_EOF) arb->arb_stat = FI_NOF;
        }
        kept.put_back();
        return res;
      }
      if (r != 1) rec_fault("FMREC.C", __LINE__, "fm_read() - invalid chk_pos status");
    }
    if (ok) return deliver(arb, s, "fm_read");
    if (st == FI_SAME_USR_HOLD && !(mod & ARB_OWN_HOLDS)) {
      // Inside the constraint and held by this session's other stream: take it over.
      arb->arb_wait = ARB_WAIT_NONE;
      arb->arb_cur_len = 0;
      ok = code_read(arb, s);
      if (!ok && arb->arb_stat == FI_SAME_USR_HOLD) break;
      continue;
    }
    break;
  }
  if (hold_stat(arb->arb_stat)) {
    save_held_rec(arb);
    audit_read_rec(arb, s);
  }
  return 0;
}

int fm_read_exact(ARB* arb, uint8_t* rec, uint16_t len) {
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = len;
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_EXACT;
  int found = fm_read(arb);
  arb->arb_mod = 0;
  return found;
}

namespace {
// fm_rdnxt and fm_rdprv.
int read_on(ARB* arb, bool fwd) {
  const char* op = fwd ? "fm_rdnxt" : "fm_rdprv";
  STRM* s = begin_op(arb);
  if (s == nullptr) return 0;
  const uint32_t first_bit = fwd ? ARB_FIRST : ARB_LAST;
  if (s->strm_pos == STRM_POS_NONE) {
    arb->arb_stat = FI_NO_POSITION;
    return 0;
  }
  FSCB* c = arb->arb_sarb->sarb_fscb;
  if (s->strm_pos == STRM_POS_PENDING || (!fwd && s->strm_pos == STRM_POS_PENDING_END)) {
    KeptRequest kept(arb);
    uint32_t pm = first_bit;
    const PFB* pfb = strm_pfb(s);
    if (c == nullptr) {
      // The first record of key 0 (of the handle's key when the file has no key 0).
      if (arb->arb_key_no != 0xFF && kdb_no(pfb, 0) != nullptr) arb->arb_key_no = 0;
    } else {
      if (c->fscb_type == 1) arb->arb_key_no = s->strm_key_no;
      FSCB* at = covering(arb, c, arb->arb_key_no);
      if (Bound b; at != nullptr && constraint_bound(arb, at, fwd, &b)) {
        arb->arb_key = b.v;
        arb->arb_key_len = b.len;
        pm = b.opt | ARB_KEY_AREA | ARB_STRICT;
      }
    }
    arb->arb_mod = pm;
    int ok = driver(arb, s, fwd ? &fms_fn::start : &fms_fn::end);
    kept.put_back();
    if (!ok) {
      if (pm != first_bit) {
        if (arb->arb_stat == FI_NOF) arb->arb_stat = FI_EOF;
        return 0;
      }
      // An empty file has no first record; anything else is damage.
      if (arb->arb_stat != FI_EOF && arb->arb_stat != FI_NOF)
        rec_fault("FMREC.C", __LINE__, "initial positioning failed");
      arb->arb_stat = FI_EOF;
      s->strm_pos = STRM_POS_NONE;
      return 0;
    }
  }

  const uint32_t mod = arb->arb_mod, wait = arb->arb_wait;
  RidCopy rid;
  if (mod & ARB_KEY_RID) rid.take(arb);
  s->strm_pos = STRM_POS_NONE;
  uint32_t loop_mod = mod;
  uint32_t loop_wait = wait;
  if (c != nullptr && (c->fscb_type == 1 || c->fscb_type == 3)) {
    loop_mod |= ARB_OWN_HOLDS;
    loop_wait = ARB_WAIT_NONE;
  }
  auto restore = [&]() {
    arb->arb_mod = mod;
    arb->arb_wait = wait;
  };
  for (;;) {
    arb->arb_mod = loop_mod;
    arb->arb_wait = loop_wait;
    arb->arb_cur_len = 0;
    int ok = fwd ? code_rdnxt(arb, s) : code_rdprv(arb, s);
    uint32_t st = arb->arb_stat;
    if (!ok && !hold_stat(st)) {
      restore();
      return 0;
    }
    RESTORE_NULL(arb, strm_pfb(s));
    if ((mod & ARB_EXACT) && arb->arb_key != nullptr && fm_key_cmp(arb) != 0) {
      drop_hold(arb, s, ok);
      s->strm_pos = STRM_POS_NONE;
      restore();
      arb->arb_stat = FI_EOF;
      return 0;
    }
    uint8_t r = c != nullptr ? chk_pos(arb, fwd ? CHK_NEXT : CHK_PREV) : 1;
    if (r == 0) {
      drop_hold(arb, s, ok);
      restore();
      arb->arb_stat = FI_EOF;
      return 0;
    }
    if (r == 2 || (r == 1 && (mod & ARB_KEY_RID) && rid.differs(arb))) {
      drop_hold(arb, s, ok);
      loop_mod |= ok ? ARB_OWN_HOLDS : (ARB_OWN_HOLDS | ARB_NO_REREAD);
      continue;
    }
    if (r != 1)
      rec_fault("FMREC.C", __LINE__, fwd ? "fm_rdnxt() - bad chk_pos status" : "fm_rdprv() - bad chk_pos status");
    if (ok) {
      restore();
      s->strm_pos = STRM_POS_SET;
      save_held_rec(arb);
      audit_read_rec(arb, s);
      if (!event_due(s)) {
        trace(arb, s, "%s: lfb_opt = %x, pfb_pcb = %p, skipping post_read\n", op, unsigned(s->strm_lfb->lfb_opt),
                 strm_pfb(s)->pfb_pcb);
        return 1;
      }
      trace(arb, s, "%s: ^^calling post_read\n", op);
      if (post_read(arb)) return 1;
      s->strm_pos = STRM_POS_NONE;
      continue;  // the event turned the record down: read on
    }
    // A record held elsewhere inside the constraint.
    restore();
    s->strm_pos = STRM_POS_SET;  // the stream stands on the held record
    bool waits = st == FI_OTHER_USR_HOLD && wait == ARB_WAIT_ALL;
    bool take_over = st == FI_SAME_USR_HOLD && !(mod & ARB_OWN_HOLDS);
    if (waits || take_over) {
      // Read it again by record id: this read waits, or takes the hold over.
      KeptRequest kept(arb);
      FSCB* chain = arb->arb_sarb->sarb_fscb;
      arb->arb_sarb->sarb_fscb = nullptr;
      arb->arb_mod = (mod & ~(ARB_EXACT | ARB_FIRST | ARB_AFTER | ARB_KEY_RID | ARB_LAST)) | ARB_REC_ID;
      int got = fm_read(arb);
      arb->arb_sarb->sarb_fscb = chain;
      kept.put_back();
      if (got) {
        s->strm_pos = STRM_POS_SET;
        return 1;
      }
      if (hold_stat(arb->arb_stat) && !waits) return 0;
      loop_mod |= ARB_OWN_HOLDS | ARB_NO_REREAD;
      continue;
    }
    save_held_rec(arb);
    audit_read_rec(arb, s);
    return 0;
  }
}

// fm_start and fm_end.
int position(ARB* arb, bool fwd) {
  STRM* s = begin_op(arb);
  if (s == nullptr) return 0;
  FSCB* c = arb->arb_sarb->sarb_fscb;
  Slot fms_fn::*slot = fwd ? &fms_fn::start : &fms_fn::end;
  const uint32_t first_bit = fwd ? ARB_FIRST : ARB_LAST;
  const uint32_t keep = fwd ? ARB_KEEP_START : ARB_KEEP_HOLD;
  auto plain = [&]() {
    if (fwd) cache_start(arb, s);
    else cache_end(arb, s);
    int ok = driver(arb, s, slot);
    s->strm_pos = ok ? STRM_POS_SET : STRM_POS_NONE;
    return ok;
  };
  // The key read along from here on: a range on another key no longer
  // ends the walk at its bound (chk_pos), it only skips.
  s->strm_key_no = arb->arb_key_no;
  c = covering(arb, c, arb->arb_key_no);
  if (c == nullptr) return plain();
  const uint32_t mod = arb->arb_mod;
  KeptRequest kept(arb);
  if (!(mod & first_bit)) {
    int v = verify_pos_req(arb, c);
    if (v == 0) {
      kept.put_back();
      return (mod & ARB_STRICT) ? 0 : 1;
    }
    if (v == 1) return plain();
    if (v != 2) rec_fault("FMREC.C", __LINE__, "fm_start() - bad position verification");
    arb->arb_mod = (mod & keep) | ARB_KEY_AREA | (c->fscb_type == 1 ? uint32_t(c->lo_opt) : uint32_t(ARB_EXACT));
    int ok = driver(arb, s, slot);
    kept.put_back();
    s->strm_pos = ok ? STRM_POS_SET : STRM_POS_NONE;
    return ok;
  }
  Bound b;
  if (!constraint_bound(arb, c, fwd, &b)) return plain();
  arb->arb_key = b.v;
  arb->arb_key_len = b.len;
  arb->arb_mod = (mod & keep) | b.opt | ARB_KEY_AREA | ARB_STRICT;
  int ok = driver(arb, s, slot);
  kept.put_back();
  if (ok) {
    s->strm_pos = STRM_POS_SET;
    return 1;
  }
  if (c->fscb_type == 3 && arb->arb_stat != FI_NOF && arb->arb_stat != FI_EOF) return 0;
  s->strm_pos = fwd ? STRM_POS_PENDING : STRM_POS_PENDING_END;
  return (mod & ARB_STRICT) ? 0 : 1;
}

// fm_write and fm_rewrite: events around the coded update; a variable-length
// record without a current length is stored without its tail of null
// values (the prototype's bytes, or zeros without one), one with a current
// length above the file's record length is refused (FI_REC_TOO_BIG).
int update(ARB* arb, bool rewrite) {
  const char* op = rewrite ? "fm_rewrite" : "fm_write";
  STRM* s = begin_op(arb);
  if (s == nullptr) return 0;
  const PFB* pfb = strm_pfb(s);
  // A variable-length record given as longer than the file's records would
  // be stored cut by one driver and whole by another: refused.
  if (pfb->pfb_var && arb->arb_cur_len > pfb->pfb_rlen) {
    arb->arb_stat = FI_REC_TOO_BIG;
    arb->arb_err2 = 0;
    return 0;
  }
  uint8_t code = rewrite ? 4 : 1;
  if (!rewrite) s->strm_pos = STRM_POS_NONE;
  bool due = event_due(s);
  if (due) {
    trace(arb, s, "%s: ^^calling pre_upd\n", op);
    if (!pre_upd(arb, code)) return 0;
  } else {
    trace(arb, s, "%s: lfb_opt = %x, pfb_pcb = %p, skipping pre_upd\n", op, unsigned(s->strm_lfb->lfb_opt),
             pfb->pfb_pcb);
  }
  int ok;
  if (pfb->pfb_var && arb->arb_cur_len == 0) {
    uint16_t len = min16(arb->arb_rlen, pfb->pfb_rlen);
    uint16_t floor = pfb->pfb_kext;
    if (rewrite && floor < 1) floor = 1;
    const uint8_t* proto = pfb->pfb_proto;
    while (len > floor && arb->arb_rec[len - 1] == (proto != nullptr ? proto[len - 1] : 0)) --len;
    arb->arb_cur_len = len;
    ok = rewrite ? code_rewrite(arb, s) : code_write(arb, s);
    arb->arb_cur_len = 0;
  } else {
    ok = rewrite ? code_rewrite(arb, s) : code_write(arb, s);
  }
  if (ok && rewrite) unsave_held_rec(arb);
  if (ok && due) {
    trace(arb, s, "%s: ^^calling post_upd\n", op);
    post_upd(arb, code);
  }
  return ok;
}
}  // namespace

int fm_rdnxt(ARB* arb) { return read_on(arb, true); }
int fm_rdprv(ARB* arb) { return read_on(arb, false); }
int fm_start(ARB* arb) { return position(arb, true); }

FmArbKeep::FmArbKeep(ARB* a)
    : a_(a), rec_(a->arb_rec), partial_(a->arb_partial), mod_(a->arb_mod), rlen_(a->arb_rlen),
      cur_(a->arb_cur_len), key_no_(a->arb_key_no) {}

FmArbKeep::~FmArbKeep() {
  a_->arb_rec = rec_;
  a_->arb_partial = partial_;
  a_->arb_mod = mod_;
  a_->arb_rlen = rlen_;
  a_->arb_cur_len = cur_;
  a_->arb_key_no = key_no_;
}
int fm_end(ARB* arb) { return position(arb, false); }
int fm_write(ARB* arb) { return update(arb, false); }
int fm_rewrite(ARB* arb) { return update(arb, true); }

int fm_del(ARB* arb) {
  STRM* s = begin_op(arb);
  if (s == nullptr) return 0;
  const PFB* pfb = strm_pfb(s);
  // A memory file is indexed whatever its organisation says: a keyless one
  // deletes by record number.
  if (pfb->pfb_org != FI_ORG_INDEXED && pfb->pfb_kind != FI_KIND_MEM) {
    arb->arb_stat = FI_NOT_INDEXED;
    return 0;
  }
  bool due = event_due(s);
  if (due) {
    trace(arb, s, "fm_del: ^^calling pre_upd\n");
    if (!pre_upd(arb, 2)) return 0;
  } else {
    trace(arb, s, "fm_del: lfb_opt = %x, pfb_pcb = %p, skipping pre_upd\n", unsigned(s->strm_lfb->lfb_opt),
             pfb->pfb_pcb);
  }
  if (!driver(arb, s, &fms_fn::del)) return 0;
  if (pfb->pfb_audit != nullptr)
    audit_delete(pfb->pfb_audit, audit_info(s), s->strm_held_len != 0 ? s->strm_held : arb->arb_rec);
  unsave_held_rec(arb);
  if (due) {
    trace(arb, s, "fm_del: ^^calling post_upd\n");
    post_upd(arb, 2);
  }
  return 1;
}

int fm_del_all_at_once(ARB* arb, STRM* s) {
  const PFB* pfb = strm_pfb(s);
  // Only a memory file of this session without events, audit, record
  // cache or constraint: for it the walk of fm_del_all is nothing but the
  // driver's reads and deletes.
  if (pfb->pfb_fms_type != FMS_TYPE_MM || s->strm_fms_path == nullptr || arb->arb_sarb->sarb_fscb != nullptr ||
      event_due(s) || pfb->pfb_audit != nullptr || pfb->pfb_cache_arb != nullptr)
    return -1;
  const uint8_t key_no = arb->arb_key_no;
  arb->arb_key_no = 0;
  s->strm_key_no = 0;
  const int ok = mm_del_all(arb, s);
  arb->arb_key_no = key_no;
  if (ok < 0) return -1;
  s->strm_pos = STRM_POS_NONE;
  unsave_held_rec(arb);
  if (!ok) fm_sys_err(KIVO_MODULE, __LINE__, "fm_del_all() - mm_del_all() failed");
  return 1;
}

int fm_release(ARB* arb) {
  dbg_break_arb(arb);
  STRM* s = arb_strm(arb);
  if (s == nullptr) {
    if (arb != nullptr) arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  unsave_held_rec(arb);
  return driver(arb, s, &fms_fn::release);
}

// ---------------------------------------------------------------------------
// Record output of runtime subroutines

namespace {
int out_write(uint32_t h, const uint8_t* rec, uint32_t len, uint32_t* status) {
  ARB* arb = fm_arb_handles.get(h);
  if (arb == nullptr) {
    *status = FI_NOT_ACTIVE;
    return 0;
  }
  std::vector<uint8_t> buf(rec, rec + len);
  uint8_t* own = arb->arb_rec;
  uint16_t rlen = arb->arb_rlen;
  uint32_t mod = arb->arb_mod;
  arb->arb_rec = buf.data();
  arb->arb_rlen = uint16_t(len);
  arb->arb_cur_len = 0;
  arb->arb_mod = 0;
  int ok = fm_write(arb);
  *status = arb->arb_stat;
  arb->arb_rec = own;
  arb->arb_rlen = rlen;
  arb->arb_mod = mod;
  return ok;
}

int out_clear(uint32_t h) {
  ARB* arb = fm_arb_handles.get(h);
  return arb != nullptr && fm_del_all(arb);
}
}  // namespace

void fm_attach_rec_output() { rec_output = RecordOutput{out_write, out_clear}; }
