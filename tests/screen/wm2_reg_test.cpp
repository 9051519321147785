// What regions hold: region writes with their items, runs and widgets, the
// run merge, single items and the caller's files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../foundation/cv_elem_fixture.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "screen/screen_testseam.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_files.h"
#include "support/screen_record.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "wm1fixture.h"

namespace {

using namespace wm;

class WmReg : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 1;  // internal faults come back without the console
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    mmfile_reset_for_tests();
    xwm_reset_for_tests();
  }
  void TearDown() override {
    for (ARB* a : files_) FM_CLOSE(a, ARB_CLOSE_SCRATCH);
    xwm_reset_for_tests();
    mmfile_reset_for_tests();
  }

  // A caller's file of records in key 0 order: items and characteristics
  // keyed by (0, row, column) like the window's own files.
  ARB* caller_file(void (*init)(FDB*, KDB*, SDB*), const std::vector<std::vector<uint8_t>>& recs) {
    ARB* a = caller_work(init, recs);
    files_.push_back(a);
    return a;
  }
  ARB* item_file(const std::vector<std::vector<uint8_t>>& recs) { return caller_file(INIT_TITM_FDB, recs); }
  ARB* chr_file(const std::vector<CallerChr>& chrs) {
    std::vector<std::vector<uint8_t>> recs;
    for (const CallerChr& c : chrs) {
      recs.emplace_back(kCallerChrSize);
      caller_chr_put(recs.back().data(), c);
    }
    return caller_file(INIT_TCHR_FDB, recs);
  }

  // An item record of `rows` x `width` at (row, column).
  static std::vector<uint8_t> item(int32_t row, int32_t col, int32_t width, int32_t rows = 1) {
    return item_rec(row, col, width, rows);
  }

  static std::vector<uint8_t> with_len(std::vector<uint8_t> r, uint16_t len) {
    put_le16(r.data() + item_off::cnv + cnv_off::ext_len, len);
    return r;
  }

  static Twnd* window(Pos size, uint8_t scroll_type = 0) { return wm_new_wnd({1, 1}, size, 2, scroll_type); }

  // A caller's widget record of one row and five columns at (row, col);
  // `key` fills the compiled layout's unique keys.
  static std::vector<uint8_t> wdgt_def(int32_t row, int32_t col, uint8_t type, uint8_t key) {
    return wdgt_rec(row, col, type, key);
  }
  // The records in the window's widget file.
  static size_t wdgt_count(Twnd* w) {
    size_t n = 0;
    std::vector<uint8_t> b(kWdgtSize, 0);
    if (w->wdgts == nullptr || !wm_rec_op(fm_start, w->wdgts, b.data(), kWdgtSize, 0, ARB_FIRST)) return n;
    while (wm_rec_op(fm_rdnxt, w->wdgts, b.data(), kWdgtSize, 0, 0)) ++n;
    return n;
  }

  static void clear_flags(Twnd* w) {
    for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr; g = static_cast<Treg*>(list_next(&g->link)))
      std::fill(g->flags.begin(), g->flags.end(), 0);
  }

  std::vector<ARB*> files_;
};

struct Span {
  int32_t col, end;
  uint32_t mask;
  uint8_t colour;
  bool operator==(const Span&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Span& r) {
  return o << "{" << r.col << "-" << r.end << " mask " << std::hex << r.mask << std::dec << " colour " << int(r.colour)
           << "}";
}

std::vector<Span> runs_of(Twnd* w, Treg* g, int32_t row) {
  std::vector<Span> out;
  for (const Chr& c : wm_row_runs(w, g, row)) {
    EXPECT_EQ(c.len, c.end_col - c.col + 1);
    out.push_back({c.col, c.end_col, c.mask, c.colour});
  }
  return out;
}

// The run merge, one row's runs before, the change, the runs after; only
// the rows a run was written on, rewritten or deleted are flagged.
TEST_F(WmReg, RunMergeTable) {
  constexpr uint32_t kBold = 0x0040, kUnder = 0x0001, kBox = kMaskBox | 0x4000;
  struct Case {
    const char* name;
    std::vector<Span> before;  // on row 2
    int32_t col, end, rows;   // the change from row 2
    uint32_t bits, change;
    uint8_t colour;
    std::vector<Span> after;
    std::vector<uint8_t> flags;  // rows 1 to 4
  };
  const Case cases[] = {
      {"bold over the middle of a run", {{1, 10, kUnder, 0}}, 5, 8, 1, kBold, kBold, 0,
       {{1, 4, kUnder, 0}, {5, 8, kUnder | kBold, 0}, {9, 10, kUnder, 0}}, {0, 8, 0, 0}},
      {"a gap filled", {{1, 3, kUnder, 0}, {8, 10, kUnder, 0}}, 1, 10, 1, kBold, kBold, 0,
       {{1, 3, kUnder | kBold, 0}, {4, 7, kBold, 0}, {8, 10, kUnder | kBold, 0}}, {0, 8, 0, 0}},
      {"a run that already has the result kept", {{1, 10, kBold, 0}}, 3, 6, 1, kBold, kBold, 0, {{1, 10, kBold, 0}},
       {0, 0, 0, 0}},
      {"a run with the result stretched over the gap before it", {{5, 10, kBold, 0}}, 2, 10, 1, kBold, kBold, 0,
       {{2, 10, kBold, 0}}, {0, 8, 0, 0}},
      {"a box run passed over", {{4, 6, kBox, 0}}, 1, 10, 1, kBold, kBold, 0,
       {{1, 3, kBold, 0}, {4, 6, kBox, 0}, {7, 10, kBold, 0}}, {0, 8, 0, 0}},
      {"a colour alone", {{1, 10, kUnder, 0}}, 5, 8, 1, 0, 0, 3,
       {{1, 4, kUnder, 0}, {5, 8, kUnder, 3}, {9, 10, kUnder, 0}}, {0, 8, 0, 0}},
      {"bits and a colour", {{1, 10, kUnder, 2}}, 1, 10, 1, kBold, kBold | kUnder, 5, {{1, 10, kBold, 5}},
       {0, 8, 0, 0}},
      {"columns after a split get the new attributes alone", {{1, 4, kUnder, 2}}, 3, 8, 1, kBold, kBold, 0,
       {{1, 2, kUnder, 2}, {3, 4, kUnder | kBold, 2}, {5, 8, kBold, 0}}, {0, 8, 0, 0}},
      {"an empty row", {}, 2, 3, 2, kBold, kBold, 0, {{2, 3, kBold, 0}}, {0, 8, 8, 0}},
  };
  for (const Case& c : cases) {
    xwm_reset_for_tests();
    Twnd* w = window({4, 12});
    ASSERT_EQ(wm_write_reg(w, nullptr, nullptr, nullptr), 1) << c.name;
    Treg* g = w->cur_reg;
    for (const Span& r : c.before) wm_put_run(w, g, Chr{0, 2, r.col, 0, 0, r.end - r.col + 1, r.mask, r.colour, 0, 0});
    clear_flags(w);
    std::vector<uint8_t> rec(kCallerChrSize);
    caller_chr_put(rec.data(), CallerChr{2, c.col, c.rows, c.end - c.col + 1, c.bits, c.colour, 0, 0});
    EXPECT_EQ(wm_upd_chr(w, rec.data(), c.change), 1) << c.name;
    EXPECT_EQ(runs_of(w, g, 2), c.after) << c.name;
    EXPECT_EQ(g->flags, c.flags) << c.name;
  }
}

// A run outside the region changes nothing and says which end is out.
TEST_F(WmReg, RunsOutsideTheRegionAreRefused) {
  struct Case {
    CallerChr chr;
    uint32_t status;
  };
  const Case cases[] = {
      {{0, 1, 1, 1, 0x40, 0, 0, 0}, kStChrBegin},
      {{5, 1, 1, 1, 0x40, 0, 0, 0}, kStChrBegin},
      {{1, 12, 1, 2, 0x40, 0, 0, 0}, kStChrEndOut},
      {{4, 1, 2, 1, 0x40, 0, 0, 0}, kStChrEndOut},
  };
  for (const Case& c : cases) {
    xwm_reset_for_tests();
    Twnd* w = window({4, 12});
    ASSERT_EQ(wm_write_reg(w, nullptr, nullptr, nullptr), 1);
    std::vector<uint8_t> rec(kCallerChrSize);
    caller_chr_put(rec.data(), c.chr);
    EXPECT_EQ(wm_upd_chr(w, rec.data(), 0x40), 0);
    EXPECT_EQ(w->status, c.status);
    EXPECT_TRUE(wm_all_runs(w).empty());
  }
}

// Characteristics written with a region: an ordinary one is one run per
// row, a box one run; one naming a missing item is written without it.
TEST_F(WmReg, RegionWriteStoresRunsPerRowAndBoxesWhole) {
  Twnd* w = window({6, 20});
  ARB* items = item_file({item(2, 3, 4)});
  ARB* chrs = chr_file({{1, 2, 3, 5, 0x40, 1, 0, 0},
                        {4, 10, 3, 6, kMaskBox | 0x4000, 0, 0, 0},
                        {2, 3, 1, 4, 0x01, 0, 2, 3},
                        {6, 1, 1, 2, 0x01, 0, 6, 9}});
  EXPECT_EQ(wm_write_reg(w, std::string(120, 't').c_str(), items, chrs), 0);
  EXPECT_EQ(w->status, kStChrItem);
  const std::vector<Chr> all = wm_all_runs(w);
  ASSERT_EQ(all.size(), 6u);
  int ordinary = 0, boxes = 0;
  for (const Chr& c : all) {
    if (c.mask & kMaskBox) {
      ++boxes;
      EXPECT_EQ(c.row, 4);
      EXPECT_EQ(c.end_row, 6);
      continue;
    }
    ++ordinary;
    EXPECT_EQ(c.row, c.end_row);
  }
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(ordinary, 5);
  const std::vector<Chr> row2 = wm_row_runs(w, w->cur_reg, 2);
  ASSERT_EQ(row2.size(), 2u);
  EXPECT_EQ(row2[0].col, 2);
  EXPECT_EQ(row2[1].col, 3);
  EXPECT_NE(row2[1].item, 0u);
  EXPECT_EQ(get_le32(wm_read_itm(row2[1].item).data() + item_off::col), 3u);
  const std::vector<Chr> row6 = wm_row_runs(w, w->cur_reg, 6);
  ASSERT_EQ(row6.size(), 1u);
  EXPECT_EQ(row6[0].item, 0u);
}

// Items that do not fit the region are skipped with the first failure kept;
// the others are written with their display pointer into the region text.
TEST_F(WmReg, ItemsThatDoNotFitAreSkipped) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bad;
    Pos size;
    uint32_t status;
  };
  const Case cases[] = {
      {"one column too wide", item(2, 9, 6), {4, 13}, kStItmEndOut},
      {"one row too deep", item(3, 1, 2, 3), {4, 13}, kStItmEndOut},
      {"begins outside", item(5, 1, 1), {4, 13}, kStItmBegin},
      {"begins at column 0", item(1, 0, 1), {4, 13}, kStItmBegin},
      {"longer than an item record holds", item(1, 1, 330, 100), {100, 330}, kStItmEndOut},
      {"a width that wraps negative", with_len(item(1, 1, -5), 5), {4, 13}, kStItmEndOut},
  };
  for (const Case& c : cases) {
    xwm_reset_for_tests();
    for (ARB* a : files_) FM_CLOSE(a, ARB_CLOSE_SCRATCH);
    files_.clear();
    Twnd* w = window(c.size);
    ARB* items = item_file({item(1, 2, 3), c.bad, item(4, 13, 1)});
    EXPECT_EQ(wm_write_reg(w, nullptr, items, nullptr), 0) << c.name;
    EXPECT_EQ(w->status, c.status) << c.name;
    Treg* g = w->cur_reg;
    const uint32_t good1 = wm_find_itm(w, g->handle, 1, 2), good2 = wm_find_itm(w, g->handle, 4, 13);
    EXPECT_NE(good1, 0u) << c.name;
    EXPECT_EQ(wm_find_itm(w, g->handle, get_le32s(c.bad.data() + item_off::row), get_le32s(c.bad.data() + item_off::col)), 0u)
        << c.name;
    if (c.size.row == 4) {
      EXPECT_NE(good2, 0u) << c.name;
      EXPECT_EQ(get_le32(wm_read_itm(good2).data() + item_off::disp), uint32_t(3 * 13 + 12)) << c.name;
    }
    const std::vector<uint8_t> rec = wm_read_itm(good1);
    EXPECT_EQ(rec.size(), kTitmFixed + 3) << c.name;
    EXPECT_EQ(get_le32(rec.data() + item_off::disp), 1u) << c.name;
    EXPECT_EQ(get_le32(rec.data() + titm_off::end_col), 4u) << c.name;
  }
}

// The caller's files stand where they stood: the window manager reads them
// from the first record through a handle of its own.
TEST_F(WmReg, CallersFilesStandWhereTheyStood) {
  Twnd* w = window({6, 20});
  ARB* items = item_file({item(1, 1, 2), item(2, 1, 2), item(3, 1, 2)});
  ARB* chrs = chr_file({{1, 1, 1, 2, 0x40, 0, 0, 0}, {2, 1, 1, 2, 0x40, 0, 0, 0}, {3, 1, 1, 2, 0x40, 0, 0, 0}});
  std::vector<uint8_t> buf(kTitmMax);
  for (ARB* a : {items, chrs}) {
    ASSERT_TRUE(wm_rec_op(fm_start, a, buf.data(), uint16_t(buf.size()), 0, ARB_FIRST));
    ASSERT_TRUE(wm_rec_op(fm_rdnxt, a, buf.data(), uint16_t(buf.size()), 0, 0));
  }
  const ARB items_before = *items;
  EXPECT_EQ(wm_write_reg(w, nullptr, items, chrs), 1);
  EXPECT_EQ(std::memcmp(&items_before, items, sizeof(ARB)), 0);
  EXPECT_EQ(wm_all_runs(w).size(), 3u);
  EXPECT_EQ(w->item_handles.size(), 3u);
  for (ARB* a : {items, chrs}) {
    ASSERT_TRUE(wm_rec_op(fm_rdnxt, a, buf.data(), uint16_t(buf.size()), 0, 0));
    EXPECT_EQ(get_le32(buf.data() + 4), 2u);  // row of the second record
  }
}

// Removing an item: with bits 0 and colour 0 only its runs without bits
// go, the others stay without an item; with its own bits all go; its text
// is blanked and flagged.
TEST_F(WmReg, RemovingAnItemClearsItsRuns) {
  struct Case {
    const char* name;
    uint32_t bits;
    uint8_t colour;
    std::vector<Span> after;
  };
  const Case cases[] = {
      {"bits 0, colour 0", 0, 0, {{1, 1, 0x01, 0}, {4, 5, 0x40, 0}}},
      {"the item's own bits", 0x40, 0, {{1, 1, 0x01, 0}}},
      {"a colour keeps the runs", 0x40, 4, {{1, 1, 0x01, 0}, {2, 3, 0, 4}, {4, 5, 0, 4}}},
  };
  for (const Case& c : cases) {
    xwm_reset_for_tests();
    Twnd* w = window({3, 10});
    ASSERT_EQ(wm_write_reg(w, "..........ABCDEFGHIJ..........", nullptr, nullptr), 1);
    Treg* g = w->cur_reg;
    wm_put_run(w, g, Chr{0, 2, 1, 0, 0, 1, 0x01, 0, 0, 0});
    const std::vector<uint8_t> it = item(2, 2, 4);
    ASSERT_EQ(wm_insert_itm(w, it.data(), 0, 0xFFFFFFFFu, 0), 1) << c.name;
    std::vector<uint8_t> rec(kCallerChrSize);
    caller_chr_put(rec.data(), CallerChr{2, 4, 1, 2, 0x40, 0, 2, 2});
    ASSERT_EQ(wm_upd_chr(w, rec.data(), 0x40), 1) << c.name;
    ASSERT_EQ(runs_of(w, g, 2), (std::vector<Span>{{1, 1, 0x01, 0}, {2, 3, 0, 0}, {4, 5, 0x40, 0}})) << c.name;
    clear_flags(w);
    EXPECT_EQ(wm_remove_itm(w, {2, 2}, c.bits, c.colour), 1) << c.name;
    EXPECT_EQ(runs_of(w, g, 2), c.after) << c.name;
    for (const Chr& r : wm_row_runs(w, g, 2)) EXPECT_EQ(r.item, 0u) << c.name;
    EXPECT_EQ(g->text.substr(10, 10), "A    FGHIJ") << c.name;
    EXPECT_EQ(g->flags, (std::vector<uint8_t>{0, kLineText | kLineAttr, 0})) << c.name;
    EXPECT_EQ(wm_find_itm(w, g->handle, 2, 2), 0u) << c.name;
    EXPECT_EQ(wm_remove_itm(w, {2, 2}, 0, 0), 0) << c.name;
    EXPECT_EQ(w->status, kStNoItem) << c.name;
  }
}

// A characteristic naming a missing item changes nothing, answers 1 and
// leaves 100010; a missing region answers 0 with 200780.
TEST_F(WmReg, UpdChrOnAMissingItem) {
  Twnd* w = window({3, 10});
  ASSERT_EQ(wm_write_reg(w, nullptr, nullptr, nullptr), 1);
  std::vector<uint8_t> rec(kCallerChrSize);
  caller_chr_put(rec.data(), CallerChr{1, 1, 1, 3, 0x40, 0, 1, 1});
  EXPECT_EQ(wm_upd_chr(w, rec.data(), 0x40), 1);
  EXPECT_EQ(w->status, kStChrItem);
  EXPECT_TRUE(wm_all_runs(w).empty());
  w->sel_no = 2;
  EXPECT_EQ(wm_upd_chr(w, rec.data(), 0x40), 0);
  EXPECT_EQ(w->status, kStNoRegion);
}

// The update of a region on a window that never had runs makes the run
// file as the write does; box runs of every region go before the merge.
TEST_F(WmReg, RegionUpdateMakesTheRunFileAndReplacesBoxes) {
  Twnd* w = window({4, 10}, 1);
  w->reg_size = {2, 10};
  ASSERT_EQ(wm_write_reg(w, std::string(20, 'f').c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(w->chr, nullptr);
  ARB* chrs = chr_file({{1, 1, 2, 3, kMaskBox | 0x4000, 0, 0, 0}, {2, 2, 1, 3, 0x40, 0, 0, 0}});
  EXPECT_EQ(wm_upd_reg(w, nullptr, chrs), 1);
  ASSERT_NE(w->chr, nullptr);
  EXPECT_EQ(wm_all_runs(w).size(), 2u);
  ASSERT_EQ(wm_write_reg(w, std::string(20, 's').c_str(), nullptr, chrs), 1);
  EXPECT_EQ(wm_all_runs(w).size(), 4u);
  w->sel_no = 2;
  ARB* plain = chr_file({{1, 5, 1, 2, 0x01, 0, 0, 0}});
  EXPECT_EQ(wm_upd_reg(w, nullptr, plain), 1);
  int boxes = 0;
  for (const Chr& c : wm_all_runs(w)) boxes += (c.mask & kMaskBox) != 0;
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ(wm_all_runs(w).size(), 3u);
}

// An item whose value waits to be converted is converted into the region
// text when written, its snapshot taken; updating it converts the caller's
// new value and flags its row.
TEST_F(WmReg, PendingConversionsReachTheRegionText) {
  Twnd* w = window({3, 10});
  ASSERT_EQ(cv_init(), 1);
  cv_elem e = test_elem(kElemAlpha, 4);
  e.width = 4;
  std::vector<uint8_t> it = item(2, 3, 4);
  ASSERT_EQ(cv_cmpl(it.data() + item_off::cnv, &e, nullptr), 1);
  char value[4] = {'W', 'X', 'Y', 'Z'};
  const uint32_t vh = cv_addr_put(value);
  put_le32(it.data() + item_off::cnv + cnv_off::int_addr, vh);
  it[item_off::cnv + cnv_off::addr_mode] = 0;
  it[item_off::cnv + cnv_off::int_addr_ind] = 0;
  it[item_off::cnv_flag] = 1;
  ARB* items = item_file({it});
  ASSERT_EQ(wm_write_reg(w, nullptr, items, nullptr), 1);
  Treg* g = w->cur_reg;
  EXPECT_EQ(g->text.substr(10, 10), "  WXYZ    ");
  const uint32_t h = wm_find_itm(w, g->handle, 2, 3);
  std::vector<uint8_t> rec = wm_read_itm(h);
  EXPECT_EQ(rec[item_off::cnv_flag], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data()) + titm_off::snapshot, 4), "WXYZ");
  clear_flags(w);
  std::memcpy(value, "abcd", 4);
  EXPECT_EQ(wm_upd_itm(w, it.data(), 0x40, 0x40, 0), 1);
  EXPECT_EQ(g->text.substr(10, 10), "  abcd    ");
  EXPECT_EQ(g->flags, (std::vector<uint8_t>{0, kLineText | kLineAttr, 0}));
  EXPECT_EQ(runs_of(w, g, 2), (std::vector<Span>{{3, 6, 0x40, 0}}));
  rec = wm_read_itm(h);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data()) + titm_off::snapshot, 4), "abcd");
  EXPECT_EQ(get_le32(it.data() + item_off::disp), 12u);
  // An item not in the region: 0 with 200730.
  std::vector<uint8_t> other = item(1, 1, 2);
  EXPECT_EQ(wm_upd_itm(w, other.data(), 0, 0, 0), 0);
  EXPECT_EQ(w->status, kStNoItem);
  cv_addr_release(vh);
}

// Widgets written with a region, replaced by an update, logged; one that
// begins outside the region is skipped with 101880.
TEST_F(WmReg, WidgetsWrittenAndReplaced) {
  Twnd* w = window({4, 20});
  auto count = [&] { return wdgt_count(w); };
  uint8_t no = 0;
  auto wdgt = [&](int32_t row, int32_t col, uint8_t type) { return wdgt_def(row, col, type, ++no); };
  screen_standin_reset();
  ARB* wd = caller_file(INIT_MSG_WDGT_FDB, {wdgt(1, 1, 3), wdgt(2, 4, 3), wdgt(9, 1, 3)});
  EXPECT_EQ(wm_write_reg_ex(w, nullptr, nullptr, nullptr, wd), 0);
  EXPECT_EQ(w->status, kStItmBegin);
  ASSERT_NE(w->wdgts, nullptr);
  EXPECT_EQ(count(), 2u);
  ARB* wd2 = caller_file(INIT_MSG_WDGT_FDB, {wdgt(2, 4, 7)});
  EXPECT_EQ(wm_upd_reg_ex(w, nullptr, nullptr, wd2), 1);
  EXPECT_EQ(count(), 1u);
  // Each widget written, deleted and stored is logged with the region's and
  // the window's handles.
  std::vector<std::string> lines;
  for (const std::string& l : screen_standin_calls())
    if (l.find(" { ") != std::string::npos) lines.push_back(l.substr(0, l.find(" { ")) + l.substr(l.find(" } ")));
  char win[80];
  std::snprintf(win, sizeof win, " } %%s window 0x%08x (1,1)(                    )", w->handle);
  auto with = [&](const char* verb, const char* prep, const char* tail) {
    char b[160];
    std::snprintf(b, sizeof b, win, prep);
    return std::string(verb) + b + tail;
  };
  EXPECT_EQ(lines, (std::vector<std::string>{with("Writing ", "to", ""), with("Writing ", "to", ""),
                                             with("Deleting", "in", ""), with("Deleting", "in", ""),
                                             with("Updating", "in", " - added new")}));
  std::vector<uint8_t> b(kWdgtSize, 0);
  ASSERT_TRUE(wm_rec_op(fm_start, w->wdgts, b.data(), kWdgtSize, 0, ARB_FIRST));
  ASSERT_TRUE(wm_rec_op(fm_rdnxt, w->wdgts, b.data(), kWdgtSize, 0, 0));
  EXPECT_EQ(b[wdgt_off::wdgt_type], 7);
  EXPECT_EQ(get_le32(b.data() + wdgt_off::end_col), 8u);
  std::vector<uint8_t> def(kWndWdgtSize, 9);
  EXPECT_EQ(wm_upd_reg_wdgt(w, def.data()), 1);
  EXPECT_NE(w->widget, 0u);
  EXPECT_EQ(w->wdgt_copy, def);
  EXPECT_EQ(wm_upd_reg_wdgt(w, nullptr), 1);
  EXPECT_EQ(w->widget, 0u);
}

// Region deletion and the region writer share the window's widget file: a
// deleted region takes its own widgets along; emptying the window empties
// the file and keeps the window's widget copy.
TEST_F(WmReg, RegionDeletionTakesTheRegionsWidgetsAndKeepsTheWindowsOwn) {
  WndDef d;
  INIT_WND(&d, 1, 1, 4, 20, 0);
  d.scroll_type = 1;
  d.reg_size = {2, 20};
  Twnd* w = WM_ATTACH(&d, nullptr, 2);
  ASSERT_NE(w, nullptr);
  const std::vector<uint8_t> def(kWndWdgtSize, 9);
  ASSERT_EQ(wm_upd_reg_wdgt(w, def.data()), 1);
  ARB* first = caller_file(INIT_MSG_WDGT_FDB, {wdgt_def(1, 1, 3, 1), wdgt_def(2, 1, 3, 2)});
  ARB* second = caller_file(INIT_MSG_WDGT_FDB, {wdgt_def(1, 4, 3, 3)});
  ASSERT_EQ(wm_write_reg_ex(w, nullptr, nullptr, nullptr, first), 1);
  ASSERT_EQ(wm_write_reg_ex(w, nullptr, nullptr, nullptr, second), 1);
  ASSERT_EQ(w->reg_count, 2);
  EXPECT_EQ(wdgt_count(w), 3u);
  w->sel_no = 1;
  ASSERT_EQ(wm_del_reg(w, 0), 1);
  EXPECT_EQ(wdgt_count(w), 1u);
  ASSERT_EQ(wm_write_reg_ex(w, nullptr, nullptr, nullptr, first), 1);
  EXPECT_EQ(wdgt_count(w), 3u);
  w->sel_no = 1;
  ASSERT_EQ(wm_del_reg(w, uint16_t(w->reg_count)), 1);
  EXPECT_EQ(w->reg_count, 0);
  EXPECT_EQ(wdgt_count(w), 0u);
  EXPECT_NE(w->widget, 0u);
  EXPECT_EQ(w->wdgt_copy, def);
}

// A write links its region after the selected one and selects it; a
// window of scroll type 0 holds only the region written last.
TEST_F(WmReg, AWriteGoesAfterTheSelectedRegion) {
  struct Case {
    const char* name;
    uint8_t type;
    uint16_t sel;        // selected before the fourth write
    const char* order;   // first letters of the regions afterwards
    uint16_t sel_after;
  };
  const Case cases[] = {
      {"after the first", 1, 1, "adbc", 2},
      {"after the second", 1, 2, "abdc", 3},
      {"after the last", 1, 3, "abcd", 4},
      {"nothing selected: at the head", 1, 0, "dabc", 1},
      {"own heights, after the first", 3, 1, "adbc", 2},
      {"plain window: the last write alone", 0, 2, "d", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xwm_reset_for_tests();
    WndDef d;
    INIT_WND(&d, 1, 1, 8, 10, 0);
    d.scroll_type = c.type;
    if (c.type != 0) d.reg_size = {2, 10};
    Twnd* w = WM_ATTACH(&d, nullptr, 2);
    ASSERT_NE(w, nullptr);
    if (c.type == 3) w->text_size = {1, 10};
    for (const char* t : {"a", "b", "c"}) ASSERT_EQ(wm_write_reg(w, std::string(80, *t).c_str(), nullptr, nullptr), 1);
    w->sel_no = c.sel;
    ASSERT_EQ(wm_write_reg(w, std::string(80, 'd').c_str(), nullptr, nullptr), 1);
    std::string order;
    for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr; g = static_cast<Treg*>(list_next(&g->link)))
      order += g->text[0];
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(w->reg_count, order.size());
    EXPECT_EQ(w->sel_no, c.sel_after);
    EXPECT_EQ(w->cur_no, c.sel_after);
    ASSERT_NE(w->cur_reg, nullptr);
    EXPECT_EQ(w->cur_reg->text[0], 'd');
  }
}

}  // namespace
