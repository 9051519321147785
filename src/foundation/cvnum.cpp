// Numeric edit masks.
//
// MINIMAL FORM until the numeric masks are built: set_cnv_num checks the
// subtype and stores the mask as given (its length without trailing blanks
// is the width); numbers are not converted yet (status 200070).
#include "foundation/cvnum.h"

#include <cstring>

#include "foundation/cv.h"
#include "foundation/os.h"

int set_cnv_num(uint8_t* cnv, const cv_elem* e) {
  using namespace cnv_off;
  uint8_t sub = 0;
  if (e->type == kElemBinary) {
    if (e->int_len == 1) sub = e->is_signed ? kNumS8 : kNumU8;
    if (e->int_len == 2) sub = e->is_signed ? kNumS16 : kNumU16;
    if (e->int_len == 4) sub = e->is_signed ? kNumS32 : kNumU32;
  } else if (e->type == kElemPacked) {
    sub = kNumPacked;
  } else if (e->type == kElemPackedV) {
    sub = kNumPackedV;
  }
  if (sub == 0) {
    cv_set_status(cnv, kCvBadNumType);
    return 0;
  }
  cnv[num_subtype] = sub;
  cnv[num_int_dig] = e->hi;
  cnv[num_dec] = e->lo;
  cnv[num_total] = uint8_t(e->hi + e->lo);
  cnv[num_signed] = e->is_signed;
  cnv[num_null] = e->null_flag;
  cnv[num_bwz] = e->bwz;
  cnv[num_zero_supp] = e->zero_supp;
  std::memcpy(cnv + num_mask, e->ds_mask, kCnvMaskLen);
  size_t n = kCnvMaskLen;
  while (n > 0 && (e->ds_mask[n - 1] == ' ' || e->ds_mask[n - 1] == 0)) --n;
  if (n == 0) {
    os_fault("CV.C", __LINE__, "set_cnv_num() - blank mask not allowed");
    cv_set_status(cnv, kCvBadNumMask);
    return 0;
  }
  cnv[num_mask_len] = uint8_t(n);
  return 1;
}

int num_itoe(uint8_t* cnv) { return cv_not_converted(cnv, true); }

int num_etoi(uint8_t* cnv) { return cv_not_converted(cnv, false); }
