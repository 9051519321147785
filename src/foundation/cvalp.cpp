// Alphanumeric conversion and the token lists of coded elements.
//
// What holds:
// - The text of a conversion is gathered into cv_buf (bld_buf) and laid
//   out from there; a masked or aligned multi-row text goes through
//   cv_alt_buf. Both only grow.
// - Mask literals stand at their places in the internal value as well as
//   in the display; they are dropped when the text is gathered and put
//   back from the mask.
// - Nothing is ever written past the internal length or past a row of the
//   display: a mask longer than the field writes only what fits.
// - Token lists are read once per session through one source function
//   (cv_set_token_source) and kept in two caches: groups by
//   (application, version, kind, name) and by id, tokens by (group, value)
//   and by (group, text). A list keeps its group id for the session.
#include "foundation/internal/cvalp.h"


#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <tuple>

#include "foundation/internal/appid.h"
#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cv.h"

namespace {

// Results of bld_buf.
constexpr int kText = 0;
constexpr int kBlank = 2;
constexpr int kUnknown = 3;

bool is_placeholder(uint8_t c) {
  return c == ' ' || c == '#' || c == '@' || c == '&' || c == '*' || c == '!';
}

size_t trimmed(const uint8_t* s, size_t n) {
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

// Length of a mask without trailing blanks; 0 for no mask (all blanks or
// all zero bytes).
size_t mask_len(const uint8_t* m) {
  size_t n = kCnvMaskLen;
  // Eight bytes at a time while each is a blank or a zero byte (the two
  // differ only in the bit 0x20).
  for (uint64_t w; n >= 8; n -= 8) {
    std::memcpy(&w, m + n - 8, 8);
    if ((w & 0xDFDFDFDFDFDFDFDFull) != 0) break;
  }
  while (n > 0 && (m[n - 1] == ' ' || m[n - 1] == 0)) --n;
  if (std::all_of(m, m + n, [](uint8_t c) { return c == 0; })) return 0;
  return n;
}

struct Rows {
  uint8_t* ext;
  int32_t rows;
  uint32_t width, stride;
  uint8_t* row(int32_t r) const { return ext + size_t(r) * stride; }
};

Rows rows_of(const uint8_t* cnv) {
  Rows r{cv_ext(cnv), get_le32s(cnv + cnv_off::rows), get_le32(cnv + cnv_off::width),
         get_le32(cnv + cnv_off::row_stride)};
  if (r.stride == 0) r.stride = r.width;
  if (r.rows < 0) r.rows = 0;
  return r;
}

bool coded(const uint8_t* cnv) {
  return get_le32(cnv + cnv_off::alp_tok_grp) != 0 && !cnv[cnv_off::alp_tok_text];
}

// The active mask of the field (null when none).
const uint8_t* field_mask(const uint8_t* cnv, size_t* m) {
  const uint8_t* mask = cnv + cnv_off::alp_mask;
  *m = cnv[cnv_off::alp_mask_off] ? 0 : mask_len(mask);
  return *m ? mask : nullptr;
}

int32_t read_code(const uint8_t* v, size_t len) {
  if (len == 1) return int8_t(v[0]);
  if (len == 2) return get_le16s(v);
  return get_le32s(v);
}

void write_code(uint8_t* v, size_t len, int32_t code) {
  if (len == 1) v[0] = uint8_t(code);
  else if (len == 2) put_le16(v, uint16_t(code));
  else if (len >= 4) put_le32(v, uint32_t(code));
}

// Gathers the text to convert into cv_buf; *out_len is its length.
int bld_buf(uint8_t* cnv, int direction, size_t* out_len) {
  using namespace cnv_off;
  uint8_t bits = cnv[alp_align], fill = cnv[alp_fill];
  bool wrap = bits & kAlignWrap, as_is = (bits & ~kAlignWrap) == kAlignAsIs;
  size_t m = 0;
  const uint8_t* mask = field_mask(cnv, &m);
  // The segments to gather: one for the internal value, the rows for the
  // display.
  using Seg = std::pair<const uint8_t*, size_t>;
  Seg value{};                   // the internal value's one segment
  std::vector<Seg> display;      // the display's rows
  std::span<const Seg> segs;
  static uint8_t token_text[kTokTextLen];
  if (direction == 2) {
    if (cnv[addr_mode] == kCnvNull) return kBlank;
    if (cnv[addr_mode] == kCnvUnknown) return kUnknown;
    const uint8_t* v = get_int_addr_dspl(cnv);
    cv_set_status(cnv, kCvOk);
    if (v == nullptr) return kUnknown;
    size_t len = get_le16(cnv + int_len);
    if (coded(cnv)) {
      uint16_t grp = uint16_t(get_le32(cnv + alp_tok_grp));
      const uint8_t* rec = cnv[tok_by_text] ? cv_get_token(grp, v, int32_t(std::min<size_t>(len, kTokTextLen)), 1)
                                            : cv_get_token(grp, nullptr, read_code(v, len), 1);
      if (rec == nullptr) return kUnknown;
      if (get_le32s(rec + tok_off::value) == -1) return kBlank;
      std::memcpy(token_text, rec + tok_off::text, kTokTextLen);
      value = {token_text, kTokTextLen};
      mask = nullptr;
      m = 0;
    } else {
      value = {v, len};
    }
    segs = std::span<const Seg>(&value, 1);
  } else {
    Rows r = rows_of(cnv);
    if (r.ext == nullptr) return kBlank;
    for (int32_t i = 0; i < r.rows; ++i) display.emplace_back(r.row(i), r.width);
    segs = display;
  }
  size_t total = 0;
  for (auto& s : segs) total += s.second;
  Rows r = rows_of(cnv);
  size_t cap = std::max<size_t>(total, size_t(r.rows) * r.width) + segs.size() + 1;
  uint8_t* out = cv_buf_reserve(cv_buf, cap);
  std::memset(out, ' ', cap);
  size_t n = 0;
  bool fill_removed = false;
  bool strips_lead = bits & (kAlignAsIs | kAlignRight | kAlignCentre);
  bool strips_trail = bits & (kAlignAsIs | kAlignLeft | kAlignCentre);
  if (!wrap && !mask && as_is) {
    for (auto& s : segs) {
      std::memcpy(out + n, s.first, s.second);
      n += s.second;
    }
    if (fill != ' ' && strips_lead)
      for (size_t i = 0; i < n && (out[i] == fill || out[i] == ' '); ++i)
        if (out[i] == fill) out[i] = ' ', fill_removed = true;
  } else if (!mask) {
    bool lead = true;
    for (size_t k = 0; k < segs.size(); ++k) {
      const uint8_t* s = segs[k].first;
      size_t len = segs[k].second;
      if (wrap && k > 0 && n > 0 && out[n - 1] != ' ' && out[n - 1] != com->com_end_parag) out[n++] = ' ';
      for (size_t i = 0; i < len; ++i) {
        uint8_t c = s[i];
        if (lead && (c == ' ' || (fill != ' ' && c == fill))) {
          fill_removed |= c == fill && fill != ' ';
          continue;
        }
        lead = false;
        if (wrap && c == ' ' && n > 0 && (out[n - 1] == ' ' || out[n - 1] == com->com_end_parag)) continue;
        if (wrap && c == com->com_end_parag && n > 0 && out[n - 1] == ' ') --n;
        out[n++] = c;
      }
    }
    std::memset(out + n, ' ', cap - n);
  } else {
    bool lead = true;
    size_t pos = 0;
    for (auto& s : segs) {
      for (size_t i = 0; i < s.second; ++i, ++pos) {
        uint8_t c = s.first[i];
        if (pos < m && !is_placeholder(mask[pos])) continue;  // a literal of the mask
        if (lead && fill != ' ' && c == fill) {
          fill_removed = true;
          if (as_is) out[n++] = ' ';
          continue;
        }
        if (lead && c == ' ' && !as_is) continue;
        if (c != ' ') lead = false;
        out[n++] = c;
      }
    }
  }
  if (n < total) n = total;  // the text keeps its length, blank padded
  if (fill != ' ' && strips_trail) {
    size_t i = n;
    while (i > 0 && (out[i - 1] == ' ' || out[i - 1] == fill)) {
      if (out[i - 1] == fill) out[i - 1] = ' ', fill_removed = true;
      --i;
    }
  }
  *out_len = n;
  if (trimmed(out, n) == 0) {
    if (!fill_removed) return kBlank;
    out[0] = fill;
  }
  return kText;
}

// Blanks (or "?" for an unknown value, with the mask literals over them)
// every row of the display.
void clear_ext(uint8_t* cnv, int result) {
  Rows r = rows_of(cnv);
  if (r.ext == nullptr) return;
  cv_fill_ext(cnv, result == kUnknown ? '?' : ' ');
  size_t m = 0;
  const uint8_t* mask = field_mask(cnv, &m);
  if (result != kUnknown || !mask || r.width == 0) return;
  for (size_t i = 0; i < m && i / r.width < size_t(r.rows); ++i)
    if (!is_placeholder(mask[i])) r.row(int32_t(i / r.width))[i % r.width] = mask[i];
}

// Lays a text over the rows, a row's width at a time.
void cut_rows(const Rows& r, const uint8_t* text, size_t n) {
  for (int32_t i = 0; i < r.rows && size_t(i) * r.width < n; ++i)
    std::memcpy(r.row(i), text + size_t(i) * r.width, std::min<size_t>(r.width, n - size_t(i) * r.width));
}

void wrap_itoe(uint8_t* cnv, size_t len) {
  Rows r = rows_of(cnv);
  uint8_t* text = cv_buf.data();
  uint8_t bits = cnv[cnv_off::alp_align] & ~kAlignWrap, fill = cnv[cnv_off::alp_fill];
  bool text_mode = cnv[cnv_off::alp_text_mode];
  uint8_t eop = com->com_end_parag;
  uint8_t row_bits = bits == kAlignJustify ? kAlignLeft : bits;
  size_t end = trimmed(text, len), p = 0;
  for (int32_t row = 0; row < r.rows && p < end && r.width > 0; ++row) {
    uint8_t* dst = r.row(row);
    size_t w = r.width;
    size_t lim = std::min(end, p + w);
    size_t e = p;
    while (e < lim && text[e] != eop) ++e;
    if (e < lim) {  // end of paragraph within the row
      if (text_mode) text[e] = ' ';
      if ((bits & kAlignRight) && e + 1 - p == w) {
        align_txt(dst, w, text + p, e - p, row_bits, fill);
        p = e;
        if (text_mode) text[e] = eop;  // it begins the next row
      } else {
        align_txt(dst, w, text + p, e + 1 - p, row_bits, fill);
        p = e + 1;
      }
    } else if (end - p <= w) {  // the rest fits: the last row of the text
      align_txt(dst, w, text + p, end - p, row_bits, fill);
      p = end;
    } else {
      size_t b = std::min(end, p + w);  // a blank just after the row also breaks it
      while (b > p && text[b] != ' ') --b;
      if (b > p || text[p] == ' ') {
        align_txt(dst, bits == kAlignJustify ? w - 1 : w, text + p, b - p, bits, fill);
        p = b + 1;
      } else {  // a word longer than the row: cut it
        std::memcpy(dst, text + p, w);
        p += w;
      }
    }
    while (p < end && text[p] == ' ') ++p;
  }
  if (text_mode)
    for (int32_t row = 0; row < r.rows; ++row)
      std::replace(r.row(row), r.row(row) + r.width, com->com_hard_blank, uint8_t(' '));
}

}  // namespace

void align_txt(uint8_t* dst, size_t dlen, const uint8_t* src, size_t slen, uint8_t bits, uint8_t fill) {
  if (bits & kAlignAsIs) {
    std::memcpy(dst, src, std::min(slen, dlen));
  } else {
    size_t n = std::min(trimmed(src, slen), dlen);
    size_t start = (bits & kAlignCentre) ? ((dlen - n) + 1) / 2 : (bits & kAlignRight) ? dlen - n : 0;
    size_t blanks = size_t(std::count(src, src + n, ' '));
    if ((bits & kAlignJustify) && blanks > 0 && dlen > n) {
      size_t s = dlen - n, each = s / blanks, extra = s % blanks, o = 0, k = 0;
      for (size_t i = 0; i < n; ++i) {
        if (src[i] == ' ') {
          o += 1 + each + (k++ < extra ? 1 : 0);
        } else {
          dst[o++] = src[i];
        }
      }
    } else {
      std::memcpy(dst + start, src, n);
    }
  }
  if (fill == ' ') return;
  if (bits & (kAlignAsIs | kAlignRight | kAlignCentre))
    for (size_t i = 0; i < dlen && dst[i] == ' '; ++i) dst[i] = fill;
  if (bits & (kAlignAsIs | kAlignLeft | kAlignCentre))
    for (size_t i = dlen; i > 0 && dst[i - 1] == ' '; --i) dst[i - 1] = fill;
}

size_t apply_msk(uint8_t* dst, const uint8_t* src, size_t slen, const uint8_t* mask, uint8_t bits, uint8_t fill) {
  size_t m = mask_len(mask);
  if (m == 0) return 0;
  if (!(bits & kAlignRight)) {
    size_t n = trimmed(src, slen), j = 0;
    bool lead = !(bits & kAlignLeft);
    for (size_t i = 0; i < m; ++i) {
      if (!is_placeholder(mask[i])) {
        dst[i] = mask[i];
      } else if (j < n) {
        uint8_t c = src[j++];
        if (lead && c == ' ') {
          dst[i] = fill;
        } else {
          lead = false;
          dst[i] = c;
        }
      } else {
        dst[i] = fill;
      }
    }
  } else {
    size_t a = 0, b = trimmed(src, slen);
    while (a < b && src[a] == ' ') ++a;
    for (size_t i = m; i > 0; --i) {
      if (!is_placeholder(mask[i - 1])) dst[i - 1] = mask[i - 1];
      else dst[i - 1] = b > a ? src[--b] : fill;
    }
  }
  return m;
}

namespace {

// The plain field (one row, no mask, no token list, blanks for fill, not
// wrapped, as is, left, right or centred), shown without gathering its
// text: the value, for all but "as is" without its leading and trailing
// blanks, as much as fits, at its place in a row of blanks. That is what
// the general layout gives such a field. False, with nothing changed,
// for any other field.
bool plain_itoe(uint8_t* cnv) {
  using namespace cnv_off;
  const uint8_t bits = cnv[alp_align];
  if (bits != kAlignAsIs && bits != kAlignLeft && bits != kAlignRight && bits != kAlignCentre) return false;
  if (cnv[alp_fill] != ' ' || coded(cnv) || cnv[addr_mode] == kCnvNull || cnv[addr_mode] == kCnvUnknown) return false;
  size_t m = 0;
  if (field_mask(cnv, &m) != nullptr) return false;
  const Rows r = rows_of(cnv);
  if (r.rows != 1 || r.ext == nullptr || r.width == 0) return false;
  const uint32_t status = cv_status(cnv);
  const uint8_t* v = get_int_addr_dspl(cnv);
  cv_set_status(cnv, status);
  if (v == nullptr) return false;
  size_t a = 0, b = get_le16(cnv + int_len);
  if (bits != kAlignAsIs) {
    while (a < b && v[a] == ' ') ++a;
    while (b > a && v[b - 1] == ' ') --b;
  }
  const size_t n = std::min<size_t>(b - a, r.width);
  const size_t start = bits == kAlignRight ? r.width - n : bits == kAlignCentre ? (r.width - n + 1) / 2 : 0;
  std::memset(r.ext, ' ', r.width);
  std::memcpy(r.ext + start, v + a, n);
  return true;
}

}  // namespace

int alp_itoe(uint8_t* cnv) {
  cv_set_status(cnv, kCvOk);
  if (plain_itoe(cnv)) return 1;
  return alp_itoe_general(cnv);
}

int alp_itoe_general(uint8_t* cnv) {
  using namespace cnv_off;
  cv_set_status(cnv, kCvOk);
  Rows r = rows_of(cnv);
  size_t len = 0;
  int res = bld_buf(cnv, 2, &len);
  cv_set_status(cnv, kCvOk);
  clear_ext(cnv, res);
  if (res != kText || r.ext == nullptr || r.width == 0) return 1;
  // Field translation of the text ("BTOD") waits for the record
  // translation layer; the text is shown untranslated.
  uint8_t bits = cnv[alp_align], fill = cnv[alp_fill];
  size_t m = 0;
  const uint8_t* mask = coded(cnv) ? nullptr : field_mask(cnv, &m);
  if (bits & kAlignWrap) {
    wrap_itoe(cnv, len);
  } else if (mask) {
    uint8_t* alt = cv_buf_reserve(cv_alt_buf, std::max<size_t>(m, kCnvMaskLen));
    apply_msk(alt, cv_buf.data(), len, mask, bits, fill);
    cut_rows(r, alt, m);
  } else if (r.rows > 1) {
    size_t area = size_t(r.rows) * r.width;
    uint8_t* alt = cv_buf_reserve(cv_alt_buf, area);
    std::memset(alt, ' ', area);
    if (bits & (kAlignAsIs | kAlignLeft)) std::memcpy(alt, cv_buf.data(), std::min(area, len));
    else align_txt(alt, area, cv_buf.data(), len, bits, fill);
    cut_rows(r, alt, area);
  } else {
    align_txt(r.ext, r.width, cv_buf.data(), len, bits, fill);
  }
  return 1;
}

int alp_etoi(uint8_t* cnv) {
  using namespace cnv_off;
  uint8_t* v = cv_int_addr(cnv);
  if (v == nullptr || cv_ext(cnv) == nullptr) {
    cv_set_status(cnv, kCvNoAddr);
    return 0;
  }
  size_t ilen = get_le16(cnv + int_len);
  bool is_coded = coded(cnv), by_text = cnv[tok_by_text] != 0;
  std::memset(v, is_coded && !by_text ? 0xFF : ' ', ilen);
  size_t len = 0;
  if (bld_buf(cnv, 1, &len) == kBlank) return 1;
  const uint8_t* text = cv_buf.data();
  uint16_t grp = uint16_t(get_le32(cnv + alp_tok_grp));
  if (is_coded) {
    const uint8_t* rec = cv_get_token(grp, text, int32_t(std::min(len, kTokTextLen)), 0);
    if (rec == nullptr) {
      cv_set_status(cnv, kCvNotToken);
      return 0;
    }
    if (by_text) std::memcpy(v, rec + tok_off::text, std::min(ilen, kTokTextLen));
    else write_code(v, ilen, get_le32s(rec + tok_off::value));
    return 1;
  }
  uint8_t bits = cnv[alp_align], fill = cnv[alp_fill];
  size_t m = mask_len(cnv + alp_mask);
  if (m && !cnv[alp_mask_off]) {
    uint8_t* alt = cv_buf_reserve(cv_alt_buf, kCnvMaskLen);
    apply_msk(alt, cv_buf.data(), len, cnv + alp_mask, bits, fill);
    std::memcpy(v, alt, std::min(m, ilen));
  } else if (bits & kAlignWrap) {
    align_txt(v, ilen, text, len, kAlignAsIs, ' ');
  } else {
    align_txt(v, ilen, text, len, bits, fill);
  }
  if (cnv[alp_tok_text] && cnv[alp_tok_valid] && grp != 0 &&
      cv_get_token(grp, v, int32_t(std::min(ilen, kTokTextLen)), 1) == nullptr) {
    cv_set_status(cnv, kCvNotToken);
    return 0;
  }
  return 1;
}

// --- token lists --------------------------------------------------------

namespace {

using Text30 = std::array<uint8_t, kTokTextLen>;
using GroupKey = std::tuple<std::string, std::string, uint8_t, std::string>;

struct TokenCaches {
  std::map<GroupKey, uint16_t> groups;                         // key 0 of the group cache
  std::map<uint16_t, std::array<uint8_t, kTokGroupLen>> by_id;  // key 1
  std::map<std::pair<uint16_t, uint32_t>, Text30> by_value;     // key 0 of the token cache
  std::map<std::pair<uint16_t, Text30>, uint32_t> by_text;      // key 1
  uint16_t next_id = 2;  // 1 is what a conversion block holds for a list still to be loaded
  std::string dict_ap, dict_ver;  // the dictionary application whose files are open
  uint8_t record[kTokRecLen] = {};
  int loads = 0;
};

TokenCaches g_tok;

int no_tokens(const uint8_t*, const uint8_t*, uint8_t, const uint8_t*, std::vector<CvTokenItem>*, uint8_t*) {
  return 1;
}
CvTokenSource g_source = no_tokens;

Text30 text30(const uint8_t* t, size_t n) {
  Text30 out;
  out.fill(' ');
  if (t != nullptr) std::memcpy(out.data(), t, std::min(n, kTokTextLen));
  return out;
}

const uint8_t* fill_record(uint16_t grp, int32_t value, const Text30& text) {
  std::memset(g_tok.record, 0, kTokRecLen);
  put_le16(g_tok.record + tok_off::group, grp);
  put_le32(g_tok.record + tok_off::value, uint32_t(value));
  std::memcpy(g_tok.record + tok_off::text, text.data(), kTokTextLen);
  return g_tok.record;
}

}  // namespace

// Two characters carry the day modulo 31^2, six carry the rest of the day
// (in whole days of hundredths) plus the hundredths, base 31 over an
// alphabet without vowels; the last character is reduced like the others,
// so a damaged stamp never reads past the alphabet.
void cv_stamp_name(const uint8_t* stamp, uint8_t* name) {
  static const char kAlpha[] = "BCDFGHJKLMNPQRSTVWXYZ0123456789";
  uint64_t d = get_le32(stamp) % 36500;
  name[0] = uint8_t(kAlpha[d % 31]);
  name[1] = uint8_t(kAlpha[(d / 31) % 31]);
  uint64_t v = (d / 961) * 8640000 + get_le32(stamp + 4);
  for (int i = 2; i < 8; ++i, v /= 31) name[i] = uint8_t(kAlpha[v % 31]);
}

CvTokenSource cv_set_token_source(CvTokenSource source) {
  CvTokenSource old = g_source;
  g_source = source ? source : no_tokens;
  return old;
}

namespace {

// The application and version a list is cached under.
std::pair<std::string, std::string> list_owner(const char* ap3, const char* ver2) {
  std::string ap(ap3, 3), ver(ver2, 2);
  if (ap[0] == '-') ap = "0LA";
  if (IS_ZUV_AP(ap.c_str())) ver = "00";
  return {ap, ver};
}

}  // namespace

uint16_t cv_load_token(const char* ap3, const char* ver2, uint8_t kind, const uint8_t* name22) {
  auto [ap, ver] = list_owner(ap3, ver2);
  GroupKey key{ap, ver, kind, std::string(reinterpret_cast<const char*>(name22), 22)};
  auto found = g_tok.groups.find(key);
  if (found != g_tok.groups.end()) return found->second;
  g_tok.dict_ap = ap;
  g_tok.dict_ver = ver;
  uint16_t id = g_tok.next_id++;
  std::vector<CvTokenItem> items;
  uint8_t stamps[16] = {};
  ++g_tok.loads;
  g_source(reinterpret_cast<const uint8_t*>(ap.data()), reinterpret_cast<const uint8_t*>(ver.data()), kind, name22,
           &items, stamps);
  for (const CvTokenItem& t : items) {
    Text30 text = text30(t.text, kTokTextLen);
    g_tok.by_value[{id, t.value}] = text;
    g_tok.by_text.emplace(std::make_pair(id, text), t.value);
  }
  std::array<uint8_t, kTokGroupLen> g{};
  std::memcpy(g.data() + tokgrp_off::ap, ap.data(), 3);
  std::memcpy(g.data() + tokgrp_off::ver, ver.data(), 2);
  g[tokgrp_off::kind] = kind;
  std::memcpy(g.data() + tokgrp_off::name, name22, 22);
  put_le16(g.data() + tokgrp_off::group, id);
  std::memcpy(g.data() + tokgrp_off::el_stamp, stamps, 16);
  g_tok.by_id[id] = g;
  g_tok.groups[key] = id;
  return id;
}

bool cv_group_pending(const uint8_t* cnv) {
  using namespace cnv_off;
  return (is_elem_alp(cnv[type]) || cnv[type] == kElemCompress) && get_le32(cnv + alp_tok_grp) == 1;
}

void cv_load_group(uint8_t* cnv, const char* ver2) {
  using namespace cnv_off;
  if (!cv_group_pending(cnv)) return;
  put_le32(cnv + alp_tok_grp, cv_load_token(reinterpret_cast<const char*>(cnv + alp_tok_ap), ver2,
                                            cnv[alp_tok_kind], cnv + alp_tok_name));
}

const uint8_t* cv_get_token(uint16_t group, const uint8_t* text, int32_t len_or_value, int exact) {
  if (text != nullptr) {
    size_t n = size_t(std::max<int32_t>(len_or_value, 0));
    Text30 t = text30(text, n);
    size_t given = trimmed(t.data(), kTokTextLen);
    if (given == 0) return fill_record(group, -1, text30(nullptr, 0));
    if (exact) {
      auto it = g_tok.by_text.find({group, t});
      return it == g_tok.by_text.end() ? nullptr : fill_record(group, int32_t(it->second), t);
    }
    auto it = g_tok.by_text.lower_bound({group, t});
    if (it == g_tok.by_text.end() || it->first.first != group ||
        std::memcmp(it->first.second.data(), t.data(), given) != 0)
      return nullptr;
    return fill_record(group, int32_t(it->second), it->first.second);
  }
  if (len_or_value == -1) return fill_record(group, -1, text30(nullptr, 0));
  auto it = g_tok.by_value.find({group, uint32_t(len_or_value)});
  return it == g_tok.by_value.end() ? nullptr : fill_record(group, len_or_value, it->second);
}

int cv_get_token_list(uint16_t group, uint32_t start_value, int maximum, uint8_t* array, const uint8_t*) {
  int count = 0;
  for (auto it = g_tok.by_value.lower_bound({group, start_value});
       it != g_tok.by_value.end() && it->first.first == group && (maximum == 0 || count < maximum); ++it, ++count) {
    if (array == nullptr) continue;
    uint8_t* rec = array + size_t(count) * kTokRecLen;
    std::memset(rec, 0, kTokRecLen);
    put_le16(rec + tok_off::group, group);
    put_le32(rec + tok_off::value, it->first.second);
    std::memcpy(rec + tok_off::text, it->second.data(), kTokTextLen);
  }
  return count;
}

int cv_get_token_info(uint16_t group, uint8_t* elem_name8, uint8_t* dom_name8, uint8_t* ap3, uint8_t* ver2) {
  const uint8_t* g = get_token_group_by_id(group);
  if (g == nullptr) return 0;
  cv_stamp_name(g + tokgrp_off::el_stamp, elem_name8);
  cv_stamp_name(g + tokgrp_off::dm_stamp, dom_name8);
  std::memcpy(ap3, g + tokgrp_off::ap, 3);
  std::memcpy(ver2, g + tokgrp_off::ver, 2);
  return 1;
}

const uint8_t* get_token_group_by_id(uint16_t group) {
  auto it = g_tok.by_id.find(group);
  return it == g_tok.by_id.end() ? nullptr : it->second.data();
}

void cv_close_token() {
  g_tok.dict_ap.clear();
  g_tok.dict_ver.clear();
}

void cv_token_forget(const char* ap3, const char* ver2) {
  auto [ap, ver] = list_owner(ap3, ver2);
  std::erase_if(g_tok.groups, [&](const auto& g) { return std::get<0>(g.first) == ap && std::get<1>(g.first) == ver; });
}

void cv_token_reset() {
  CvTokenSource keep = g_source;
  g_tok = TokenCaches{};
  g_source = keep;
}

int cv_token_loads() { return g_tok.loads; }
