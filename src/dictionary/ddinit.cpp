// Initial and null images of a compiled file (ddinit.h).
#include "dictionary/internal/ddinit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddelem.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/dtoken.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"

namespace {

namespace el = delem_off;

constexpr uint32_t kBadInit = 100380;
constexpr uint32_t kBadNull = 100460;

size_t used(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return n;
}

// Where an element's first occurrence lies in the images.
struct Slot {
  size_t off = 0;
  size_t len = 0;
  size_t occurs = 1;
};

// The element's place, or false after an internal error when its
// occurrences reach past the images.
bool slot_of(const DdCtx* ctx, const uint8_t* e, const char* who, Slot* s) {
  s->off = get_le16(e + el::offset);
  s->len = get_le16(e + el::length);
  s->occurs = std::max<size_t>(1, get_le16(e + el::occurs));
  if (ctx->init_img == nullptr || ctx->null_img == nullptr || s->off + s->len * s->occurs > ctx->rec_len) {
    os_fault(KIVO_MODULE, __LINE__, "%s - element %.22s lies outside the record", who,
             reinterpret_cast<const char*>(e + el::name));
    return false;
  }
  return true;
}

// Every further occurrence a copy of the first.
void repeat(uint8_t* img, const Slot& s) {
  for (size_t k = 1; k < s.occurs; ++k) std::memcpy(img + s.off + k * s.len, img + s.off, s.len);
}

void message(DdCtx* ctx, uint32_t no, const uint8_t* e) { dd_err(ctx, no, DD_KIND_FIELD, e + el::name); }

// Numeric text to packed decimal of `len` bytes in `out`; the text's
// decimals in *dec. The field is written only when the text converts.
bool to_packed(const uint8_t* text, size_t tlen, uint8_t* out, size_t len, uint8_t* dec) {
  uint8_t tmp[32];
  if (len == 0 || len > sizeof tmp) return false;
  pd_ref r{tmp, uint8_t(len), 0, 0};
  if (!pd_cva(reinterpret_cast<const char*>(text), uint16_t(tlen), '.', &r)) return false;
  std::memcpy(out, tmp, len);
  *dec = r.dec;
  return true;
}

// The variable packed form: 8 digit bytes and the scale.
bool to_packed_var(const uint8_t* text, size_t tlen, uint8_t* out) {
  uint8_t dec = 0;
  if (!to_packed(text, tlen, out, kPdVarDigitLen, &dec)) return false;
  out[kPdVarDigitLen] = dec;
  return true;
}

bool is_signed(const uint8_t* e) { return e[el::sign] == '1'; }

// An alpha value without mask and without wrap: placed by justification
// on the padding character.
void alpha_justified(const uint8_t* e, const uint8_t* iv, uint8_t* slot, size_t len) {
  size_t n = 0;
  if (iv[0] == ' ')
    while (n < len && n < el::kTextLen && iv[n] == ' ') ++n;
  const long text_len = long(used(iv, el::kTextLen)) - long(n);
  long start;
  switch (e[el::align]) {
    case 0: start = long(n); break;
    case 2:
    case 3: start = long(len) - text_len; break;
    case 4: start = (long(len) - text_len) / 2; break;
    default: start = 0; break;
  }
  start = std::max(0L, start);
  std::memset(slot, e[el::pad], len);
  if (text_len <= 0 || size_t(start) >= len) return;
  std::memcpy(slot + start, iv + n, std::min(size_t(text_len), len - size_t(start)));
}

// An alpha value that wraps: runs of blanks kept as one, the
// end-of-paragraph character taking the place of a blank before it and
// swallowing one after it.
void alpha_wrapped(const uint8_t* iv, uint8_t* slot, size_t len) {
  std::memset(slot, ' ', len);
  const uint8_t eop = com->com_end_parag;
  size_t i = 0, o = 0;
  while (i < el::kTextLen && iv[i] == ' ') ++i;
  for (; i < el::kTextLen && o < len; ++i) {
    const uint8_t c = iv[i];
    const bool after_space = o > 0 && (slot[o - 1] == ' ' || slot[o - 1] == eop);
    if (c == ' ' && after_space) continue;
    if (c == eop && after_space) {
      slot[o - 1] = eop;
      continue;
    }
    slot[o++] = c;
  }
}

// A date's initial value (a universal date text) in the element's stored
// form; false when it is no valid date of the element's parts.
bool date_value(const uint8_t* e, const uint8_t* iv, uint8_t* slot, size_t len) {
  uint8_t mask[el::kTextLen];
  std::memcpy(mask, e + el::st_mask, sizeof mask);
  date_desc d;
  d.msk = mask;
  d.msk_len = uint16_t(sizeof mask);
  d.hi = e[el::hi];
  d.lo = e[el::lo];
  d.type = e[el::type];
  const int got = cv_cmpl_date_msk(&d);
  if (size_t(got) != len) {
    os_fault(KIVO_MODULE, __LINE__, "init_etoi() - bad element length");
    return false;
  }
  if (d.hi > e[el::hi] || d.lo < e[el::lo]) {
    os_fault(KIVO_MODULE, __LINE__, "init_etoi() - bad element mask");
    return false;
  }
  // The element's parts must be digits in the value; the others read as
  // zero, so that the whole date is checked as one.
  if (e[el::lo] < PART_TH || e[el::hi] > PART_CC || e[el::lo] > e[el::hi]) return false;
  uint8_t text[kUniDateLen];
  for (int p = PART_CC; p >= PART_TH; --p) {
    const size_t at = size_t(2 * (PART_CC - p));
    const bool digits = iv[at] >= '0' && iv[at] <= '9' && iv[at + 1] >= '0' && iv[at + 1] <= '9';
    const bool inside = p <= e[el::hi] && p >= e[el::lo];
    if (inside && !digits) return false;
    text[at] = inside ? iv[at] : '0';
    text[at + 1] = inside ? iv[at + 1] : '0';
  }
  date_desc u;
  UNIVERSAL_DATE(&u, text, kUniDateLen);
  u.hi = PART_CC;
  u.lo = PART_TH;
  if (!cv_ntos_date(&u)) return false;
  uint8_t out[64];
  if (len > sizeof out) return false;
  std::memset(out, ' ', len);
  d.val = out;
  d.len = uint16_t(len);
  std::memcpy(d.part, u.part, sizeof d.part);
  if (!cv_ston_date(&d)) return false;
  std::memcpy(slot, out, len);
  return true;
}

// A coded binary value: the number of the domain's token of that text,
// all ones when there is none.
void token_value(DdCtx* ctx, const uint8_t* e, const uint8_t* iv, uint8_t* slot, size_t len) {
  uint8_t t[kDtokenSize];
  std::memset(t, ' ', sizeof t);
  t[dtoken_off::kind] = 0;
  std::memcpy(t + dtoken_off::name, e + el::tok_name, el::kNameLen);
  std::memcpy(t + dtoken_off::text, iv, 30);
  std::memset(slot, 0xFF, len);
  if (ctx->token == nullptr) return;
  if (!dd_read(ctx->token, 1, t, kDtokenSize, false)) {
    if (ctx->token->arb_stat != FI_NOF) checkstat(ctx->token->arb_stat, "Bad token read ", KIVO_MODULE);
    return;
  }
  const uint32_t v = get_le32(t + dtoken_off::number);
  if (len == 1) slot[0] = uint8_t(v);
  else if (len == 2) put_le16(slot, uint16_t(v));
  else if (len >= 4) put_le32(slot, v);
}

bool is_date(uint8_t type) {
  switch (type) {
    case kElemDateAj:
    case kElemDateAg:
    case kElemDateBj:
    case kElemDateBg:
    case kElemDatePj:
    case kElemDatePg:
    case kElemDateUni: return true;
    default: return false;
  }
}

}  // namespace

int null_etoi(DdCtx* ctx, const uint8_t* e) {
  Slot s;
  if (!slot_of(ctx, e, "null_etoi()", &s)) return 0;
  uint8_t* slot = ctx->null_img + s.off;
  const uint8_t* nv = e + el::null_val;
  switch (e[el::type]) {
    case kElemBinary:
      if (get_le16(e + el::tok_len) != 0) {
        std::memset(slot, 0xFF, s.len);
      } else if (used(nv, el::kNullLen) == 0) {
        std::memset(slot, 0, s.len);
      } else {
        uint32_t st = 0;
        if (!bin_etoi(nv, slot, e[el::lo], el::kNullLen, int(s.len), is_signed(e), &st)) {
          message(ctx, st, e);
          return 0;
        }
      }
      break;
    case kElemDateBj:
    case kElemDateBg: std::memset(slot, 0xFF, s.len); break;
    case kElemPacked: {
      uint8_t dec = 0;
      if (!to_packed(nv, el::kNullLen, slot, s.len, &dec)) {
        message(ctx, kBadNull, e);
        return 0;
      }
      break;
    }
    case kElemDatePj:
    case kElemDatePg: pd_cvp(slot, int(s.len), -1); break;
    case kElemPackedV:
      if (s.len < size_t(kPdVarLen) || !to_packed_var(nv, el::kNullLen, slot)) {
        message(ctx, kBadNull, e);
        return 0;
      }
      break;
    default: break;  // the image's blanks
  }
  repeat(ctx->null_img, s);
  return 1;
}

int init_etoi(DdCtx* ctx, const uint8_t* e) {
  Slot s;
  if (!slot_of(ctx, e, "init_etoi()", &s)) return 0;
  uint8_t* slot = ctx->init_img + s.off;
  const uint8_t* iv = e + el::init_val;
  // The null bytes stay where the value is blank or does not convert.
  std::memcpy(slot, ctx->null_img + s.off, s.len);
  int result = 1;
  const uint8_t type = e[el::type];
  if (used(iv, el::kTextLen) != 0) {
    if (type == kElemAlpha || type == kElemAlphaNc) {
      const size_t mask_len = used(e + el::st_mask, el::kTextLen);
      if (mask_len != 0) std::memcpy(slot, iv, std::min(mask_len, s.len));
      else if (e[el::wrap] == '0' || e[el::wrap] == ' ' || e[el::wrap] == 0) alpha_justified(e, iv, slot, s.len);
      else alpha_wrapped(iv, slot, s.len);
    } else if (is_date(type)) {
      if (!date_value(e, iv, slot, s.len)) message(ctx, kBadInit, e);
    } else if (type == kElemBinary && get_le16(e + el::tok_len) != 0) {
      token_value(ctx, e, iv, slot, s.len);
    } else if (type == kElemBinary) {
      uint32_t st = 0;
      if (!bin_etoi(iv, slot, e[el::lo], el::kTextLen, int(s.len), is_signed(e), &st)) message(ctx, st, e);
    } else if (type == kElemPacked) {
      uint8_t tmp[32];
      uint8_t dec = 0;
      bool ok = s.len <= sizeof tmp && to_packed(iv, el::kTextLen, tmp, s.len, &dec);
      if (ok && dec != e[el::lo]) ok = pd_shft(tmp, int(s.len), int32_t(e[el::lo]) - int32_t(dec)) != 0;
      if (ok) std::memcpy(slot, tmp, s.len);
      else message(ctx, kBadInit, e);
    } else if (type == kElemLogic) {
      const uint8_t c = iv[0];
      if (c == '1' || c == 'Y') slot[0] = '1';
      else if (c == '0' || c == 'N') slot[0] = '0';
      else if (c == ' ') slot[0] = ' ';
      else message(ctx, kBadInit, e);
    } else if (type == kElemPackedV) {
      uint8_t tmp[kPdVarLen];
      if (s.len >= size_t(kPdVarLen) && to_packed_var(iv, el::kTextLen, tmp)) {
        std::memcpy(slot, tmp, kPdVarLen);
      } else {
        message(ctx, kBadInit, e);
        result = 0;
      }
    }
  }
  repeat(ctx->init_img, s);
  return result;
}
