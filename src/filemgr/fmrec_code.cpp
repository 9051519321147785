// The record coding layer of the file manager: scrambling of records,
// their translation between the stored and the shown language, and the
// reads and writes through a driver that code and decode the record.
//
// Invariant: the scrambling walk reads key bytes from its input only, where
// they are in the clear on both ways; it allocates nothing.
#include "filemgr/internal/fmrec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filemgr/internal/fmaudit.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmproto.h"
#include "filemgr/internal/fmrec_int.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/fmxlate.h"

using namespace fmrec_detail;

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
}  // namespace

// A record is translated into the stored language before it is scrambled,
// and unscrambled before it is translated into the shown language.
int encode_rec(ARB* arb, STRM* strm, uint8_t* out) {
  const PFB* pfb = strm_pfb(strm);
  bool scram = pfb->pfb_scram != nullptr && !key_is_zero(arb->arb_scram);
  if (!xlate_wanted(arb, strm)) {
    if (!scram) return 0;
    fm_scramble(pfb->pfb_scram, arb->arb_scram, arb->arb_rec, out, rec_len(arb, pfb));
    return 1;
  }
  // The stored language is made in out: the caller's record stays as the
  // caller sees it, so a rewrite of the same buffer is translated once.
  // The translation may change the current length; the caller restores it.
  uint8_t* rec = arb->arb_rec;
  std::memcpy(out, rec, arb->arb_rlen);
  arb->arb_rec = out;
  xlate_rec(arb, strm, "DTOB");
  arb->arb_rec = rec;
  if (scram) fm_scramble(pfb->pfb_scram, arb->arb_scram, out, out, rec_len(arb, pfb));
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

// ---------------------------------------------------------------------------
// Record coding layer

namespace fmrec_detail {
int driver(ARB* arb, STRM* s, Slot fms_fn::*slot) {
  Slot fn = s->strm_fms->*slot;
  if (fn == nullptr) {
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  return fn(arb, s);
}
}  // namespace fmrec_detail

namespace {
// The length a write stores: the current length of a variable-length
// record, else the file's record length.
uint16_t get_rec_len(const ARB* arb, const PFB* pfb) {
  if (pfb->pfb_var && arb->arb_cur_len != 0) return arb->arb_cur_len;
  return pfb->pfb_rlen;
}

// Writes or rewrites through the driver, encoding the record into the
// layer's buffer of that kind when it is to be scrambled.
int coded_update(ARB* arb, STRM* s, Slot fms_fn::*slot, std::vector<uint8_t>& buf) {
  const PFB* pfb = strm_pfb(s);
  size_t need = std::max<size_t>({get_rec_len(arb, pfb), pfb->pfb_rlen, arb->arb_rlen});
  if (buf.size() < need) buf.resize(need);
  uint16_t cur = arb->arb_cur_len;
  if (!encode_rec(arb, s, buf.data())) return driver(arb, s, slot);
  uint8_t* rec = arb->arb_rec;
  uint16_t rlen = arb->arb_rlen;
  arb->arb_rec = buf.data();
  arb->arb_rlen = get_rec_len(arb, pfb);
  int ok = driver(arb, s, slot);
  arb->arb_rec = rec;
  arb->arb_rlen = rlen;
  arb->arb_cur_len = cur;
  return ok;
}

std::vector<uint8_t> g_write_buf, g_rewrite_buf;  // the layer's encode buffers, kept for the session
}  // namespace

int code_read(ARB* arb, STRM* s) {
  if (cache_read(arb, s)) return 1;
  int ok = driver(arb, s, &fms_fn::read);
  if (!ok && !hold_stat(arb->arb_stat)) return 0;
  if (decode_rec(arb) && ok) cache_write(arb, s);
  return ok;
}

int code_rdnxt(ARB* arb, STRM* s) {
  int ok = driver(arb, s, &fms_fn::rdnxt);
  if (ok || hold_stat(arb->arb_stat)) decode_rec(arb);
  return ok;
}

int code_rdprv(ARB* arb, STRM* s) {
  int ok = driver(arb, s, &fms_fn::rdprv);
  if (ok || hold_stat(arb->arb_stat)) decode_rec(arb);
  return ok;
}

int code_write(ARB* arb, STRM* s) {
  if (AuditStream* a = strm_pfb(s)->pfb_audit) audit_write(a, audit_info(s), arb->arb_rec);
  return coded_update(arb, s, &fms_fn::write, g_write_buf);
}

int code_rewrite(ARB* arb, STRM* s) {
  if (AuditStream* a = strm_pfb(s)->pfb_audit) {
    const uint8_t* held = s->strm_held_len != 0 ? s->strm_held : arb->arb_rec;
    audit_rewrite(a, audit_info(s), held, arb->arb_rec);
  }
  return coded_update(arb, s, &fms_fn::rewrite, g_rewrite_buf);
}

