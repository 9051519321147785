// Constraints of a handle: the checks that keep a record operation inside
// the handle's constraint chain, the key prefix of a field-value
// constraint and the bounds where a constrained positioning starts.
#include "filemgr/internal/fmrec.h"

#include <cstring>

#include <cstdlib>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmrec_int.h"
#include "filemgr/internal/fms.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"

using namespace fmrec_detail;

// ---------------------------------------------------------------------------
// Constraints

namespace fmrec_detail {
[[noreturn]] void rec_fault(const char* module, int line, const char* text) {
  os_fault(module, line, "%s", text);
  scope_jump(37);
  std::abort();
}
}  // namespace fmrec_detail

namespace {
const PKB_KEY* pkb_key_no(const PFB* pfb, uint8_t key_no) {
  if (pfb->pfb_pkb == nullptr || key_no >= pfb->pfb_kmap_len) return nullptr;
  uint8_t ix = pfb->pfb_kmap[key_no];
  return ix == 0xFF || ix >= pfb->pfb_pkb->nkey ? nullptr : &pfb->pfb_pkb->key[ix];
}
}  // namespace

namespace fmrec_detail {
const KDB* kdb_no(const PFB* pfb, uint8_t key_no) {
  if (key_no >= pfb->pfb_kmap_len || pfb->pfb_kmap[key_no] == 0xFF) return nullptr;
  return &pfb->pfb_kdb[pfb->pfb_kmap[key_no]];
}
}  // namespace fmrec_detail

namespace {
bool key_dup(const PFB* pfb, uint8_t key_no) {
  const KDB* k = kdb_no(pfb, key_no);
  return k != nullptr && (k->kdb_flg & KDB_DUP) != 0;
}

// A compare of the record (record layout) with a concatenated value.
int rec_cmp(const ARB* arb, const PKB_KEY* k, const uint8_t* value, uint32_t lim) {
  if (lim >= key_total(k)) lim = 0;
  CMP_REQ q{arb->arb_rec, value, 0, 1, uint8_t(lim), uint8_t(k->nseg), k->seg};
  return fm_cmp(&q);
}
}  // namespace

namespace fmrec_detail {
// Every link of a chain holds, so any link on the key read along may
// position the read, not only the first.
FSCB* covering(ARB* arb, FSCB* chain, uint8_t key_no) {
  for (FSCB* c = chain; c != nullptr; c = c->fscb_next) {
    if (c->fscb_type == 1 && c->key_no == key_no) return c;
    uint8_t* prefix;
    if (c->fscb_type == 3 && find_prefix(arb, c, &prefix, key_no) != 0) return c;
  }
  return nullptr;
}
}  // namespace fmrec_detail

namespace {
// The upper bound of a key range: the high value, or the low value when the
// low options make the range an equality.
bool upper_bound(const FSCB* c, const uint8_t** v, uint16_t* len) {
  if (c->hi_len != 0) {
    *v = c->hi;
    *len = c->hi_len;
    return true;
  }
  if ((c->lo_opt & ARB_EXACT) && c->lo_len != 0) {
    *v = c->lo;
    *len = c->lo_len;
    return true;
  }
  return false;
}
}  // namespace

namespace fmrec_detail {
// Where a constrained positioning starts (fwd) or ends: a bound of a key
// range with its options, or the key prefix of a field-value constraint
// (options 0); false when the constraint fixes none.
bool constraint_bound(ARB* arb, FSCB* c, bool fwd, Bound* b) {
  if (c->fscb_type == 1) {
    if (fwd) {
      *b = Bound{c->lo, c->lo_len, c->lo_opt};
      return c->lo_len != 0;
    }
    const uint8_t* v;
    if (!upper_bound(c, &v, &b->len)) return false;
    b->v = const_cast<uint8_t*>(v);
    b->opt = c->hi_len != 0 ? c->hi_opt : c->lo_opt;
    return true;
  }
  if (c->fscb_type != 3) return false;
  b->len = find_prefix(arb, c, &b->v, arb->arb_key_no);
  b->opt = 0;
  return b->len != 0;
}
}  // namespace

uint16_t find_prefix(ARB* arb, FSCB* c, uint8_t** prefix, uint8_t key_no) {
  STRM* s = arb_strm(arb);
  if (s == nullptr) {
    arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  const PFB* pfb = strm_pfb(s);
  const KDB* kdb = kdb_no(pfb, key_no);
  *prefix = c->prefix;
  if (c->cache_kdb != nullptr && c->cache_kdb == kdb) return c->cache_len;
  uint16_t len = 0;
  if (kdb != nullptr) {
    uint16_t f = 0;
    for (uint32_t i = 0; i < kdb->kdb_nseg; ++i) {
      const SDB& seg = kdb->kdb_sdb[i];
      uint16_t got = 0;
      while (f < c->nfld && c->fld[f].fld < seg.sdb_fld) ++f;
      for (uint16_t j = f; j < c->nfld && c->fld[j].fld == seg.sdb_fld; ++j) {
        // The value of entry j starts after the values of the entries before it.
        uint32_t at = 0;
        for (uint16_t m = 0; m < j; ++m) at += c->fld[m].len;
        if (len + got + c->fld[j].len > c->vals_len) break;
        std::memcpy(c->prefix + len + got, c->vals + at, c->fld[j].len);
        got = uint16_t(got + c->fld[j].len);
      }
      if (got != seg.sdb_len) break;
      len = uint16_t(len + got);
    }
  }
  c->cache_kdb = len != 0 ? kdb : nullptr;
  c->cache_len = len;
  return len;
}

uint8_t chk_pos(ARB* arb, int mode) {
  STRM* s = arb_strm(arb);
  if (s == nullptr) rec_fault(KIVO_MODULE, __LINE__, "chk_pos() - missing current stream");
  const PFB* pfb = strm_pfb(s);
  uint8_t r = 1;
  for (FSCB* c = arb->arb_sarb->sarb_fscb; c != nullptr; c = c->fscb_next) {
    switch (c->fscb_type) {
      case 2:
        continue;
      case 1: {
        const PKB_KEY* k = pkb_key_no(pfb, c->key_no);
        if (k == nullptr) continue;
        bool along = s->strm_key_no == c->key_no;
        const uint8_t* hv;
        uint16_t hl;
        // Reading backwards along the key, the low bound ends the run and the
        // high bound is still to come; otherwise the other way round.
        bool back = mode == CHK_PREV;
        if (upper_bound(c, &hv, &hl)) {
          int d = rec_cmp(arb, k, hv, hl);
          bool excl = c->hi_len != 0 ? (c->hi_opt & ARB_AFTER) != 0 : (c->lo_opt & ARB_AFTER) != 0;
          if (d > 0 || (d == 0 && excl)) {
            if (along && !back) return 0;
            r = 2;
          }
        }
        if (r == 1 && c->lo_len != 0) {
          int d = rec_cmp(arb, k, c->lo, c->lo_len);
          if (d < 0 || (d == 0 && (c->lo_opt & ARB_AFTER))) {
            if (along && back) return 0;
            r = 2;
          }
        }
        if (mode == CHK_READ && r == 2) {
          bool whole = arb->arb_partial == nullptr &&
                       (!(arb->arb_mod & ARB_KEY_AREA) || arb->arb_key_len == key_total(k));
          if ((arb->arb_mod & ARB_REC_ID) ||
              ((arb->arb_mod & ARB_EXACT) && (!key_dup(pfb, c->key_no) || along) && whole))
            r = 0;
        }
        break;
      }
      case 3: {
        if (r != 1) break;
        uint8_t* prefix;
        uint16_t plen = find_prefix(arb, c, &prefix, arb->arb_key_no);
        CMP_REQ fields{arb->arb_rec, c->vals, 0, 1, 0, uint8_t(c->nfld), c->seg};
        if (plen == 0) {
          r = fm_cmp(&fields) == 0 ? 1 : 2;
          break;
        }
        const PKB_KEY* k = pkb_key_no(pfb, arb->arb_key_no);
        bool dup = key_dup(pfb, arb->arb_key_no);
        int d = rec_cmp(arb, k, prefix, plen);
        bool back = mode == CHK_PREV;
        if (d != 0) {
          if (plen >= key_total(k) && !dup) r = 0;
          else r = (d < 0) != back ? 2 : 0;
          if (r == 0) return 0;
          break;
        }
        if (fm_cmp(&fields) == 0) r = 1;
        else r = dup || key_total(k) > plen ? 2 : 0;
        if (r == 0) return 0;
        break;
      }
      default:
        rec_fault(KIVO_MODULE, __LINE__, "chk_pos() - invalid fscb_type");
    }
  }
  return r;
}

int verify_pos_req(ARB* arb, FSCB* c) {
  STRM* s = arb_strm(arb);
  if (s == nullptr) rec_fault(KIVO_MODULE, __LINE__, "verify_pos_req() - missing current stream");
  const PFB* pfb = strm_pfb(s);
  const PKB_KEY* k = pkb_key_no(pfb, arb->arb_key_no);
  if (k == nullptr) return 1;
  // The requested value in concatenated form.
  uint8_t req[256];
  uint32_t rlen;
  if (arb->arb_mod & ARB_KEY_AREA) {
    rlen = arb->arb_key_len < key_total(k) ? arb->arb_key_len : key_total(k);
    std::memcpy(req, arb->arb_key, rlen);
  } else {
    rlen = arb->arb_partial != nullptr ? uint32_t(fm_lsb_to_len(arb->arb_rec, arb->arb_partial, int(k->nseg), k->seg))
                                       : key_total(k);
    CMP_REQ q{req, arb->arb_rec, 1, 0, uint8_t(rlen >= key_total(k) ? 0 : rlen), uint8_t(k->nseg), k->seg};
    fm_cpy(&q);
  }
  auto cmp = [&](const uint8_t* v, uint32_t vlen) {
    uint32_t lim = rlen < vlen ? rlen : vlen;
    CMP_REQ q{req, v, 1, 1, uint8_t(lim >= key_total(k) ? 0 : lim), uint8_t(k->nseg), k->seg};
    return fm_cmp(&q);
  };
  auto point_key_area = [&](uint8_t* v, uint16_t len) {
    arb->arb_key = v;
    arb->arb_key_len = len;
  };
  if (c->fscb_type == 3) {
    uint8_t* prefix;
    uint16_t plen = find_prefix(arb, c, &prefix, arb->arb_key_no);
    if (plen == 0) return 1;
    int d = cmp(prefix, plen);
    if (d == 0) return 1;
    if (d < 0) {
      point_key_area(prefix, plen);
      return 2;
    }
    arb->arb_stat = FI_NOF;
    return 0;
  }
  if (c->fscb_type != 1) rec_fault(KIVO_MODULE, __LINE__, "verify_pos_req() we should never get here!!!");
  auto outside = [&]() {
    s->strm_pos = STRM_POS_NONE;
    arb->arb_stat = (arb->arb_mod & ARB_EXACT) ? FI_NOF : FI_EOF;
    return 0;
  };
  const uint8_t* hv;
  uint16_t hl;
  if (upper_bound(c, &hv, &hl)) {
    int d = cmp(hv, hl);
    bool excl = c->hi_len != 0 && (c->hi_opt & ARB_AFTER);
    if (d > 0 || (d == 0 && excl)) return outside();
  }
  if (c->lo_len != 0) {
    int d = cmp(c->lo, c->lo_len);
    if (d < 0 && (c->lo_opt & ARB_EXACT)) return outside();
    if (d < 0 || (d == 0 && (c->lo_opt & ARB_AFTER))) {
      point_key_area(c->lo, c->lo_len);
      return 2;
    }
  }
  return 1;
}

