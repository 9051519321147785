// Alphanumeric conversion and token lists.
//
// MINIMAL FORM until alignment, masks, word wrap, translation and token
// lists are built: the value is copied over the rows as it stands (blank
// padded) and back; no token list is loaded.
#include "foundation/cvalp.h"

#include <algorithm>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/cv.h"

namespace {

struct Rows {
  uint8_t* ext;
  int32_t rows;
  uint32_t width, stride;
};

Rows rows_of(const uint8_t* cnv) {
  Rows r{cv_ext(cnv), get_le32s(cnv + cnv_off::rows), get_le32(cnv + cnv_off::width),
         get_le32(cnv + cnv_off::row_stride)};
  if (r.stride == 0) r.stride = r.width;
  return r;
}

}  // namespace

int alp_itoe(uint8_t* cnv) {
  Rows r = rows_of(cnv);
  if (r.ext == nullptr) return 1;
  cv_fill_ext(cnv, ' ');
  if (cnv[cnv_off::addr_mode] == kCnvNull) return 1;
  const uint8_t* v = get_int_addr_dspl(cnv);
  cv_set_status(cnv, kCvOk);
  size_t len = get_le16(cnv + cnv_off::int_len);
  for (int32_t row = 0; row < r.rows && v != nullptr; ++row) {
    size_t from = size_t(row) * r.width;
    if (from >= len) break;
    std::memcpy(r.ext + size_t(row) * r.stride, v + from, std::min<size_t>(r.width, len - from));
  }
  return 1;
}

int alp_etoi(uint8_t* cnv) {
  Rows r = rows_of(cnv);
  uint8_t* v = cv_int_addr(cnv);
  if (r.ext == nullptr || v == nullptr) {
    cv_set_status(cnv, kCvNoAddr);
    return 0;
  }
  size_t len = get_le16(cnv + cnv_off::int_len);
  std::memset(v, ' ', len);
  for (int32_t row = 0; row < r.rows; ++row) {
    size_t from = size_t(row) * r.width;
    if (from >= len) break;
    std::memcpy(v + from, r.ext + size_t(row) * r.stride, std::min<size_t>(r.width, len - from));
  }
  return 1;
}

uint16_t cv_load_token(const char*, const char*, uint8_t, const uint8_t*) { return 0; }
