// Logic conversion and free-form numbers.
//
// What holds:
// - A logic value is "1", "0" or blank; it is shown as the upper-case yes
//   or no letter of the session's language, and only those letters (either
//   case) are accepted as input.
// - A refused logic input writes "?" over the internal length only, never
//   past the field.
// - Free-form numbers go through work conversion blocks of the numeric
//   masks, so they read and show exactly as a numeric field does; they never
//   fail (a zero value, or a text of zeros).
#include "foundation/internal/cvlog.h"

#include <algorithm>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cv.h"
#include "foundation/internal/cvnum.h"
#include "foundation/internal/pd.h"

namespace {

constexpr size_t kFreeMax = 100;  // longest free-form text or number copy

bool is_yes(const uint8_t* cnv, uint8_t c) {
  return c == cnv[cnv_off::log_yes_up] || c == cnv[cnv_off::log_yes_lo];
}
bool is_no(const uint8_t* cnv, uint8_t c) { return c == cnv[cnv_off::log_no_up] || c == cnv[cnv_off::log_no_lo]; }

// Bytes a number of the subtype takes in a field of len bytes.
uint16_t number_len(uint8_t subtype, uint16_t len) {
  switch (subtype) {
    case kNumS8:
    case kNumU8: return 1;
    case kNumS16:
    case kNumU16: return 2;
    case kNumS32:
    case kNumU32: return 4;
    case kNumPackedV: return std::min<uint16_t>(len, kPdVarLen);
    default: return std::min<uint16_t>(len, 16);
  }
}

// A work conversion block over value and text, with the given mask.
struct Work {
  uint8_t cnv[kCnvSize] = {};
  uint32_t hv = 0, ht = 0;
  Work(uint8_t* value, uint16_t vlen, uint8_t* text, uint16_t tlen, uint8_t subtype, uint8_t dec) {
    using namespace cnv_off;
    hv = cv_addr_put(value);
    ht = cv_addr_put(text);
    put_le32(cnv + int_addr, hv);
    put_le32(cnv + ext_buf, ht);
    put_le16(cnv + int_len, vlen);
    put_le32(cnv + rows, 1);
    put_le32(cnv + width, tlen);
    put_le32(cnv + row_stride, tlen);
    put_le16(cnv + ext_len, tlen);
    cnv[type] = subtype == kNumPacked ? kElemPacked : subtype == kNumPackedV ? kElemPackedV : kElemBinary;
    cnv[num_subtype] = subtype;
    cnv[num_signed] = 1;
    cnv[num_dec] = dec;
    cnv[num_int_dig] = uint8_t(31 - std::min<uint8_t>(dec, 31));
    cnv[num_total] = 31;
  }
  ~Work() {
    cv_addr_release(hv);
    cv_addr_release(ht);
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  bool mask(const char* m) {
    size_t n = std::strlen(m);
    std::memset(cnv + cnv_off::num_mask, ' ', kCnvMaskLen);
    std::memcpy(cnv + cnv_off::num_mask, m, n);
    cnv[cnv_off::num_mask_len] = uint8_t(n);
    return cv_num_msk(cnv) == 1;
  }
};

// The zero of the subtype in n bytes.
void zero_number(uint8_t* buf, uint16_t n, uint8_t subtype) {
  std::memset(buf, 0, n);
  uint8_t pos = com->com_pd_one[7] & 0x0F;
  if (subtype == kNumPacked && n >= 1) buf[n - 1] = pos;
  if (subtype == kNumPackedV && n >= 2) buf[n - 2] = pos;
}

}  // namespace

int set_cnv_log(uint8_t* cnv) {
  using namespace cnv_off;
  std::memcpy(cnv + log_lang, com->com_lang, 3);
  // com_yes_no holds each letter lower case first ("yYnN").
  cnv[log_yes_up] = com->com_yes_no[1];
  cnv[log_yes_lo] = com->com_yes_no[0];
  cnv[log_no_up] = com->com_yes_no[3];
  cnv[log_no_lo] = com->com_yes_no[2];
  return 1;
}

int log_itoe(uint8_t* cnv) {
  using namespace cnv_off;
  uint8_t* ext = cv_ext(cnv);
  size_t n = get_le16(cnv + ext_len) % 256;
  const uint8_t* v = get_int_addr_dspl(cnv);
  if (v == nullptr) {
    if (ext) std::memset(ext, '?', n);
    return 0;
  }
  cv_set_status(cnv, kCvOk);
  if (ext == nullptr || n == 0) return 1;
  std::memset(ext, ' ', n);
  if (cnv[addr_mode] == kCnvNull) return 1;
  const uint8_t* nv = cv_addr_get(get_le32(cnv + null_addr));
  uint8_t c = v[0];
  if ((nv != nullptr && c == nv[0]) || c == ' ') return 1;
  if (c == '1' || is_yes(cnv, c)) {
    ext[0] = cnv[log_yes_up];
  } else if (c == '0' || is_no(cnv, c)) {
    ext[0] = cnv[log_no_up];
  } else {
    cv_set_status(cnv, kCvBadLogic);
    return 0;
  }
  return 1;
}

int log_etoi(uint8_t* cnv) {
  using namespace cnv_off;
  uint8_t* v = cv_int_addr(cnv);
  uint8_t* ext = cv_ext(cnv);
  size_t len = get_le16(cnv + int_len), n = get_le16(cnv + ext_len);
  if (v == nullptr || ext == nullptr) {
    cv_set_status(cnv, kCvNoAddr);
    return 0;
  }
  std::memset(v, ' ', len);
  uint8_t c = n ? ext[0] : ' ';
  if (is_yes(cnv, c)) {
    ext[0] = cnv[log_yes_up];
    if (len) v[0] = com->com_log_true;
  } else if (is_no(cnv, c)) {
    ext[0] = cnv[log_no_up];
    if (len) v[0] = com->com_log_false;
  } else if (!(c == ' ' && cnv[blank_ok])) {
    std::memset(v, '?', std::min(len, n));
    cv_set_status(cnv, kCvBadLogic);
    return 0;
  }
  return 1;
}

void dyn_aton(uint8_t* buf, uint16_t len, uint8_t subtype, uint8_t dec) {
  uint8_t text[kFreeMax];
  uint16_t tlen = uint16_t(std::min<size_t>(len, kFreeMax));
  std::memcpy(text, buf, tlen);
  uint16_t nlen = number_len(subtype, len);
  Work w(buf, nlen, text, tlen, subtype, dec);
  if (!w.mask("-999999999999999.999999999999999") || num_etoi(w.cnv) != 1) zero_number(buf, nlen, subtype);
}

void dyn_ntoa(uint8_t* buf, uint16_t len, uint16_t text_len, uint8_t subtype, uint8_t dec) {
  if (subtype == kNumPacked) len = std::min<uint16_t>(len, 16);
  if (subtype == kNumPackedV) len = std::min<uint16_t>(len, kPdVarLen);
  uint8_t value[kFreeMax];
  std::memcpy(value, buf, std::min<size_t>(len, kFreeMax));
  bool done = false;
  {
    Work w(value, len, buf, text_len, subtype, dec);
    done = w.mask("999999999999999.999999999999999") && num_itoe(w.cnv) == 1;
    if (!done) {
      w.cnv[cnv_off::num_dec] = 0;
      done = w.mask("-999999999999999") && num_itoe(w.cnv) == 1;
    }
    if (!done) done = w.mask("999999999999999") && num_itoe(w.cnv) == 1;
  }
  if (!done) {
    std::memset(buf, '0', text_len);
    return;
  }
  // Keep "-", digits and a decimal separator followed by digits.
  size_t i = 0;
  if (i < text_len && buf[i] == '-') ++i;
  while (i < text_len && buf[i] >= '0' && buf[i] <= '9') ++i;
  if (i + 1 < text_len && buf[i] == cv_dec_sep() && buf[i + 1] >= '0' && buf[i + 1] <= '9') {
    ++i;
    while (i < text_len && buf[i] >= '0' && buf[i] <= '9') ++i;
  }
  std::memset(buf + i, ' ', text_len - i);
}
