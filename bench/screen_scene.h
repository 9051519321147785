// The screen both screen benchmarks show: a 24 by 80 physical surface of
// three windows holding 100 fields (items with their attribute runs), and
// the one field whose value changes, updated through the window manager's
// item update. Include in one file of a benchmark only.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "../tests/foundation/cv_elem_fixture.h"
#include "screen/screen.h"
#include "screen/internal/wm1_files.h"

namespace bench_screen {

using namespace wm;

struct Scene {
  Tsrf* srf = nullptr;
  Twnd* main = nullptr;
  ShowInfo si;
  int turn = 0;
  char value[14] = {};        // the changed field's value
  std::vector<uint8_t> item;  // its item record, as the caller keeps it
  std::vector<ARB*> files;    // the callers' item and characteristic files
};

// A caller's work file holding `recs`.
inline ARB* caller_file(Scene& sc, void (*init)(FDB*, KDB*, SDB*), const std::vector<std::vector<uint8_t>>& recs) {
  ARB* a = wm_create_work(init, 2, "screen bench - file");
  for (std::vector<uint8_t> r : recs) wm_rec_op(fm_write, a, r.data(), uint16_t(r.size()), 0, 0);
  sc.files.push_back(a);
  return a;
}

// An item record of one row of `width` at (row, column).
inline std::vector<uint8_t> item_rec(int32_t row, int32_t col, int32_t width) {
  std::vector<uint8_t> r(kItemSize, 0);
  put_le32(r.data() + item_off::row, uint32_t(row));
  put_le32(r.data() + item_off::col, uint32_t(col));
  uint8_t* c = r.data() + item_off::cnv;
  put_le32(c + cnv_off::rows, 1);
  put_le32(c + cnv_off::width, uint32_t(width));
  put_le16(c + cnv_off::ext_len, uint16_t(width));
  return r;
}

// A window at `at` of `size` whose region is written with `per_row` fields
// of `width` columns on each row, one column apart, each an item with its
// attribute run of `mask`; `own`, when given, is the item record of the
// field at its place (with its compiled conversion).
inline Twnd* fields(Scene& sc, Pos at, Pos size, int per_row, int width, uint32_t mask,
                    const std::vector<uint8_t>* own = nullptr) {
  Twnd* w = wm_new_wnd({1, 1}, size, 2);
  wm_reattach(w, sc.srf, at);
  std::string text(size_t(size.row) * size_t(size.col), ' ');
  std::vector<std::vector<uint8_t>> items, chrs;
  for (int32_t r = 0; r < size.row; ++r) {
    for (int f = 0; f < per_row; ++f) {
      const int32_t col = f * (width + 1) + 1;
      std::memset(text.data() + size_t(r) * size_t(size.col) + size_t(col - 1), 'a' + f, size_t(width));
      const bool mine = own != nullptr && get_le32s(own->data() + item_off::row) == r + 1 &&
                        get_le32s(own->data() + item_off::col) == col;
      items.push_back(mine ? *own : item_rec(r + 1, col, width));
      chrs.emplace_back(kCallerChrSize);
      caller_chr_put(chrs.back().data(), CallerChr{r + 1, col, 1, width, mask, uint8_t(f % 8), r + 1, col});
    }
  }
  wm_write_reg(w, text.c_str(), caller_file(sc, INIT_TITM_FDB, items), caller_file(sc, INIT_TCHR_FDB, chrs));
  return w;
}

// The file manager and conversions the scene needs; once per process.
inline void prepare() {
  if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
  cv_init();
}

// Builds the scene on a new physical surface (the front end attached), the
// fields' runs of `mask`.
inline void build(Scene& sc, uint32_t mask) {
  // The field at row 5, third of its row: an alphanumeric value of 14,
  // written with its conversion so that a new value reaches the region.
  sc.item = item_rec(5, 2 * 15 + 1, 14);
  cv_elem e = test_elem(kElemAlpha, 14);
  e.width = 14;
  uint8_t* cnv = sc.item.data() + item_off::cnv;
  cv_cmpl(cnv, &e, nullptr);
  std::memset(sc.value, 'c', sizeof sc.value);
  put_le32(cnv + cnv_off::int_addr, cv_addr_put(sc.value));
  cnv[cnv_off::int_addr_ind] = 0;
  cnv[cnv_off::addr_mode] = kCnvViaAddr;
  sc.srf = wm_create_srf(0, 0, 2);
  sc.main = fields(sc, {1, 1}, {10, 80}, 5, 14, mask, &sc.item);  // 50 fields
  fields(sc, {11, 1}, {5, 40}, 5, 7, mask);                       // 25
  fields(sc, {11, 41}, {5, 40}, 5, 7, mask);                      // 25
  sc.si.phys = sc.srf;
}

// The field gets a new value, which the window manager converts into its
// region: the caller's record says a conversion is pending.
inline void change_one_field(Scene& sc) {
  std::memset(sc.value, 'A' + sc.turn++ % 26, sizeof sc.value);
  sc.item[item_off::cnv_flag] = 1;
  wm_upd_itm(sc.main, sc.item.data(), 0, 0, 0);
}

}  // namespace bench_screen
