// Elements and domains of the dictionary compile (ddelem.h).
#include "dictionary/internal/ddelem.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/ddomain.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/drecord.h"
#include "dictionary/internal/dtoken.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"

namespace dm = ddomain_off;
namespace fl = dfield_off;
namespace el_ = delem_off;
namespace wk = ddwork_off;

namespace {

// A range kind of 255 means that bound is not set; parse_num, bld_elem and vfy_fld_rng pass over
// it.
constexpr uint8_t kNoRange = 255;
constexpr size_t kAplLen = 324;  // APPL record
constexpr size_t kAplAp = 4, kAplVer = 7;

// A stamp of all ones means not compiled. set_ones fills eight bytes, and this test looks at the
// first four.
bool all_ones(const uint8_t* p) { return get_le32(p) == 0xFFFFFFFFu; }
void set_ones(uint8_t* p) { std::memset(p, 0xFF, 8); }
bool blank(const uint8_t* p, size_t n) { return !ut_not_blank(p, n); }
// The length up to the last non-blank.
size_t used(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return n;
}
const uint8_t* name_of(const uint8_t* element) { return element + el_::name; }

// Numeric text to a wide value: the checks of bin_etoi without the size.
bool etoi_wide(const uint8_t* text, size_t len, int decimals, bool is_signed, int64_t* out, uint32_t* status) {
  // The digits are gathered without regard to the point, so the result is scaled by `decimals`:
  // "12.5" with two decimals reads as 125 with one decimal seen, then becomes 1250.
  int64_t v = 0;
  int dec = 0;
  bool point = false, neg = false, big = false;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t c = text[i];
    // Blanks and zero bytes are skipped wherever they stand, so a wholly blank text converts to 0.
    if (c == ' ' || c == 0) continue;
    if (c >= '0' && c <= '9') {
      // Once past 2^40 the value stops growing, which keeps the 64-bit product from overflowing
      // however long the text is. The scan still goes on, so a bad character later in the text is
      // reported first.
      if (v > (int64_t(1) << 40)) big = true;  // far beyond 32 bits: the value cannot fit
      else v = v * 10 + (c - '0');
      if (point) ++dec;
    } else if (c == '.') {
      point = true;
    } else if (c == '-') {
      // A minus counts at any position: "5-" and "-5" both give -5.
      neg = true;
    } else {
      *status = 100350;
      return false;
    }
  }
  if (dec > decimals) {
    *status = 100790;
    return false;
  }
  // Pads the scale with zeros up to `decimals`, under the same guard against overflow as the digit
  // loop.
  for (; dec < decimals && !big; ++dec) {
    if (v > (int64_t(1) << 40)) big = true;
    else v *= 10;
  }
  // The sign character alone is refused here, so "-0" fails for an unsigned value too.
  if (neg && !is_signed) {
    *status = 100550;
    return false;
  }
  if (big) {
    *status = 100680;
    return false;
  }
  *out = neg ? -v : v;
  return true;
}

bool fits(int64_t v, int size, bool is_signed) {
  // Size 0 is taken as four bytes. One byte holds -128 to 127 signed, or 0 to 255 unsigned.
  if (size == 0) size = 4;
  const int bits = size * 8;
  if (is_signed) return v >= -(int64_t(1) << (bits - 1)) && v < (int64_t(1) << (bits - 1));
  return v >= 0 && v < (int64_t(1) << bits);
}

// ---------------------------------------------------------------- masks

struct NumScan {
  // Digit positions before and after the point, and whether the mask can show a sign.
  int ints = 0, decs = 0;
  bool sign = false;
};

// The mask "(999.00)" gives three integer positions, two decimal ones and a sign.
NumScan scan_num_mask(const uint8_t* m, size_t n) {
  NumScan s;
  bool point = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = m[i];
    // Only these four characters hold a digit. The sign test below must rule out a zero byte
    // itself, because strchr finds the string's own terminator when asked for 0.
    if (c == '*' || c == '0' || c == '8' || c == '9') (point ? s.decs : s.ints)++;
    else if (std::strchr("()-<>", c) != nullptr && c != 0) s.sign = true;
    else if (c == '.') point = true;
  }
  return s;
}

struct DateScan {
  // The starting values lie outside the parts 1 to 8, so the first part found sets both ends. A
  // mask without parts leaves them at 0 and 9.
  uint8_t hi = 0, lo = 9;
  bool ordinal = false;
  uint16_t count = 0;
};

// A part is written as 0 and its digit or as the digit doubled. The mask "05/06/77" gives the
// parts 5 to 7 and a count of 8: two characters for each part and one for each slash.
DateScan scan_date_mask(const uint8_t* m, size_t n) {
  DateScan s;
  auto part = [&](uint8_t p) {
    s.hi = std::max(s.hi, p);
    s.lo = std::min(s.lo, p);
  };
  size_t i = 0;
  while (i < n) {
    const uint8_t c = m[i];
    const uint8_t next = i + 1 < n ? m[i + 1] : 0;
    // The character after a backslash is literal, so the pair counts as one position.
    if (c == '\\') {
      s.count += 1;
      i += 2;
    } else if (c == '"') {
      // Quoted text is passed over and adds nothing to the count; an unclosed quote runs to the
      // end of the mask.
      ++i;
      while (i < n && m[i] != '"') ++i;
      ++i;
    } else if (c == '0' && next == '0' && i + 2 < n && m[i + 2] == '5') {
      // The three characters 005 are one part. Without this case the first zero would count as a
      // literal and the rest as a plain part 5, leaving `ordinal` false.
      part(5);
      s.ordinal = true;
      s.count += 3;
      i += 3;
    } else if (c == '0' && next >= '1' && next <= '8') {
      part(uint8_t(next - '0'));
      s.count += 2;
      i += 2;
    } else if (c >= '1' && c <= '8' && next == c) {
      part(uint8_t(c - '0'));
      s.count += 2;
      i += 2;
    } else {
      s.count += 1;
      ++i;
    }
  }
  return s;
}

// Storage 3 has a fixed shape and needs no mask: nine bytes, which the image builders fill as
// eight digit bytes and a scale. Storage 2 gets its length from the digit count, storage 1 from
// the range of values it must hold.
int parse_num(DdCtx* ctx, uint8_t* e, const uint8_t* d) {
  if (d[dm::storage] == 3) {
    e[el_::type] = kElemPackedV;
    put_le16(e + el_::length, 9);
    e[el_::hi] = 15;
    e[el_::lo] = 15;
    e[el_::sign] = '1';
    return 1;
  }
  const size_t mlen = used(e + el_::st_mask, el_::kTextLen);
  if (mlen == 0) {
    dd_err(ctx, 100420, DD_KIND_FIELD, name_of(e));
    return 0;
  }
  const NumScan m = scan_num_mask(e + el_::st_mask, mlen);
  const uint8_t* nv = d + dm::null_val;
  const size_t nlen = used(nv, el_::kNullLen);
  // The null value is measured along with the mask because the element has to hold it as well. A
  // mask of three integer digits with the null value -9999 makes a signed element of four.
  int null_ints = 0;
  bool null_neg = false, point = false;
  for (size_t i = 0; i < nlen; ++i) {
    if (nv[i] == '.') point = true;
    else if (nv[i] == '-') null_neg = true;
    else if (nv[i] >= '0' && nv[i] <= '9' && !point) ++null_ints;
  }
  // These work bytes keep the mask's own sign and integer digits apart from those widened by the
  // null value. vfy_dom_rng and vfy_no_rng read them, so they must be stored before either runs.
  e[wk::null_neg] = null_neg;
  e[wk::mask_sign] = m.sign;
  e[wk::null_int] = uint8_t(null_ints);
  e[wk::mask_int] = uint8_t(m.ints);
  const int ints = std::max(m.ints, null_ints);
  const bool is_signed = null_neg || m.sign;
  e[el_::sign] = is_signed ? '1' : '0';
  e[el_::hi] = uint8_t(ints);
  e[el_::lo] = uint8_t(m.decs);
  if (ints + m.decs > 15) {
    dd_err(ctx, 102150, DD_KIND_FIELD, name_of(e));
    return 0;
  }
  if (d[dm::storage] == 2) {
    e[el_::type] = kElemPacked;
    // Two digits go into a byte and the sign takes half a byte: five digits need 3 bytes, six need
    // 4.
    put_le16(e + el_::length, uint16_t((ints + m.decs + 2) / 2));
    return 1;
  }
  if (d[dm::storage] != 1) return 1;  // no type: left to the later steps
  e[el_::type] = kElemBinary;
  const int n = ints + m.decs;
  int64_t hi, lo;
  // Bounds are in scaled units: a mask of 999.00 has five digits and allows up to 99999. From ten
  // digits on, the limits of a 32-bit number apply instead, since four bytes is the longest binary
  // form.
  if (n < 10) {
    hi = int64_t(com->com_pow10[n]) - 1;
    lo = is_signed ? -hi : 0;
  } else {
    hi = is_signed ? 2147483647 : 4294967295;
    lo = is_signed ? -2147483648LL : 0;
  }
  if (nlen != 0) {
    int64_t v = 0;
    uint32_t st = 0;
    // The null value is scaled by the mask's decimals, so it compares directly with lo and hi.
    if (!etoi_wide(nv, el_::kNullLen, m.decs, null_neg, &v, &st) || !fits(v, 4, null_neg)) {
      dd_err(ctx, st != 0 ? st : 100680, DD_KIND_DOMAIN, d + dm::name);
      return 0;
    }
    hi = std::max(hi, v);
    lo = std::min(lo, v);
  }
  // The domain's range comes last and replaces the bounds found so far, which lets a narrow range
  // shorten the element.
  for (int r = 0; r < 2; ++r) {
    const uint8_t kind = d[dm::rng_kind + r];
    if (kind == kNoRange) continue;
    if (!vfy_dom_rng(ctx, d + (r == 0 ? dm::rng1 : dm::rng2), kind, e, &lo, &hi)) return 0;
  }
  // The shortest of 1, 2 and 4 bytes that holds both bounds. Without a null value, an unsigned
  // mask of three digits reaches 999 and takes 2 bytes; an upper bound of 200 brings it down to 1.
  uint16_t len;
  if (!is_signed) len = hi < 256 ? 1 : hi < 65536 ? 2 : 4;
  else len = hi < 128 && lo > -129 ? 1 : hi < 32768 && lo > -32769 ? 2 : 4;
  put_le16(e + el_::length, len);
  return 1;
}

int parse_date(uint8_t* e, const uint8_t* d) {
  const DateScan s = scan_date_mask(e + el_::st_mask, used(e + el_::st_mask, el_::kTextLen));
  e[el_::hi] = s.hi;
  e[el_::lo] = s.lo;
  switch (d[dm::storage]) {
    case 1:
      e[el_::type] = s.ordinal ? kElemDateBj : kElemDateBg;
      // Eight bytes are needed only when the parts lie on both sides of the line between 4 and 5;
      // parts that stay on one side fit in four.
      put_le16(e + el_::length, s.lo < 5 && s.hi > 4 ? 8 : 4);
      break;
    case 2:
      e[el_::type] = s.ordinal ? kElemDatePj : kElemDatePg;
      // Without an ordinal part, each part from lo to hi takes one byte, with one more added:
      // parts 5 to 7 give 4 bytes.
      put_le16(e + el_::length, uint16_t(s.ordinal ? 10 - s.lo : s.hi - s.lo + 2));
      break;
    case 3:
      e[el_::type] = s.ordinal ? kElemDateAj : kElemDateAg;
      // A date kept as text is as long as the mask's count.
      put_le16(e + el_::length, s.count);
      break;
    default:
      break;  // no type: left to the later steps
  }
  return 1;
}

// The number of the domain's last TOKEN record in key order, or -1 when it
// has none.
int64_t last_token(ARB* token, const uint8_t* dom_name) {
  // A missing TOKEN file reads the same as a domain without tokens. The scan starts at the byte 0
  // and the domain name, overwrites `last` at each match and stops at the first record of another
  // domain.
  if (token == nullptr) return -1;
  uint8_t prefix[1 + dm::kNameLen];
  prefix[0] = 0;
  std::memcpy(prefix + 1, dom_name, dm::kNameLen);
  int64_t last = -1;
  dd_each(token, 0, prefix, sizeof prefix, kDtokenSize, [&](const uint8_t* r) {
    if (std::memcmp(r, prefix, sizeof prefix) != 0) return false;
    last = get_le32(r + dtoken_off::number);
    return true;
  });
  return last;
}

int parse_alpha(DdCtx* ctx, uint8_t* e, const uint8_t* d) {
  e[el_::type] = kElemAlpha;
  uint16_t len = 0;
  const uint8_t* mask = e + el_::st_mask;
  const size_t mlen = used(mask, el_::kTextLen);
  const uint8_t sub = d[dm::subtype];
  // Subtype 0 takes its display attributes from the domain; the other known subtypes have fixed
  // ones, given through `set`.
  auto from_domain = [&] {
    e[el_::dspl] = d[dm::dspl];
    e[el_::align] = d[dm::align];
    e[el_::lower] = d[dm::lower];
    e[el_::pad] = d[dm::pad];
  };
  auto set = [&](uint8_t dspl, uint8_t align, uint8_t lower, uint8_t pad) {
    e[el_::dspl] = dspl;
    e[el_::align] = align;
    e[el_::lower] = lower;
    e[el_::pad] = pad;
  };
  // Plain text: a mask decides the length, and the domain's own length counts only without one. A
  // nonzero tok_len records that tokens exist, which bld_elem uses when it sets the sign.
  if (sub == 0 && d[dm::storage] == 1) {
    len = mlen != 0 ? uint16_t(mlen) : get_le16(d + dm::length);
    if (last_token(ctx->token, d + dm::name) >= 0) put_le16(e + el_::tok_len, len);
    from_domain();
  } else if (sub == 0 && (d[dm::storage] == 2 || d[dm::storage] == 3)) {
    // Coded text: the element stores the token's number in binary, while tok_len keeps the width
    // of the text. A star in the mask takes no room in that width.
    from_domain();
    uint16_t width = 0;
    for (size_t i = 0; i < mlen; ++i) width += mask[i] != '*';
    if (mlen == 0) width = get_le16(d + dm::length);
    put_le16(e + el_::tok_len, width);
    e[el_::type] = kElemBinary;
    e[el_::sign] = '1';
    e[el_::lo] = 0;
    if (ctx->token == nullptr) {
      dd_err(ctx, 100780, DD_KIND_DOMAIN, d + dm::name);
      return 0;
    }
    // The last token's number sets the size, and a domain without tokens is sized as for 0. The
    // number is signed, so one byte reaches 127: 200 takes 2 bytes and 3 digits. All ones stays
    // free for null_etoi and token_value, which use it for no token.
    const int64_t v = std::max<int64_t>(last_token(ctx->token, d + dm::name), 0);
    uint8_t digits;
    if (v < 128) len = 1, digits = v < 10 ? 1 : v < 100 ? 2 : 3;
    else if (v < 32768) len = 2, digits = v < 1000 ? 3 : v < 10000 ? 4 : 5;
    else len = 4, digits = v < 100000 ? 5 : v < 1000000 ? 6 : 10;
    e[el_::hi] = digits;
  } else if (sub == 0) {
    from_domain();
    dd_err(ctx, 100560, DD_KIND_DOMAIN, d + dm::name);
    return 0;
  } else if (sub == 1) {
    len = 4;
    set(0, 2, '0', '0');
  } else if (sub == 2) {
    len = 3;
    set(1, 1, '0', ' ');
  } else if (sub == 3) {
    len = get_le16(d + dm::length) != 0 ? get_le16(d + dm::length) : 256;
    set(1, 1, '1', ' ');
  } else {
    dd_err(ctx, 100360, DD_KIND_FIELD, name_of(e));
    return 0;
  }
  put_le16(e + el_::length, len);
  // Only plain text with neither a mask nor a domain length can arrive here with zero; the other
  // branches set at least one byte.
  if (len == 0) {
    dd_err(ctx, 102650, DD_KIND_FIELD, name_of(e));
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- domains

// Marks the fields that use the domain and their files as not compiled.
void mark_users(DdCtx* ctx, const uint8_t* d) {
  // The scan uses key 4 of the field file, led by the byte 1 and the domain name. Matches are
  // copied out first, so no record is rewritten while the scan is running.
  uint8_t prefix[1 + dm::kNameLen];
  prefix[0] = 1;
  std::memcpy(prefix + 1, d + dm::name, dm::kNameLen);
  std::vector<std::vector<uint8_t>> users;
  dd_each(ctx->fld, 4, prefix, sizeof prefix, kDfieldSize, [&](const uint8_t* r) {
    if (r[fl::kind] != 1 || std::memcmp(r + fl::domain, d + dm::name, dm::kNameLen) != 0) return false;
    // A field of the same domain name but another class is passed over without ending the scan.
    if (r[fl::cls] == d[dm::cls]) users.emplace_back(r, r + kDfieldSize);
    return true;
  });
  for (auto& f : users) {
    // The copy may be stale by now, so the record is read again and held before it is changed.
    if (!dd_read(ctx->fld, 0, f.data(), kDfieldSize, true)) continue;
    // A field whose work byte is '1' carries the mark itself; for the others the mark goes on the
    // file they belong to.
    if (f[fl::work] == '1') {
      set_ones(f.data() + fl::compiled);
      if (!dd_rewrite(ctx->fld, f.data(), kDfieldSize)) checkstat(ctx->fld->arb_stat, "Bad fld rewrite", KIVO_MODULE);
      continue;
    }
    dd_release(ctx->fld);
    uint8_t fi[kDfileSize];
    std::memset(fi, ' ', sizeof fi);
    std::memcpy(fi + dfile_off::name, f.data() + fl::file, 8);
    if (ctx->fi == nullptr || !dd_read(ctx->fi, 0, fi, kDfileSize, true)) continue;
    // Several fields may share one file, so a file already marked is released without another
    // write.
    if (all_ones(fi + dfile_off::compiled)) {
      dd_release(ctx->fi);
      continue;
    }
    set_ones(fi + dfile_off::compiled);
    if (!dd_rewrite(ctx->fi, fi, kDfileSize)) checkstat(ctx->fi->arb_stat, "bad file open", KIVO_MODULE);
  }
}

// The base application's APPL record: 1 found, 0 missing, -1 another
// failure (reported).
int read_base_appl(DdCtx* ctx, const uint8_t* base_ap) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DAP_FDB(&f, k, s);
  ARB* a = open_dsgn_fi(ctx, &f);
  if (a == nullptr) checkstat(f.fdb_stat, "Open APPL file ", KIVO_MODULE);
  uint8_t r[kAplLen];
  std::memset(r, ' ', sizeof r);
  std::memcpy(r + kAplAp, base_ap, 3);
  std::memcpy(r + kAplVer, ctx->ver, 2);
  if (dd_read(a, 0, r, kAplLen, false)) return 1;
  // Not found is an answer of its own, since the callers let some applications go without a
  // record.
  if (a->arb_stat == FI_NOF) return 0;
  dd_report(a->arb_stat, "Read Ap file ", __LINE__);
  return -1;
}

// The base domain of a reference into `base`: 1, or 0 after its message
// (the status of a read in *st).
int read_base(DdCtx* ctx, const uint8_t* d, uint8_t* base, uint32_t* st) {
  const char* bap = reinterpret_cast<const char*>(d + dm::base_ap);
  uint32_t open_st = 0;
  ARB* bdom = open_dsgn(ctx, INIT_DDOM_FDB, bap, ctx->ver, &open_st);
  if (bdom == nullptr) {
    *st = open_st;
    dd_err(ctx, open_st, DD_KIND_DOMAIN, d + dm::name);
    return 0;
  }
  std::memset(base, ' ', kDdomainSize);
  // Only the name is filled in for this read by key 1, whereas get_ddom sets class and name for
  // key 0.
  std::memcpy(base + dm::name, d + dm::base_name, dm::kNameLen);
  if (dd_read(bdom, 1, base, kDdomainSize, false)) return 1;
  *st = bdom->arb_stat;
  if (*st == FI_NOF) dd_err(ctx, 100740, DD_KIND_DOMAIN, d + dm::base_name);
  else if (*st == FI_OTHER_USR_HOLD) dd_err(ctx, FI_OTHER_USR_HOLD, DD_KIND_DOMAIN, d + dm::base_name);
  else checkstat(*st, "Read domain file", KIVO_MODULE);
  return 0;
}

// Source and target share one record layout, so a single offset serves both.
void copy(uint8_t* to, const uint8_t* from, size_t off, size_t n) { std::memcpy(to + off, from + off, n); }

// The attributes a reference takes from its base.
void copy_base(uint8_t* d, const uint8_t* b) {
  copy(d, b, dm::length, 2);
  copy(d, b, dm::storage, 1);
  copy(d, b, dm::label, 30);
  copy(d, b, dm::head1, 60);
  copy(d, b, dm::st_mask, 120);
  copy(d, b, dm::init_val, 60);
  copy(d, b, dm::null_val, 33);
  copy(d, b, 492, 1);
  copy(d, b, 494, 4);
  copy(d, b, dm::rng_kind, 62);
  // The base's type goes into eff_type and the domain's own type stays 0. That keeps it
  // recognisable as a reference, while parse_msk and the range checks work from eff_type.
  d[dm::eff_type] = b[dm::type];
  if (d[dm::cls] != '0') copy(d, b, 500, 1);
  copy(d, b, 501, 3);
  copy(d, b, 505, 6);
  copy(d, b, 512, 4);
  copy(d, b, 516, 4);
  copy(d, b, 520, 7);
  copy(d, b, 533, 30);
  copy(d, b, 576, 4);
  copy(d, b, 580, 1);
  copy(d, b, 582, 2);
}

// This application's TOKEN records of the domain become copies of the
// base domain's.
void copy_tokens(DdCtx* ctx, const uint8_t* d) {
  uint32_t st = 0;
  ARB* btok = open_dsgn(ctx, INIT_DTOKEN_FDB, reinterpret_cast<const char*>(d + dm::base_ap), ctx->ver, &st);
  if (btok == nullptr) {
    // A base application without a TOKEN file is no error; the domain's tokens then stay as they
    // are.
    if (st != FI_FILE_NOT_FOUND) dd_report(st, "Bad TOKEN open", __LINE__);
    return;
  }
  if (ctx->token == nullptr) return;
  // Collects the matching records before the caller deletes or writes, so the scan has ended when
  // the file changes.
  auto records = [](ARB* a, const uint8_t* name) {
    uint8_t prefix[1 + dm::kNameLen];
    prefix[0] = 0;
    std::memcpy(prefix + 1, name, dm::kNameLen);
    std::vector<std::vector<uint8_t>> out;
    if (!dd_each(a, 0, prefix, sizeof prefix, kDtokenSize, [&](const uint8_t* r) {
          if (std::memcmp(r, prefix, sizeof prefix) != 0) return false;
          out.emplace_back(r, r + kDtokenSize);
          return true;
        }))
      checkstat(a->arb_stat, "Bad token attach", KIVO_MODULE);
    return out;
  };
  // The old tokens go first, so that none which the base has dropped survives and no copy meets an
  // earlier record of the same name.
  for (auto& r : records(ctx->token, d + dm::name))
    if (!dd_delete(ctx->token, 0, r.data(), kDtokenSize)) checkstat(ctx->token->arb_stat, "Bad token attach", KIVO_MODULE);
  for (auto& r : records(btok, d + dm::base_name)) {
    std::memcpy(r.data() + dtoken_off::name, d + dm::name, dm::kNameLen);
    if (!dd_write(ctx->token, r.data(), kDtokenSize)) checkstat(ctx->token->arb_stat, "Bad token write", KIVO_MODULE);
  }
}

void rewrite_dom(DdCtx* ctx, uint8_t* d) {
  if (!dd_rewrite(ctx->dom, d, kDdomainSize)) checkstat(ctx->dom->arb_stat, "bad dom rewrite", KIVO_MODULE);
}

int fail_dom(DdCtx* ctx) {
  // For use as a return value: it gives up the hold on the domain record that cmpl_dom expects
  // from its caller.
  dd_release(ctx->dom);
  return 0;
}

// Any plain field that refers to the domain.
bool has_users(DdCtx* ctx, const uint8_t* d) {
  uint8_t prefix[1 + dm::kNameLen];
  prefix[0] = 1;
  std::memcpy(prefix + 1, d + dm::name, dm::kNameLen);
  bool any = false;
  dd_each(ctx->fld, 4, prefix, sizeof prefix, kDfieldSize, [&](const uint8_t* r) {
    // The first record at or after the prefix settles the question, so the callback stops at once.
    // The class is not compared here, unlike in mark_users.
    any = r[fl::kind] == 1 && std::memcmp(r + fl::domain, d + dm::name, dm::kNameLen) == 0;
    return false;
  });
  return any;
}

// The refresh of a domain defined by reference (all-domains mode).
void refresh_ref(DdCtx* ctx, uint8_t* d) {
  if (std::memcmp(d + dm::base_ap, ctx->ap, 3) == 0) dd_err(ctx, 100540, DD_KIND_DOMAIN, d + dm::base_ap);
  const int appl = read_base_appl(ctx, d + dm::base_ap);
  if (appl == 0 && !IS_ZUV_AP(reinterpret_cast<const char*>(d + dm::base_ap))) {
    dd_err(ctx, 100730, DD_KIND_DOMAIN, d + dm::name);
    dd_release(ctx->dom);
    return;
  }
  if (appl < 0) {
    dd_release(ctx->dom);
    return;
  }
  uint8_t base[kDdomainSize];
  uint32_t st = 0;
  if (!read_base(ctx, d, base, &st)) {
    dd_release(ctx->dom);
    return;
  }
  if (base[dm::type] == 0) dd_err(ctx, 100190, DD_KIND_DOMAIN, d + dm::base_name);
  uint8_t img[kDdomainSize];
  // Starts from the base and lays the domain's own fields back over it, so the image is what the
  // record should now hold.
  std::memcpy(img, base, kDdomainSize);
  copy(img, d, dm::cls, 1);
  copy(img, d, dm::name, dm::kNameLen);
  copy(img, d, dm::type, 1);
  copy(img, d, dm::kept, 16);
  copy(img, d, dm::base_ap, 25);
  copy(img, d, 500, 1);
  copy(img, d, 527, 6);
  copy(img, d, 563, 3);
  copy(img, d, 568, 8);
  copy(img, d, 581, 1);
  // A record that already agrees with its base is only released and keeps its stamp. A changed one
  // is stored as not compiled, which makes get_ddom compile it at its next use.
  if (std::memcmp(img, d, kDdomainSize) != 0) {
    set_ones(img + dm::compiled);
    rewrite_dom(ctx, img);
  } else {
    dd_release(ctx->dom);
  }
}

}  // namespace

// ---------------------------------------------------------------- entry points

int bin_etoi(const uint8_t* text, uint8_t* result, int decimals, size_t len, int size, bool is_signed,
             uint32_t* status) {
  // "12.5" with one decimal and size 2 is stored as 125, low byte first. When a check fails, the
  // result is left untouched and *status holds the message number.
  int64_t v = 0;
  if (!etoi_wide(text, len, decimals, is_signed, &v, status)) return 0;
  if (!fits(v, size, is_signed)) {
    *status = 100680;
    return 0;
  }
  if (size == 1) result[0] = uint8_t(v);
  else if (size == 2) put_le16(result, uint16_t(v));
  else put_le32(result, uint32_t(v));
  return 1;
}

int vfy_dom_rng(DdCtx* ctx, const uint8_t* value, uint8_t kind, const uint8_t* e, int64_t* lo, int64_t* hi) {
  // A blank bound leaves lo and hi as they were.
  if (blank(value, el_::kRngLen)) return 1;
  int64_t v = 0;
  uint32_t st = 0;
  const bool is_signed = e[wk::mask_sign] != 0;
  if (!etoi_wide(value, el_::kRngLen, e[el_::lo], is_signed, &v, &st) || !fits(v, 4, is_signed)) {
    dd_err(ctx, st != 0 ? st : 100680, DD_KIND_FIELD, name_of(e));
    return 0;
  }
  // The kinds are equal, at least, above, at most and below. The value is scaled, so a step of 1
  // is the smallest the decimals allow: above "10" with one decimal gives a lower bound of 101,
  // that is 10.1.
  switch (kind) {
    case 1: *lo = *hi = v; break;
    case 2: *lo = v; break;
    case 3: *lo = v + 1; break;
    case 4: *hi = v; break;
    case 5: *hi = v - 1; break;
    default: break;
  }
  return 1;
}

int vfy_no_rng(DdCtx* ctx, const uint8_t* value, const uint8_t* e) {
  size_t from = 0, to = used(value, el_::kRngLen);
  while (from < to && value[from] == ' ') ++from;
  if (from == to) return 1;
  bool bad = false;
  // Faults are gathered rather than returned at the first, so one pass reports everything wrong
  // with the value.
  auto msg = [&](uint32_t no) {
    dd_err(ctx, no, DD_KIND_FIELD, name_of(e));
    bad = true;
  };
  int ints = 0, decs = 0;
  bool point = false, neg = false, other = false;
  for (size_t i = from; i < to; ++i) {
    const uint8_t c = value[i];
    if (c >= '0' && c <= '9') (point ? decs : ints)++;
    else if (c == '.') point = true;
    else if (c == '-') neg = true;
    else other = true;
  }
  if (other) msg(100490);
  // Compared with the mask's own digits, not with el_::hi, which a longer null value may have
  // raised.
  if (ints > e[wk::mask_int]) msg(100520);
  if (decs > e[el_::lo]) msg(100510);
  if (neg && e[wk::mask_sign] == 0) msg(100530);
  // The binary value's own checks, where the text passed the others (their
  // faults would come again as conversion failures).
  if (!bad && e[el_::type] == kElemBinary) {
    const bool is_signed = e[wk::mask_sign] != 0;
    int64_t v = 0;
    uint32_t st = 0;
    if (!etoi_wide(value + from, to - from, e[el_::lo], is_signed, &v, &st)) {
      msg(st);
    } else {
      const uint16_t len = get_le16(e + el_::length);
      if ((len == 1 || len == 2 || len == 4) && !fits(v, len, is_signed)) msg(100680);
    }
  }
  return bad ? 0 : 1;
}

int vfy_fld_rng(DdCtx* ctx, const uint8_t* f, const uint8_t* d, const uint8_t* e) {
  // Runs after parse_msk, because the checks read the element's type, length and decimals.
  const uint8_t* values[2] = {f + fl::rng1, f + fl::rng2};
  switch (d[dm::eff_type]) {
    case 2:
      for (int r = 0; r < 2; ++r) {
        if (f[fl::rng_kind + r] == kNoRange) continue;
        uint8_t buf[16];
        std::memcpy(buf, values[r], 16);
        date_desc dd;
        UNIVERSAL_DATE(&dd, buf, 16);
        // All eight parts of two digits make up the 16 characters, so the bound must be a complete
        // date.
        dd.hi = 8;
        dd.lo = 1;
        bool digits = true;
        for (uint8_t c : buf) digits = digits && c >= '0' && c <= '9';
        if (!digits || !cv_ntos_date(&dd)) {
          dd_err(ctx, 100320, DD_KIND_FIELD, name_of(e));
          return 0;
        }
      }
      return 1;
    case 1: {
      // Both calls are made before the results are joined; a direct && would hide the second
      // value's messages when the first fails.
      const int a = vfy_no_rng(ctx, values[0], e);
      const int b = vfy_no_rng(ctx, values[1], e);
      return a && b;
    }
    case 4: {
      if (blank(values[0], el_::kRngLen) && blank(values[1], el_::kRngLen)) return 1;
      if (d[dm::no_rng] == '1' || d[dm::no_rng] == 1) {
        dd_err(ctx, 100620, DD_KIND_DOMAIN, d + dm::name);
        return 0;
      }
      // A text bound longer than the element could never match a stored value in full, so it is
      // refused.
      const uint16_t len = get_le16(e + el_::length);
      for (const uint8_t* v : values)
        if (used(v, el_::kRngLen) > len) {
          dd_err(ctx, 100070, DD_KIND_FIELD, f + fl::name);
          return 0;
        }
      return 1;
    }
    default:
      return 1;
  }
}

int parse_msk(DdCtx* ctx, uint8_t* e, const uint8_t* d) {
  // Chosen by eff_type, so a domain defined by reference is parsed as its base's type.
  switch (d[dm::eff_type]) {
    case 1: return parse_num(ctx, e, d);
    case 2: return parse_date(e, d);
    case 3:
      e[el_::type] = kElemLogic;
      put_le16(e + el_::length, 1);
      return 1;
    case 4: return parse_alpha(ctx, e, d);
    default:
      dd_err(ctx, 100100, DD_KIND_DOMAIN, d + dm::name);
      return 0;
  }
}

int bld_elem(DdCtx* ctx, const uint8_t* d, const uint8_t* f, uint8_t* e) {
  // The element begins as zeros with the leading part of the field record over them. What follows
  // settles each attribute, mostly by taking the field's value where it has one and the domain's
  // otherwise.
  std::memset(e, 0, kDdMelemSize);
  std::memcpy(e, f, fl::kFirst);
  if (get_le16(e + el_::occurs) == 0) put_le16(e + el_::occurs, 1);
  e[el_::sign] = '0';
  e[el_::pad] = ' ';
  std::memcpy(e + el_::st_mask, d + dm::st_mask, el_::kTextLen);
  // A failure is remembered but does not stop the build, so later checks can still report their
  // own messages.
  bool ok = parse_msk(ctx, e, d) != 0;
  if (d[dm::eff_type] == 4 && get_le16(e + el_::tok_len) != 0 && e[el_::type] != kElemBinary && d[dm::sign] != '0')
    e[el_::sign] = '1';
  put_le16(e + el_::offset, 0);
  e[92] = f[fl::elem_92] != ' ' ? f[fl::elem_92] : d[dm::elem_92];
  // Label: the field's, the domain's, else the field's name.
  if (!blank(f + fl::label, 30)) {
    std::memcpy(e + el_::label, f + fl::label, 30);
  } else if (!blank(d + dm::label, 30)) {
    std::memcpy(e + el_::label, d + dm::label, 30);
  } else {
    std::memset(e + el_::label, ' ', 30);
    std::memcpy(e + el_::label, f + fl::name, fl::kNameLen);
  }
  if (!blank(f + fl::head1, 60)) {
    std::memcpy(e + fl::head1, f + fl::head1, 60);
  } else if (!blank(d + dm::head1, 60)) {
    std::memcpy(e + fl::head1, d + dm::head1, 60);
  } else {
    // With no heading anywhere, the label becomes the second line and a hard blank follows its
    // last character: "CITY" gets it at index 4. The limit of 29 keeps the write inside the 30
    // bytes.
    std::memset(e + fl::head1, ' ', 30);
    std::memcpy(e + fl::head2, e + el_::label, 30);
    const size_t n = used(e + el_::label, 30);
    e[fl::head2 + std::min<size_t>(n, 29)] = com->com_hard_blank;
  }
  // The three parts of the reference are taken together, and only when the field gives none of
  // them, so field and domain are never mixed.
  if (blank(f + fl::ref_ap, 33)) {
    std::memcpy(e + fl::ref_ap, d + dm::ref_ap, 3);
    std::memcpy(e + fl::ref_file, d + dm::ref_file, 8);
    std::memcpy(e + fl::ref_fld, d + dm::ref_fld, 22);
  }
  // Unlike the reference, each of the three codes falls back to the domain on its own.
  for (size_t c = 0; c < 3; ++c)
    if (blank(f + fl::codes + 4 * c, 4)) std::memcpy(e + fl::codes + 4 * c, d + dm::codes + 4 * c, 4);
  std::memcpy(e + el_::init_val, blank(f + fl::init_val, 60) ? d + dm::init_val : f + fl::init_val, 60);
  std::memcpy(e + el_::null_val, d + dm::null_val, el_::kNullLen);
  std::memcpy(e + el_::ds_mask, d + dm::ds_mask, el_::kTextLen);
  e[el_::rng_kind] = d[dm::rng_kind];
  e[el_::rng_kind + 1] = d[dm::rng_kind + 1];
  std::memcpy(e + el_::rng_lo, d + dm::rng1, el_::kRngLen);
  std::memcpy(e + el_::rng_hi, d + dm::rng2, el_::kRngLen);
  e[el_::subtype] = d[dm::subtype];
  e[el_::wrap] = d[dm::wrap];
  e[590] = f[fl::elem_590];
  const bool coded = d[dm::eff_type] == 4 && d[dm::subtype] == 0 && (d[dm::storage] == 2 || d[dm::storage] == 3);
  e[el_::xlate] = coded ? d[dm::num_xlate] : f[fl::xlate];
  put_le16(e + el_::field_no, 0);
  // The call stands before `&& ok` so that the range is checked even when the mask has already
  // failed.
  if (f[fl::rng_kind] != kNoRange || f[fl::rng_kind + 1] != kNoRange) ok = vfy_fld_rng(ctx, f, d, e) && ok;
  e[el_::validate] = f[fl::validate];
  return ok ? 1 : 0;
}

int get_ddom(DdCtx* ctx, const uint8_t* f, uint8_t* d) {
  std::memset(d, ' ', kDdomainSize);
  d[dm::cls] = f[fl::cls];
  std::memcpy(d + dm::name, f + fl::domain, dm::kNameLen);
  // Read with a hold, because a domain marked as not compiled is passed straight to cmpl_dom,
  // which ends the hold by a rewrite or through fail_dom.
  if (dd_read(ctx->dom, 0, d, kDdomainSize, true)) {
    if (!all_ones(d + dm::compiled)) {
      dd_release(ctx->dom);
      return 1;
    }
    return cmpl_dom(ctx, d);
  }
  const uint32_t st = ctx->dom->arb_stat;
  if (st == FI_NOF) dd_err(ctx, 100230, DD_KIND_FIELD, f + fl::name);
  else if (st == FI_OTHER_USR_HOLD) dd_err(ctx, FI_OTHER_USR_HOLD, DD_KIND_DOMAIN, f + fl::domain);
  else checkstat(st, "Read domain file", KIVO_MODULE);
  return 0;
}

int cmpl_dom(DdCtx* ctx, uint8_t* d) {
  dd_progress(ctx, "\t\t\t", d + dm::name, dm::kNameLen, "domain");
  // The users are marked before the outcome is known, so they count as not compiled even if this
  // domain then fails.
  mark_users(ctx, d);
  // A domain with a type of its own needs no base: its type becomes the effective one and it gets
  // the current time as its stamp.
  if (d[dm::type] != 0) {
    d[dm::eff_type] = d[dm::type];
    os_kivo_time(d + dm::compiled);
    rewrite_dom(ctx, d);
    return 1;
  }
  if (std::memcmp(d + dm::base_ap, ctx->ap, 3) == 0) {
    dd_err(ctx, 100540, DD_KIND_DOMAIN, d + dm::base_ap);
    return fail_dom(ctx);
  }
  const int appl = read_base_appl(ctx, d + dm::base_ap);
  if (appl == 0 && !IS_ZUV_AP(reinterpret_cast<const char*>(d + dm::base_ap))) {
    // Without the base application, a domain never compiled has nothing to fall back on and fails,
    // while one with a stamp keeps its earlier attributes.
    if (all_ones(d + dm::compiled)) {
      dd_err(ctx, 100730, DD_KIND_DOMAIN, d + dm::name);
      return fail_dom(ctx);
    }
    rewrite_dom(ctx, d);
    return 1;
  }
  if (appl < 0) {
    rewrite_dom(ctx, d);
    return 1;
  }
  uint8_t base[kDdomainSize];
  uint32_t st = 0;
  if (!read_base(ctx, d, base, &st)) return fail_dom(ctx);
  if (base[dm::type] == 0) {
    dd_err(ctx, 100190, DD_KIND_DOMAIN, d + dm::base_name);
    return fail_dom(ctx);
  }
  copy_base(d, base);
  if (d[dm::eff_type] == 4) copy_tokens(ctx, d);
  // The stamp is the base's, not the current time. If the base is itself marked as not compiled,
  // that mark is copied and this domain will be compiled again at its next use.
  std::memcpy(d + dm::compiled, base + dm::compiled, 8);
  rewrite_dom(ctx, d);
  return 1;
}

int vfy_dom(DdCtx* ctx) {
  // The whole file is copied out first, since the loop below rewrites the records it visits.
  std::vector<std::vector<uint8_t>> all;
  if (!dd_each(ctx->dom, 0, nullptr, 0, kDdomainSize, [&](const uint8_t* r) {
        all.emplace_back(r, r + kDdomainSize);
        return true;
      }))
    checkstat(ctx->dom->arb_stat, "Read domain file", KIVO_MODULE);
  for (auto& d : all) {
    // Each record is read again under a hold; one that has gone in the meantime is passed over
    // without a message.
    if (!dd_read(ctx->dom, 0, d.data(), kDdomainSize, true)) {
      if (ctx->dom->arb_stat == FI_OTHER_USR_HOLD) dd_err(ctx, FI_OTHER_USR_HOLD, DD_KIND_DOMAIN, d.data() + dm::name);
      continue;
    }
    if (!all_ones(d.data() + dm::compiled)) {
      dd_release(ctx->dom);
    } else if (d[dm::type] != 0) {
      // A domain with users is left for get_ddom to compile when one of its fields needs it; one
      // without users is compiled here.
      if (has_users(ctx, d.data())) dd_release(ctx->dom);
      else cmpl_dom(ctx, d.data());
    } else {
      refresh_ref(ctx, d.data());
    }
  }
  return 1;
}
