// A window's items in its item file and the handles by which its attribute
// runs name them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_files.h"
#include "wm1fixture.h"

namespace {

using namespace wm;

class WmItems : public WmModelFixture {
 protected:
  // An item record at (row, column) of its region, its message number
  // telling it apart.
  static std::vector<uint8_t> item(int32_t row, int32_t col, uint32_t msg) {
    std::vector<uint8_t> r(kItemSize, 0);
    put_le32(r.data() + item_off::row, uint32_t(row));
    put_le32(r.data() + item_off::col, uint32_t(col));
    put_le32(r.data() + item_off::msg_no, msg);
    r[item_off::cnv_flag] = uint8_t(msg & 1);
    return r;
  }
};

// Items written before an item in key order move its record in the memory
// file; the handle a run keeps still reads that item, snapshot and all.
TEST_F(WmItems, ARunsItemHandleReadsItsItemAfterTheFileMovedIt) {
  Twnd* w = wm_new_wnd({1, 1}, {20, 40}, 2);
  Treg* g = put_text_reg(w, "");
  const std::vector<uint8_t> mine = item(500, 7, 4242);
  const uint32_t h = wm_write_itm(w, g, mine.data(), 500, 16, "snapshot text");
  ASSERT_NE(h, 0u);
  wm_put_run(w, g, Chr{0, 5, 7, 0, 0, 10, 0x10, 0, h, h});
  std::vector<uint32_t> others;
  for (int32_t i = 1; i <= 400; ++i) {
    const std::vector<uint8_t> o = item(i, 1, uint32_t(i));
    others.push_back(wm_write_itm(w, g, o.data(), i, 3, std::string(size_t(i % 50), 'x')));
  }
  const std::vector<Chr> runs = wm_row_runs(w, g, 5);
  ASSERT_EQ(runs.size(), 1u);
  for (uint32_t word : {runs[0].item, runs[0].flag}) {
    const std::vector<uint8_t> rec = wm_read_itm(word);
    ASSERT_EQ(rec.size(), kTitmFixed + 13);
    EXPECT_EQ(get_le32(rec.data() + item_off::region), g->handle);
    EXPECT_EQ(std::memcmp(rec.data() + 4, mine.data() + 4, kItemSize - 4), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data()) + titm_off::snapshot, 13), "snapshot text");
    EXPECT_EQ(rec[item_off::cnv_flag], 0);
  }
  for (int32_t i : {1, 199, 400}) {
    const std::vector<uint8_t> rec = wm_read_itm(others[size_t(i - 1)]);
    ASSERT_EQ(rec.size(), kTitmFixed + size_t(i % 50)) << i;
    EXPECT_EQ(get_le32(rec.data() + item_off::msg_no), uint32_t(i));
  }
}

// A region that goes takes its items with it: their handles end, the other
// regions' items stay; freeing the window ends the rest.
TEST_F(WmItems, ItemsGoWithTheirRegionAndTheirWindow) {
  Twnd* w = scrolling_wnd({6, 20}, 1, {2, 20});
  Treg* first = append_text_reg(w, "one");
  Treg* second = append_text_reg(w, "two");
  const std::vector<uint8_t> a = item(1, 1, 1), b = item(1, 1, 2);
  const uint32_t ha = wm_write_itm(w, first, a.data(), 1, 5, "");
  const uint32_t hb = wm_write_itm(w, second, b.data(), 1, 5, "");
  append_text_reg(w, "three");
  append_text_reg(w, "four");  // the first region scrolls off
  EXPECT_FALSE(wm_itm_live(ha));
  ASSERT_TRUE(wm_itm_live(hb));
  EXPECT_EQ(get_le32(wm_read_itm(hb).data() + item_off::msg_no), 2u);
  // The same key in another region is another item.
  const uint32_t hc = wm_write_itm(w, static_cast<Treg*>(list_last(&w->regions)), a.data(), 1, 5, "");
  EXPECT_TRUE(wm_itm_live(hc));
  release_regions(w);
  EXPECT_FALSE(wm_itm_live(hb));
  EXPECT_FALSE(wm_itm_live(hc));
  EXPECT_EQ(w->items, nullptr);
}

// The message line's widget file takes the compiled widget layout's
// records under the window manager's name.
TEST_F(WmItems, TheMessageWidgetFileTakesCompiledWidgetRecords) {
  ARB* a = wm_create_work(INIT_MSG_WDGT_FDB, com->com_gbl_scope, "wm_init - can't create button file");
  ASSERT_NE(a, nullptr);
  std::vector<uint8_t> rec(724, 0);
  rec[0] = 1;
  EXPECT_TRUE(wm_rec_op(fm_write, a, rec.data(), uint16_t(rec.size()), 0, 0));
  std::vector<uint8_t> back(724, 0xEE);
  back[0] = 1;
  back[1] = 0;
  std::fill(back.begin() + 2, back.begin() + 12, 0);
  std::memcpy(back.data() + 108, rec.data() + 108, 4);
  EXPECT_TRUE(wm_rec_op(fm_read, a, back.data(), uint16_t(back.size()), 0, ARB_EXACT));
  EXPECT_EQ(back, rec);
  FM_CLOSE(a, ARB_CLOSE_SCRATCH);
}

}  // namespace
