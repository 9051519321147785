// Element descriptions from dictionary records: cv_bld_sitm turns a compiled
// ELEMENT record (and the ITEM record that shows it) into the cv_elem that
// cv_cmpl compiles; cv_get_cnv does both for an element without an item.
//
// What holds:
// - The records are read at the offsets of foundation/internal/delem.h only; the
//   element and item are never changed.
// - A display mask is taken, in this order, from the item, the element's
//   display mask, for dates the application's, the system's and the
//   built-in default, and last the element's storage mask.
#include <cstring>

#include "foundation/internal/appid.h"
#include "foundation/internal/cnv.h"
#include "foundation/coding.h"
#include "foundation/internal/cv.h"
#include "foundation/internal/cvalp.h"
#include "foundation/internal/cvtext.h"
#include "foundation/internal/delem.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ut.h"

namespace {

CvRecords g_records{};  // cv_on_records

// Date masks of the application record and of the system parameters.
constexpr size_t kDapDateMask = 188;
constexpr size_t kSysparmDateMask = 248;
constexpr char kBuiltinDateMask[] = "06/05/8877 44:33:22.11 am";

bool flag(const uint8_t* rec, size_t off) { return rec[off] == '1'; }

bool all_of(const uint8_t* p, size_t n, uint8_t c) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != c) return false;
  return true;
}

// A mask of all blanks or all zero bytes gives nothing.
bool mask_blank(const uint8_t* m) {
  return all_of(m, delem_off::kTextLen, ' ') || all_of(m, delem_off::kTextLen, 0);
}

// A requested size of 0 or 32767 is not given; the item stores u32.
int32_t requested(const uint8_t* ditm, size_t off) { return int32_t(get_le32(ditm + off)); }

bool is_num(uint8_t t) { return t == kElemBinary || t == kElemPacked || t == kElemPackedV; }

}  // namespace

void cv_on_records(const CvRecords& readers) { g_records = readers; }

// The default date mask of an application: its APPL record's, else the
// system parameters', else the built-in one.
void ut_get_date_msk(uint8_t* mask, const char* ap3, const char* ver2) {
  const uint8_t* dap = g_records.dap ? g_records.dap(ap3, IS_ZUV_AP(ap3) ? "00" : ver2) : nullptr;
  if (dap == nullptr) os_fault(KIVO_MODULE, __LINE__, "cv_bld_sitm - missing dap");
  if (dap != nullptr && !mask_blank(dap + kDapDateMask)) {
    std::memcpy(mask, dap + kDapDateMask, delem_off::kTextLen);
    return;
  }
  const uint8_t* sys = g_records.dsysparm ? g_records.dsysparm() : nullptr;
  if (sys != nullptr && !mask_blank(sys + kSysparmDateMask)) {
    std::memcpy(mask, sys + kSysparmDateMask, delem_off::kTextLen);
    return;
  }
  put_text(mask, delem_off::kTextLen, kBuiltinDateMask);
}


int cv_bld_sitm(cv_elem* e, const uint8_t* el, const uint8_t* it, const char* ap3, const char* ver2) {
  using namespace delem_off;
  *e = cv_elem{};
  const uint8_t own_type = el[type];
  // The item flag belongs to items shown as editable text blocks; the item
  // record has no place for its display kind yet, so no item asks for it.
  const uint8_t item_flag = 0;
  e->type = own_type;
  e->int_len = get_le16(el + length);
  e->spare = el[dspl];
  e->wrap = flag(el, wrap);
  e->input_code = el[lower];
  e->fill = el[pad];
  e->hi = el[hi];
  e->lo = el[lo];
  e->is_signed = flag(el, sign);
  std::memcpy(e->st_mask, el + st_mask, kTextLen);
  std::memset(e->ds_mask, ' ', kTextLen);
  e->tok_kind = 255;
  e->tok_valid = 1;

  const uint16_t coded = get_le16(el + tok_len);
  if (coded != 0) {
    std::memcpy(e->tok_name, el + tok_name, kNameLen);
    e->tok_kind = kTokKindCoded;
    e->tok_disp_len = coded;
    if (own_type != kElemBinary) {
      e->tok_text = 1;
      if (el[validate] == '0') e->tok_valid = 0;
    }
    e->type = kElemAlpha;  // a BINARY keeps its length: its value is the token's number
  } else {
    std::memcpy(e->tok_name, el + name, kNameLen);
  }
  std::memcpy(e->ap, it != nullptr ? reinterpret_cast<const char*>(it + ditm_off::ap) : ap3, 3);

  if (it != nullptr) {
    e->bwz = flag(it, ditm_off::bwz);
    e->blank_ok = flag(it, ditm_off::blank_ok);
    e->row = requested(it, ditm_off::row);
    e->col = requested(it, ditm_off::col);
    e->rows = requested(it, ditm_off::rows);
    e->width = requested(it, ditm_off::width);
    if (!mask_blank(it + ditm_off::mask)) std::memcpy(e->ds_mask, it + ditm_off::mask, kTextLen);
  } else {
    e->blank_ok = 1;
    e->rows = 1;
    e->width = 32767;
    e->mask_as_given = 1;
  }
  if (mask_blank(e->ds_mask) && !mask_blank(el + ds_mask)) {
    std::memcpy(e->ds_mask, el + ds_mask, kTextLen);
    e->mask_as_given = 1;
  }
  if (is_elem_date(e->type) && mask_blank(e->ds_mask)) ut_get_date_msk(e->ds_mask, ap3, ver2);
  if (is_num(e->type) && it != nullptr && ut_is_blank(el + init_val, kTextLen) && it[ditm_off::bwz] == '0')
    e->zero_supp = 1;
  if (mask_blank(e->ds_mask)) {
    std::memcpy(e->ds_mask, e->st_mask, kTextLen);
    e->mask_as_given = 1;
  }
  if (own_type == kElemAlpha || own_type == kElemSubstr || own_type == kElemCompress) {
    e->align = el[align];
    e->text_mode = item_flag ? 0 : 1;
  } else {
    e->align = 0;  // no item asks for the kept alignment yet
  }
  e->item_flag = item_flag;
  e->null_flag = el[null_val] != ' ';
  return 1;
}

int cv_get_cnv(uint8_t* cnv, const uint8_t* delem, const char* ap3, const char* ver2) {
  return cv_get_cnv_area(cnv, delem, ap3, ver2, nullptr);
}

int cv_get_cnv_area(uint8_t* cnv, const uint8_t* delem, const char* ap3, const char* ver2, const uint32_t* area) {
  cv_elem e;
  cv_bld_sitm(&e, delem, nullptr, ap3, ver2);
  return cv_get_cnv_elem(cnv, &e, ver2, area);
}

int cv_get_cnv_elem(uint8_t* cnv, const cv_elem* e, const char* ver2, const uint32_t* area) {
  if (!cv_cmpl(cnv, e, area)) return 0;
  cv_load_group(cnv, ver2);
  return 1;
}
