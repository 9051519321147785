// Record-level routines: key comparison, key copies, scrambling and the
// record operations on a handle.
//
// Invariants:
// - seg_cmp is the one segment comparison of the system; key indexes of
//   every driver order their entries by it, so a memory copy of a file
//   answers key-order reads as the file does.
// - The scrambling walk reads key bytes from its input only, where they are
//   in the clear on both ways; it allocates nothing.
#include "filemgr/fmrec.h"

#include "foundation/pacdec.h"

#include <cstring>

#include "filemgr/fmfi.h"
#include "filemgr/fms.h"
#include "filemgr/fmxlate.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/os.h"

uint8_t fm_seg_ord(uint8_t key_ord, uint8_t seg_ord) {
  if (key_ord == '-') return seg_ord == '-' ? '+' : '-';
  return seg_ord == '-' ? '-' : '+';
}

uint8_t fm_cmp_kind(uint8_t sdb_type, uint16_t len, uint8_t ord) {
  if (ord == ' ') return CMP_BYTES;
  bool uns = (sdb_type & SDB_UNSIGNED) != 0;
  switch (sdb_type & 0x7F) {
    case SDB_PACKED:
      return CMP_PD;
    case SDB_BINARY:
      if (uns) return len == 1 ? CMP_U8 : len == 2 ? CMP_U16 : CMP_U32;
      return len == 1 ? CMP_S8 : len == 2 ? CMP_S16 : CMP_S32;
    default:
      return CMP_BYTES;
  }
}

namespace {
template <class T>
int three_way(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

int fm_pd_cmp(const uint8_t* a, const uint8_t* b, uint16_t len) {
  if (len == 0) return 0;
  int32_t r = pd_cmp(a, len, b, len);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int seg_cmp_bad_kind() {
  os_fault("FMREC.C", __LINE__, "fmrec.c, seg_cmp entered default in switch");
  return 0;
}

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

void fm_scramble(const SCRAM_MAP* map, const uint8_t* key20, const uint8_t* in, uint8_t* out,
                 uint32_t len) {
  uint8_t k[20];
  std::memcpy(k, key20, 20);
  uint8_t sum = 0;
  for (uint16_t r = 0; r < map->nrun; ++r) {
    const SCRAM_RUN& run = map->run[r];
    uint32_t end = uint32_t(run.off) + run.len;
    if (end > len) end = len;
    if (run.key) {
      for (uint32_t i = run.off; i < end; ++i) {
        uint8_t c = in[i];
        out[i] = c;
        sum = uint8_t(sum + c);
        k[i % 20] ^= c;
      }
      for (uint8_t& b : k) b ^= sum;
    } else {
      for (uint32_t i = run.off; i < end; ++i) out[i] = in[i] ^ k[i % 20];
    }
    if (end == len) break;
  }
}

namespace {
bool key_is_zero(const uint8_t* k) {
  for (int i = 0; i < 20; ++i)
    if (k[i] != 0) return false;
  return true;
}

uint32_t rec_len(const ARB* arb, const PFB* pfb) {
  uint32_t n = pfb->pfb_var && arb->arb_cur_len != 0 ? arb->arb_cur_len : arb->arb_rlen;
  return n < pfb->pfb_rlen ? n : pfb->pfb_rlen;
}

// The compare segments of the handle's key number, or null.
const PKB_KEY* arb_pkb_key(const ARB* arb, const PFB* pfb) {
  if (pfb->pfb_pkb == nullptr || arb->arb_key_no >= pfb->pfb_kmap_len) return nullptr;
  uint8_t ix = pfb->pfb_kmap[arb->arb_key_no];
  if (ix == 0xFF || ix >= pfb->pfb_pkb->nkey) return nullptr;
  return &pfb->pfb_pkb->key[ix];
}

uint32_t key_total(const PKB_KEY* k) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < k->nseg; ++i) n += k->seg[i].len;
  return n;
}
}  // namespace

// A record is translated into the stored language before it is scrambled,
// and unscrambled before it is translated into the shown language.
int encode_rec(ARB* arb, STRM* strm, uint8_t* out) {
  const PFB* pfb = strm_pfb(strm);
  xlate_rec(arb, strm, "DTOB");
  if (pfb->pfb_scram == nullptr || key_is_zero(arb->arb_scram)) return 0;
  fm_scramble(pfb->pfb_scram, arb->arb_scram, arb->arb_rec, out, rec_len(arb, pfb));
  return 1;
}

int decode_rec(ARB* arb) {
  STRM* strm = arb_strm(arb);
  if (strm == nullptr) return 1;
  const PFB* pfb = strm_pfb(strm);
  if (pfb->pfb_scram != nullptr && !key_is_zero(arb->arb_scram))
    fm_scramble(pfb->pfb_scram, arb->arb_scram, arb->arb_rec, arb->arb_rec, rec_len(arb, pfb));
  xlate_rec(arb, strm, "BTOD");
  return 1;
}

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

int fm_uncmprs(ARB* arb) {
  const PKB_KEY* k = handle_key(arb, "fm_uncmprs");
  if (k == nullptr) return 0;
  CMP_REQ q{arb->arb_rec, arb->arb_key, 0, 1, key_area_limit(arb, k), uint8_t(k->nseg), k->seg};
  fm_cpy(&q);
  return 1;
}

// Record operations. This is the bare road to the driver; constraints,
// holds kept by the file manager, the record cache, translation and file
// events join here when they are built.
namespace {
using Slot = int (*)(ARB*, STRM*);

int call_slot(ARB* arb, Slot fms_fn::*slot) {
  STRM* strm = arb_strm(arb);
  if (strm == nullptr) {
    if (arb != nullptr) arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  Slot fn = strm->strm_fms->*slot;
  if (fn == nullptr) {
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  return fn(arb, strm);
}

// A successful read or positioning leaves the stream positioned (3); a
// stream whose positioning is pending (2) starts at the first record of
// its key before the first read next.
int positioned(ARB* arb, int ok) {
  if (ok) arb_strm(arb)->strm_pos = 3;
  return ok;
}
}  // namespace

int fm_read(ARB* arb) { return positioned(arb, call_slot(arb, &fms_fn::read)); }
int fm_rdnxt(ARB* arb) {
  STRM* strm = arb_strm(arb);
  if (strm != nullptr && strm->strm_pos == 2 && strm->strm_fms->start != nullptr) {
    uint32_t mod = arb->arb_mod;
    arb->arb_mod = ARB_FIRST | (mod & (ARB_HOLD | ARB_FIRM | ARB_NO_COPY));
    int ok = strm->strm_fms->start(arb, strm);
    arb->arb_mod = mod;
    if (!ok) return 0;
  }
  return positioned(arb, call_slot(arb, &fms_fn::rdnxt));
}
int fm_rdprv(ARB* arb) { return positioned(arb, call_slot(arb, &fms_fn::rdprv)); }
int fm_start(ARB* arb) { return positioned(arb, call_slot(arb, &fms_fn::start)); }
int fm_end(ARB* arb) { return positioned(arb, call_slot(arb, &fms_fn::end)); }
int fm_write(ARB* arb) { return call_slot(arb, &fms_fn::write); }
int fm_rewrite(ARB* arb) { return call_slot(arb, &fms_fn::rewrite); }
int fm_del(ARB* arb) { return call_slot(arb, &fms_fn::del); }
int fm_release(ARB* arb) { return call_slot(arb, &fms_fn::release); }
