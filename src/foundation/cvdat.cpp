// Date conversions and date masks.
//
// MINIMAL FORM until the date layer is built: the masks are stored as given
// (their lengths without trailing blanks, the display length as the width);
// dates are not converted yet (status 200070).
#include "foundation/cvdat.h"

#include <cstring>

#include "foundation/coding.h"
#include "foundation/cv.h"

namespace {

uint8_t trimmed(const uint8_t* s, size_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == 0)) --n;
  return uint8_t(n);
}

}  // namespace

int set_cnv_dat(uint8_t* cnv, const cv_elem* e) {
  using namespace cnv_off;
  std::memcpy(cnv + dat_st_mask, e->st_mask, kCnvMaskLen);
  std::memcpy(cnv + dat_ds_mask, e->ds_mask, kCnvMaskLen);
  cnv[dat_st_len] = trimmed(e->st_mask, kCnvMaskLen);
  cnv[dat_ds_len] = trimmed(e->ds_mask, kCnvMaskLen);
  cnv[dat_hi] = e->hi;
  cnv[dat_lo] = e->lo;
  cnv[dat_item] = e->item_flag;
  if (cnv[dat_ds_len] == 0) {
    cv_set_status(cnv, kCvBadDateMask);
    return 0;
  }
  put_le16(cnv + ext_len, cnv[dat_ds_len]);
  return 1;
}

int dat_itoe(uint8_t* cnv) { return cv_not_converted(cnv, true); }

int dat_etoi(uint8_t* cnv) { return cv_not_converted(cnv, false); }
