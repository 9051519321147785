// RT_GET_STATS, RT_GET_ITM_SIZE and RT_FM_NAM: what a design tool asks
// about the session (CPU times), a field's screen item (its rows and
// columns) and an open file (its operating-system name).
//
// What holds:
// - The item size never divides by zero: a divisor of 0 or less takes the
//   one-row form (1 row of the display length).
// - RT_FM_NAM writes the name blank-filled to its result's PASSed size.
#include <sys/times.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/internal/rtpass.h"

namespace {
constexpr int32_t kNotGiven = 32767;
constexpr size_t kSizeBlock = 20;  // five u32: max rows, max columns, rows, columns, version
}  // namespace

void rt_itm_size(bool alpha, int32_t len, int32_t col, int32_t rows, int32_t cols, int32_t max_rows,
                 int32_t max_cols, int32_t* out_rows, int32_t* out_cols) {
  int32_t r = 1, c = len;  // the one-row form
  if (alpha) {
    const bool has_r = rows != kNotGiven, has_c = cols != kNotGiven;
    if (has_r && has_c) {
      r = rows, c = cols;
    } else if (has_r) {
      if (rows > 0) r = rows, c = (len - 1) / rows;
    } else if (has_c) {
      if (cols > 0) r = (len - 1) / cols, c = cols;
    } else if (int64_t(col) + len - 1 > max_cols) {
      const int64_t left = int64_t(max_cols) - col;
      if (left > 0) r = int32_t((len - 1) / left), c = int32_t(left);
    }
  }
  if (r > max_rows) r = 1;
  if (c > max_cols) c = 1;
  *out_rows = r;
  *out_cols = c;
}

int rt_get_itm_size(const uint8_t* delem, const uint8_t* ditm, uint8_t* size_block) {
  if (delem == nullptr || ditm == nullptr || size_block == nullptr) return 0;
  char ap[4] = {};
  std::memcpy(ap, ditm + ditm_off::ap, 3);
  char ver[3] = {};  // the version as its two digits
  std::snprintf(ver, sizeof ver, "%02u", unsigned(get_le32(size_block + 16) % 100));
  cv_elem e{};
  cv_bld_sitm(&e, delem, ditm, ap, ver);
  e.rows = e.width = kNotGiven;  // the display length on one row
  uint8_t cnv[kCnvSize] = {};
  cv_cmpl(cnv, &e, nullptr);
  const int32_t len = int32_t(get_le32(cnv + cnv_off::width));
  int32_t rows = 0, cols = 0;
  rt_itm_size(is_elem_alp(cnv[cnv_off::type]), len, int32_t(get_le32(ditm + ditm_off::col)),
              int32_t(get_le32(ditm + ditm_off::rows)), int32_t(get_le32(ditm + ditm_off::width)),
              int32_t(get_le32(size_block)), int32_t(get_le32(size_block + 4)), &rows, &cols);
  put_le32(size_block + 8, uint32_t(rows));
  put_le32(size_block + 12, uint32_t(cols));
  return 1;
}

namespace rtdsgn {

// (PCB, an ignored word, times: two u32 by reference): user and system CPU
// time of the session's process in clock ticks.
int RT_GET_STATS(void* const* args, int count) {
  RtArgs a(args, count);
  tms t{};
  times(&t);
  if (a.size(1) >= 8 && a.data(1) != nullptr) {
    put_le32(a.data(1), uint32_t(t.tms_utime));
    put_le32(a.data(1) + 4, uint32_t(t.tms_stime));
  }
  return 1;
}

// (PCB, element record, item record, size block by reference).
int RT_GET_ITM_SIZE(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.size(0) < kDelemSize || a.size(1) < kDitmSize || a.size(2) < kSizeBlock) return 0;
  return rt_get_itm_size(a.data(0), a.data(1), a.data(2));
}

// (PCB, open file, result text by reference).
int RT_FM_NAM(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.at(1) == nullptr) return 0;
  ARB* arb = fm_arb_handles.get(a.file(0));
  FmName name{};
  if (arb == nullptr || !fm_nam(arb, &name) || name.text == nullptr) return 0;
  a.fill(1, name.text, name.len);
  return 1;
}

}  // namespace rtdsgn
