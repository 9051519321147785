// Report images compiled into a report, loaded into their expanded images
// and updated there, also by ILF code through OP_UPD_CHR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/conversions.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmimg.h"
#include "report/rm.h"
#include "report/rmitem_fixture.h"
#include "rtlib/rtfns.h"
#include "screen/screen.h"
#include "support/fmdata.h"
#include "support/report_buffers.h"

namespace {

// Lays out an image block as the compiler takes it: row and column counts, a blank separator, then
// rows * cols characters with no row breaks. Short text leaves blanks at the end and longer text
// is cut, so block(2, 6, "NAME: ......") has "NAME: " as row 1 and "......" as row 2.
std::vector<uint8_t> block(uint32_t rows, uint32_t cols, const std::string& text = "") {
  std::vector<uint8_t> b(rm_img_rec_len(rows, cols), 0);
  put_le32(b.data() + IMG_ROWS, rows);
  put_le32(b.data() + IMG_COLS, cols);
  b[IMG_SEP] = ' ';
  std::memset(b.data() + IMG_TEXT, ' ', size_t(rows) * cols);
  std::memcpy(b.data() + IMG_TEXT, text.data(), std::min(text.size(), size_t(rows) * cols));
  return b;
}

// Builds a compiled characteristic from four words of position (row, column, rows, length), then
// attribute and colour. The image number stays zero here; chr_records finds the records by the
// number they have after the compile.
std::vector<uint8_t> chr(uint32_t row, uint32_t col, uint32_t rows, uint32_t len, uint32_t attr, uint8_t colour = 0) {
  std::vector<uint8_t> c(kCchrSize, 0);
  put_le32(c.data() + CCHR_POS, row);
  put_le32(c.data() + CCHR_POS + 4, col);
  put_le32(c.data() + CCHR_POS + 8, rows);
  put_le32(c.data() + CCHR_POS + 12, len);
  put_le32(c.data() + CCHR_ATTR, attr);
  c[CCHR_COLOUR] = colour;
  return c;
}

class RmImages : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use rpt without
    // checking it. TearDown still runs.
    ASSERT_TRUE(data.ok());
    setenv("KIVO_PRT_FI_DIR", data.dir.file("prt").c_str(), 1);
    rpt = rb_report("IMAGES", 80, path);
    ASSERT_NE(rpt, nullptr);
    ASSERT_EQ(rpt->status, RPT_OK);
  }
  void TearDown() override { rb_drop(rpt); }
  // Compiles an image with its characteristics.
  uint16_t compile(std::vector<uint8_t> b, const std::vector<std::vector<uint8_t>>& chrs = {}) {
    // The pointers borrow from chrs and last only for the call. The block is taken by value, so
    // whatever the compile writes into it stays out of the caller's copy.
    std::vector<const uint8_t*> c;
    for (const auto& x : chrs) c.push_back(x.data());
    return rm_cmpl_img(rpt, b.data(), nullptr, &c);
  }
  // Finds the expanded image through the block read from the report. The image lives outside that
  // block, so the pointer is still good after the local copy is gone. A block that can't be read
  // fails the test and gives null.
  RmExpImg* exp(uint16_t no) {
    std::vector<uint8_t> b;
    EXPECT_EQ(rm_img_block(rpt, no, &b), 1);
    return b.empty() ? nullptr : rm_img_exp(b.data());
  }
  // The attribute words of an image's rows, a row as its words in hex.
  std::vector<std::string> attrs(uint16_t no) {
    std::vector<std::string> out;
    const RmExpImg* e = exp(no);
    for (uint32_t r = 1; r <= e->rows; ++r) {
      std::string row;
      for (uint32_t c = 1; c <= e->cols; ++c) {
        char w[12];
        // One blank, up to eight hex digits and the terminator need 10 bytes, so 12 are enough.
        // Rows and columns count from 1.
        std::snprintf(w, sizeof w, "%s%x", c == 1 ? "" : " ", get_chr(nullptr, e, r, c));
        row += w;
      }
      out.push_back(row);
    }
    return out;
  }
  // Gives 0xFF when the block can't be read, so a failed read can't pass for either flag value, 0
  // or 1.
  uint8_t loaded(uint16_t no) {
    std::vector<uint8_t> b;
    EXPECT_EQ(rm_img_block(rpt, no, &b), 1);
    return b.empty() ? 0xFF : b[IMG_LOADED];
  }
  // Counts an image's records in the characteristics file by starting at its number with the rest
  // of the record zero, then reading on until the number changes. rec is both the starting key and
  // the read buffer, so the number is tested again after each read.
  size_t chr_records(uint16_t no) {
    size_t n = 0;
    uint8_t rec[kCchrSize] = {};
    put_le32(rec + CCHR_IMG_SEQ, no);
    if (!rm_rec_start(rpt->chr_arb, rec, kCchrSize)) return 0;
    while (rm_rec_next(rpt->chr_arb, rec, kCchrSize) && get_le32(rec + CCHR_IMG_SEQ) == no) ++n;
    return n;
  }
  // Belongs to the fixture and is destroyed after TearDown, so the directory outlasts the report
  // that is dropped there.
  FmDataDir data;
  char path[kPmPathLen];
  rpt_blk* rpt = nullptr;
};

TEST_F(RmImages, Compiling) {
  // 255 is the largest count allowed in either direction, and an image of no rows is valid too.
  // The cases run in order, because the numbers handed out depend on the ones before.
  const struct Case {
    const char* what;
    uint32_t rows, cols;
    const char* fault;  // null: compiles
  } cases[] = {
      {"255 x 255", 255, 255, nullptr},
      {"256 rows", 256, 10, "cmpl_img - image rows exceeds maximum size"},
      {"256 columns", 10, 256, "cmpl_img - image columns exceeds maximum size"},
      {"no rows", 0, 0, nullptr},
  };
  // The next image takes last_img + 1, so the first good case gets 7. Refused cases use up no
  // number: 255 x 255 gets 7, the two oversized ones get 0, and the empty image gets 8.
  rpt->last_img = 6;
  uint16_t want = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ut_dbg[0] = '\0';
    // An oversized image is given as a bare header with no text behind it, so the compile has to
    // check the counts before it reads any text.
    std::vector<uint8_t> b = c.rows <= 255 && c.cols <= 255 ? block(c.rows, c.cols) : std::vector<uint8_t>(IMG_TEXT, 0);
    put_le32(b.data() + IMG_ROWS, c.rows);
    put_le32(b.data() + IMG_COLS, c.cols);
    const uint16_t no = rm_cmpl_img(rpt, b.data(), nullptr, nullptr);
    if (c.fault != nullptr) {
      EXPECT_EQ(no, 0);
      EXPECT_STREQ(ut_dbg, c.fault);
      continue;
    }
    EXPECT_EQ(no, want);
    EXPECT_EQ(rpt->last_img, want);
    ++want;
  }
  // The text is cleared once for both calls. The second comparison is exact, so a new message must
  // replace the earlier one and not be added to it.
  ut_dbg[0] = '\0';
  EXPECT_EQ(rm_cmpl_img(rpt, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(ut_dbg, "cmpl_img - Bad img_blk pointer");
  EXPECT_EQ(rm_cmpl_img(nullptr, block(1, 1).data(), nullptr, nullptr), 0);
  EXPECT_STREQ(ut_dbg, "cmpl_img - Bad rpt_blk pointer");
}

TEST_F(RmImages, LoadingAppliesTheCharacteristicsKept) {
  // The first characteristic covers columns 2 to 4 of rows 1 to 3. On row 4, bit 0x80 is not kept:
  // alone it leaves no record, and 0x4080 becomes 0x4000. The last one wants four cells from
  // column 4 of a 5-column last row, so only columns 4 and 5 get 0x100.
  const uint16_t no = compile(block(4, 5, "ABCDEFGHIJKLMNOPQRST"),
                              {chr(1, 2, 3, 3, 0x40, 0x2A), chr(4, 1, 1, 1, 0x80), chr(4, 2, 1, 1, 0x4080),
                               chr(4, 4, 1, 4, 0x100)});
  ASSERT_NE(no, 0);
  // The 3-row characteristic is three records; only 0x80 is dropped.
  EXPECT_EQ(chr_records(no), 5u);
  // Compiling already makes the expanded image but leaves its cells zero; the attributes come in
  // with the load.
  EXPECT_EQ(attrs(no), std::vector<std::string>({"0 0 0 0 0", "0 0 0 0 0", "0 0 0 0 0", "0 0 0 0 0"}));
  ASSERT_EQ(rm_exec_img(rpt, no), 1);
  EXPECT_EQ(attrs(no), std::vector<std::string>({"0 40 40 40 0", "0 40 40 40 0", "0 40 40 40 0", "0 4000 0 100 100"}));
  const RmExpImg* e = exp(no);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->text), 20), "ABCDEFGHIJKLMNOPQRST");
  uint8_t cell[kImgCellSize];
  // With a buffer, get_chr also copies out the cell, which is how the colour is read; with null it
  // only returns the attribute word. A row outside the image gives 0.
  EXPECT_EQ(get_chr(cell, e, 2, 3), 0x40u);
  EXPECT_EQ(cell[CELL_COLOUR], 0x2A);
  EXPECT_EQ(get_chr(nullptr, e, 32767, 3), 0u);
  // Both rows have attributes by now, yet only row 4 is flagged, so the flag doesn't simply mean
  // that a row has some.
  EXPECT_EQ(e->row_flags[4], 1);
  EXPECT_EQ(e->row_flags[1], 0);
  EXPECT_EQ(loaded(no), 1);
}

// The characteristics an image keeps from its first load serve every
// later one: its own, not those of another image or of the image of its
// number in another report, nor of one compiled after a report ended.
TEST_F(RmImages, EveryLoadAppliesTheImagesOwnCharacteristics) {
  char path2[kPmPathLen];
  rpt_blk* other = rb_report("OTHER", 80, path2);
  ASSERT_NE(other, nullptr);
  // Does the work of the fixture's compile for whichever report is passed in, on a blank 1 x 5
  // image.
  auto compile_in = [](rpt_blk* r, const std::vector<std::vector<uint8_t>>& chrs) {
    std::vector<uint8_t> b = block(1, 5);
    std::vector<const uint8_t*> c;
    for (const auto& x : chrs) c.push_back(x.data());
    return rm_cmpl_img(r, b.data(), nullptr, &c);
  };
  // The attribute words and colours of image `no` of `r`, then its cells
  // cleared as a write leaves them.
  auto load = [](rpt_blk* r, uint16_t no) {
    std::string out;
    if (rm_exec_img(r, no) != 1) return std::string("failed");
    RmExpImg* e = rm_kept_img(r, no);
    for (uint32_t c = 1; c <= e->cols; ++c) {
      uint8_t cell[kImgCellSize];
      const uint32_t attr = get_chr(cell, e, 1, c);
      out += (c == 1 ? "" : " ") + std::to_string(attr) + "/" + std::to_string(cell[CELL_COLOUR]);
    }
    // With the cells back to zero, whatever the next load shows must have been applied by that
    // load and can't be left over from the one before.
    std::memset(e->cells, 0, size_t(e->rows) * e->cols * kImgCellSize);
    return out;
  };
  // Both characteristics cover column 2. The later one replaces attribute and colour there and
  // isn't merged in: the cell reads 256/3, where a merge of 0x40 and 0x100 would read 320.
  const uint16_t a = compile_in(rpt, {chr(1, 1, 1, 2, 0x40, 1), chr(1, 2, 1, 1, 0x100, 3)});
  const uint16_t b = compile_in(rpt, {chr(1, 4, 1, 2, 0x4000, 2)});
  const uint16_t other_a = compile_in(other, {chr(1, 3, 1, 1, 0x8000)});
  // The test needs the same number in both reports; otherwise a mix-up between reports would not
  // show.
  ASSERT_EQ(other_a, a);
  // The first round reads the characteristics and the later ones use what was kept. Taking turns
  // between the reports and images would expose a copy kept under the image number alone.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(load(rpt, a), "64/1 256/3 0/0 0/0 0/0");
    EXPECT_EQ(load(other, other_a), "0/0 0/0 32768/0 0/0 0/0");
    EXPECT_EQ(load(rpt, b), "0/0 0/0 0/0 16384/2 16384/2");
  }
  rb_drop(other);
  char path3[kPmPathLen];
  rpt_blk* third = rb_report("THIRD", 80, path3);
  ASSERT_NE(third, nullptr);
  // This image has the number of the dropped report's image but no characteristics, so anything
  // but zeros would come from the ended report. The first report must still have its own
  // afterwards.
  const uint16_t third_a = compile_in(third, {});
  ASSERT_EQ(third_a, a);
  EXPECT_EQ(load(third, third_a), "0/0 0/0 0/0 0/0 0/0");
  EXPECT_EQ(load(rpt, a), "64/1 256/3 0/0 0/0 0/0");
  rb_drop(third);
}

TEST_F(RmImages, ACharacteristicLongerThanItsRowContinuesIntoTheNext) {
  // Four cells from column 4 of a 5-column row: columns 4 and 5 of row 1, then columns 1 and 2 of
  // row 2.
  const uint16_t no = compile(block(3, 5), {chr(1, 4, 1, 4, 0x20)});
  ASSERT_EQ(rm_exec_img(rpt, no), 1);
  EXPECT_EQ(attrs(no), std::vector<std::string>({"0 0 0 20 20", "20 20 0 0 0", "0 0 0 0 0"}));
}

TEST_F(RmImages, AnImageOfNoRowsLoadsAsItIs) {
  const uint16_t no = compile(block(0, 0));
  ASSERT_NE(no, 0);
  // With no cells there is no text to point at. The load still succeeds but leaves the loaded flag
  // at 0, so its result and the flag don't always agree.
  EXPECT_EQ(exp(no)->text, nullptr);
  EXPECT_EQ(rm_exec_img(rpt, no), 1);
  EXPECT_EQ(loaded(no), 0);
}

TEST_F(RmImages, Updates) {
  const uint16_t no = compile(block(3, 4), {chr(1, 1, 3, 4, 0x40)});
  ASSERT_EQ(rm_exec_img(rpt, no), 1);
  // The update gives image, row, column, rows and columns. Only bits in mask change, each taking
  // its value from value: 0x40 with 16/16 becomes 0x50, and -17, which has every bit but 0x10 set,
  // takes 0x50 back to 0x40. The cases build on each other, so the expected rows include earlier
  // updates. A refused rectangle changes no cell, while an empty one succeeds and does nothing.
  const struct Case {
    const char* what;
    RmChrUpd upd;
    int32_t value, mask;
    int result;
    std::vector<std::string> attrs;
    const char* fault;
  } cases[] = {
      {"value 16 mask 16 sets 0x10", {no, 2, 2, 2, 2}, 16, 16, 1, {"40 40 40 40", "40 50 50 40", "40 50 50 40"}, ""},
      {"value -17 mask 16 clears only 0x10", {no, 3, 1, 1, 4}, -17, 16, 1, {"40 40 40 40", "40 50 50 40", "40 40 40 40"}, ""},
      {"one column wider than the image", {no, 1, 1, 1, 5}, 16, 16, 0, {"40 40 40 40", "40 50 50 40", "40 40 40 40"},
       "upd_chr - characteristic doesn't fit on image"},
      {"row 0", {no, 0, 1, 1, 1}, 16, 16, 0, {"40 40 40 40", "40 50 50 40", "40 40 40 40"},
       "upd_chr - characteristic doesn't fit on image"},
      {"a negative size", {no, 2, 2, -1, 1}, 16, 16, 0, {"40 40 40 40", "40 50 50 40", "40 40 40 40"},
       "upd_chr - characteristic doesn't fit on image"},
      {"an empty rectangle", {no, 1, 1, 0, 0}, 16, 16, 1, {"40 40 40 40", "40 50 50 40", "40 40 40 40"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Successful cases expect an empty message, so text from an earlier refusal has to go first.
    ut_dbg[0] = '\0';
    EXPECT_EQ(rm_upd_chr(rpt, c.upd, c.value, c.mask), c.result);
    EXPECT_EQ(attrs(no), c.attrs);
    EXPECT_STREQ(ut_dbg, c.fault);
  }
}

// A compiled alphanumeric item of `width` characters at (row, col).
std::vector<uint8_t> item(int32_t row, int32_t col, uint16_t width) { return rm_test_item(row, col, 1, width); }

// The caller's item record of an update (the window item record the
// display instructions build): the report image number, the item's place,
// its conversion block pointed at `value` and asking for display.
std::vector<uint8_t> update(uint32_t img, const std::vector<uint8_t>& citm, uint32_t value) {
  // The copy stops before the display part of the item. The image number is stored after it
  // because the copy also fills that first word. A zero value handle leaves the conversion flag
  // off, so the update changes attributes only.
  std::vector<uint8_t> u(wm::kItemSize, 0);
  std::memcpy(u.data(), citm.data(), wm::item_off::disp);
  put_le32(u.data(), img);
  uint8_t* cnv = u.data() + wm::item_off::cnv;
  put_le32(cnv + cnv_off::int_addr, value);
  cnv[cnv_off::addr_mode] = kCnvViaAddr;
  cnv[cnv_off::int_addr_ind] = 0;
  u[wm::item_off::cnv_flag] = value != 0 ? 1 : 0;
  return u;
}

// rm_upd_itm: the item's rectangle through rm_upd_chr, its value edited
// into the image at its place; statuses when the item or its image is not
// there to update.
TEST_F(RmImages, ItemUpdates) {
  // The first item covers columns 3 to 5 of row 2. The second would need columns 5 to 7 of a
  // 6-column image, so it compiles as an item but can't be shown.
  const std::vector<uint8_t> at_2_3 = item(2, 3, 3), too_wide = item(1, 5, 3);
  std::vector<const uint8_t*> items{at_2_3.data(), too_wide.data()};
  std::vector<uint8_t> b = block(2, 6, "NAME: ......");
  std::vector<const uint8_t*> chrs;
  const std::vector<uint8_t> bright = chr(2, 1, 1, 6, 0x40);
  chrs.push_back(bright.data());
  const uint16_t loaded_no = rm_cmpl_img(rpt, b.data(), &items, &chrs);
  std::vector<uint8_t> b2 = block(2, 6);
  // Has the same items as the first image but is never loaded, so an update finds the item and
  // fails only on the image.
  const uint16_t never_loaded = rm_cmpl_img(rpt, b2.data(), &items, nullptr);
  ASSERT_EQ(rm_exec_img(rpt, loaded_no), 1);
  char value[4] = "XYZ";
  // The handle stands for the address of value in a 32-bit field, so value must stay in place
  // until the release at the end.
  const uint32_t vh = cv_addr_put(value);
  // The cases run in order on one image, and attributes and text are read from the loaded image
  // even when the update names another. Bits 0x10 on columns 3 to 5 turn "40 40 40 40 40 40" into
  // "40 40 50 50 50 40", and "XYZ" at row 2, column 3 turns "......" into "..XYZ.". The item that
  // is too wide still returns 1 with RPT_OK. An unknown image gives the same status as an unknown
  // item.
  const struct Case {
    const char* what;
    uint32_t img;
    std::vector<uint8_t> citm;
    uint32_t value_handle;  // 0: no display asked
    int32_t bits, mask;
    int result;
    uint32_t status;
    std::vector<std::string> attrs;
    std::string text;
  } cases[] = {
      {"value 16 mask 16 sets 0x10 on the item's cells", loaded_no, at_2_3, 0, 16, 16, 1, RPT_OK,
       {"0 0 0 0 0 0", "40 40 50 50 50 40"}, "NAME: ......"},
      {"value -17 mask 16 clears only 0x10", loaded_no, at_2_3, 0, -17, 16, 1, RPT_OK,
       {"0 0 0 0 0 0", "40 40 40 40 40 40"}, "NAME: ......"},
      {"a displayed item's edited value at its place", loaded_no, at_2_3, vh, 0, 0, 1, RPT_OK,
       {"0 0 0 0 0 0", "40 40 40 40 40 40"}, "NAME: ..XYZ."},
      {"an item wider than the image is not shown", loaded_no, too_wide, vh, 0, 0, 1, RPT_OK,
       {"0 0 0 0 0 0", "40 40 40 40 40 40"}, "NAME: ..XYZ."},
      {"an image compiled but never loaded", never_loaded, at_2_3, vh, 16, 16, 0, RPT_IMG_EMPTY,
       {"0 0 0 0 0 0", "40 40 40 40 40 40"}, "NAME: ..XYZ."},
      {"an item not in the report", loaded_no, item(1, 1, 3), vh, 16, 16, 0, RPT_NO_ITEM,
       {"0 0 0 0 0 0", "40 40 40 40 40 40"}, "NAME: ..XYZ."},
      {"an image not in the report", 99, at_2_3, vh, 16, 16, 0, RPT_NO_ITEM,
       {"0 0 0 0 0 0", "40 40 40 40 40 40"}, "NAME: ..XYZ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset for each case, so that the status checked comes from this update and not from an
    // earlier failure.
    rpt->status = RPT_OK;
    std::vector<uint8_t> u = update(c.img, c.citm, c.value_handle);
    EXPECT_EQ(rm_upd_itm(rpt, u.data(), c.bits, c.mask), c.result);
    EXPECT_EQ(rpt->status, c.status);
    EXPECT_EQ(attrs(loaded_no), c.attrs);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(exp(loaded_no)->text), 12), c.text);
  }
  cv_addr_release(vh);
}

// An image keeps its items from its first load; every rewrite of an item
// (a new way to its value, its text's place set again at a reload) keeps
// the kept copy equal to the item file, and a second report open at the
// same time keeps its own. Each step checks both reports' kept items
// against their files and what the image shows.
TEST_F(RmImages, AnImagesKeptItemsStayEqualToTheItemFile) {
  char path2[kPmPathLen];
  rpt_blk* other = rb_report("OTHER", 80, path2);
  ASSERT_NE(other, nullptr);
  const std::vector<uint8_t> at_1_1 = item(1, 1, 3), at_2_3 = item(2, 3, 3);
  std::vector<const uint8_t*> items{at_1_1.data(), at_2_3.data()};
  std::vector<uint8_t> b = block(2, 6, "......------"), b2 = b;
  const uint16_t no = rm_cmpl_img(rpt, b.data(), &items, nullptr);
  const uint16_t other_no = rm_cmpl_img(other, b2.data(), &items, nullptr);
  // Reads the image's item records straight from the file in key order, the reference that the
  // kept list must match byte for byte and in the same order.
  auto in_file = [](rpt_blk* r, uint16_t n) {
    std::vector<std::vector<uint8_t>> out;
    uint8_t rec[kCitmSize] = {};
    put_le32(rec + CITM_IMG_SEQ, n);
    if (!rm_rec_start(r->itm_arb, rec, kCitmSize)) return out;
    while (rm_rec_next(r->itm_arb, rec, kCitmSize) && get_le32(rec + CITM_IMG_SEQ) == n)
      out.emplace_back(rec, rec + kCitmSize);
    return out;
  };
  // Takes the same records from the list kept for the image, copied out so that the two sides can
  // be compared as vectors.
  auto kept = [](rpt_blk* r, uint16_t n) {
    std::vector<uint8_t> blk;
    EXPECT_EQ(rm_img_block(r, n, &blk), 1);
    const RmItemList l = rm_img_items(r, blk.data(), "test");
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t i = 0; i < l.count; ++i) out.emplace_back(l.at(i), l.at(i) + kCitmSize);
    return out;
  };
  auto text = [](rpt_blk* r, uint16_t n) {
    std::vector<uint8_t> blk;
    EXPECT_EQ(rm_img_block(r, n, &blk), 1);
    return std::string(reinterpret_cast<const char*>(rm_img_exp(blk.data())->text), 12);
  };
  char v1[4] = "ABC", v2[4] = "DEF", v3[4] = "GHI";
  const uint32_t h1 = cv_addr_put(v1), h2 = cv_addr_put(v2), h3 = cv_addr_put(v3);
  // The steps depend on each other, and each states the text of both images so that a change
  // leaking into the other report shows. A failed ASSERT inside a step leaves only that step's
  // lambda; the checks after it still run.
  const struct Step {
    const char* what;
    std::function<void()> run;
    std::string text, other_text;
  } steps[] = {
      {"both images loaded", [&] {
         ASSERT_EQ(rm_exec_img(rpt, no), 1);
         ASSERT_EQ(rm_exec_img(other, other_no), 1);
       }, "......------", "......------"},
      {"an update with a new way to its value", [&] {
         std::vector<uint8_t> u = update(no, at_1_1, h1);
         ASSERT_EQ(rm_upd_itm(rpt, u.data(), 0, 0), 1);
       }, "ABC...------", "......------"},
      {"the same item from another value", [&] {
         std::vector<uint8_t> u = update(no, at_1_1, h2);
         ASSERT_EQ(rm_upd_itm(rpt, u.data(), 0, 0), 1);
       }, "DEF...------", "......------"},
      {"an item's text place cleared, the image loaded again", [&] {
         std::vector<uint8_t> blk;
         ASSERT_EQ(rm_img_block(rpt, no, &blk), 1);
         // Works on a copy of the item record. The old text handle is released before its field is
         // zeroed, since the field is where the handle is read from. The reload also brings back
         // the compiled text, so "DEF" disappears from row 1, and "ABC" can reach row 2, column 3
         // only if the load has set the text place again.
         const RmItemList l = rm_img_items(rpt, blk.data(), "test");
         std::vector<uint8_t> rec(l.find(2, 3), l.find(2, 3) + kCitmSize);
         cv_addr_release(get_le32(rec.data() + CITM_CNV + cnv_off::ext_buf));
         put_le32(rec.data() + CITM_CNV + cnv_off::ext_buf, 0);
         ASSERT_EQ(rm_put_itm(rpt, l, rec.data()), 1);
         ASSERT_EQ(rm_exec_img(rpt, no), 1);
         std::vector<uint8_t> u = update(no, at_2_3, h1);
         ASSERT_EQ(rm_upd_itm(rpt, u.data(), 0, 0), 1);
       }, "......--ABC-", "......------"},
      {"the other report's item updated", [&] {
         std::vector<uint8_t> u = update(other_no, at_1_1, h3);
         ASSERT_EQ(rm_upd_itm(other, u.data(), 0, 0), 1);
       }, "......--ABC-", "GHI...------"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.run();
    EXPECT_EQ(kept(rpt, no), in_file(rpt, no));
    EXPECT_EQ(kept(other, other_no), in_file(other, other_no));
    // Two empty lists would be equal as well, so the count makes sure there was something to
    // compare.
    EXPECT_EQ(kept(rpt, no).size(), 2u);
    EXPECT_EQ(text(rpt, no), s.text);
    EXPECT_EQ(text(other, other_no), s.other_text);
  }
  for (uint32_t h : {h1, h2, h3}) cv_addr_release(h);
  rb_drop(other);
}

// The header an image keeps for its item updates stays equal to its block
// in the fields it keeps (number, rows, columns, handle, loaded flag):
// compiled, loaded, its blank-line fields rewritten in the block the way
// the executor writes them, in a second report open at the same time with
// the same image numbers, and after a report's end, when item updates
// read the file again and find no image left to update.
TEST_F(RmImages, AnImagesKeptHeaderStaysEqualToItsBlock) {
  char path2[kPmPathLen];
  rpt_blk* other = rb_report("OTHER", 80, path2);
  ASSERT_NE(other, nullptr);
  const std::vector<uint8_t> at_1_1 = item(1, 1, 3);
  std::vector<const uint8_t*> items{at_1_1.data()};
  // The 1 x 9 image gives the first report two headers of different size, so a mix-up between its
  // own images shows too.
  std::vector<uint8_t> b = block(2, 6, "......------"), wide = block(1, 9, "........."), b2 = b;
  const uint16_t no = rm_cmpl_img(rpt, b.data(), &items, nullptr);
  const uint16_t wide_no = rm_cmpl_img(rpt, wide.data(), &items, nullptr);
  const uint16_t other_no = rm_cmpl_img(other, b2.data(), &items, nullptr);
  ASSERT_EQ(other_no, no);
  // The kept fields of the block and of the kept header, as text.
  auto fields = [](const uint8_t* h) {
    return std::to_string(get_le16(h + IMG_NO)) + " " + std::to_string(get_le32(h + IMG_ROWS)) + "x" +
           std::to_string(get_le32(h + IMG_COLS)) + " " + std::to_string(get_le32(h + IMG_EXP)) + " " +
           std::to_string(h[IMG_LOADED]);
  };
  // Rebuilds a header from the kept image and compares it with the one in a freshly read block.
  // Only the five fields in the text are compared; the blank-line fields are not part of the kept
  // header.
  auto check = [&](rpt_blk* r, uint16_t n) {
    std::vector<uint8_t> blk;
    ASSERT_EQ(rm_img_block(r, n, &blk), 1);
    const RmExpImg* kept = rm_kept_img(r, n);
    ASSERT_NE(kept, nullptr);
    uint8_t head[IMG_TEXT];
    rm_kept_head(kept, head);
    EXPECT_EQ(fields(head), fields(blk.data())) << n;
  };
  char value[4] = "ABC";
  const uint32_t vh = cv_addr_put(value);
  // Returns result and status as one string, such as "1/" followed by RPT_OK, so that one
  // comparison covers both. The status is reset first because a failed update leaves its own
  // behind.
  auto upd = [&](rpt_blk* r, uint16_t n) {
    std::vector<uint8_t> u = update(n, at_1_1, vh);
    r->status = RPT_OK;
    const int done = rm_upd_itm(r, u.data(), 0, 0);
    return std::to_string(done) + "/" + std::to_string(r->status);
  };
  const std::string empty = "0/" + std::to_string(RPT_IMG_EMPTY), done = "1/" + std::to_string(RPT_OK);
  for (uint16_t n : {no, wide_no}) check(rpt, n);
  check(other, other_no);
  // Before a load the image counts as empty and can't be updated. After the first report's image
  // is loaded, the other report's image of the same number and this report's wide image must still
  // be refused.
  EXPECT_EQ(upd(rpt, no), empty);
  ASSERT_EQ(rm_exec_img(rpt, no), 1);
  check(rpt, no);
  check(other, other_no);
  EXPECT_EQ(upd(rpt, no), done);
  EXPECT_EQ(upd(other, other_no), empty);
  EXPECT_EQ(upd(rpt, wide_no), empty);
  {
    // A block read in place, then rewritten: the next read in place sees
    // the rewrite, not the copy the first read kept.
    uint8_t head[IMG_TEXT];
    // The view fills head and also returns a pointer to the record. After the rewrite both must
    // show 2, so neither may come from what the first view kept.
    uint16_t stored = 0;
    ASSERT_NE(rm_img_view(rpt, no, head, &stored), nullptr);
    EXPECT_EQ(head[IMG_BLANK_BEFORE], 0);
    std::vector<uint8_t> blk;
    ASSERT_EQ(rm_img_block(rpt, no, &blk, true), 1);
    blk[IMG_BLANK_BEFORE] = 2;
    ASSERT_EQ(rm_img_put(rpt, blk.data(), uint16_t(blk.size()), true), 1);
    const uint8_t* rec = rm_img_view(rpt, no, head, &stored);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(head[IMG_BLANK_BEFORE], 2);
    EXPECT_EQ(rec[IMG_BLANK_BEFORE], 2);
  }
  check(rpt, no);
  // Loads again after the rewrite, so the kept header is checked against a block whose blank-line
  // field has changed since the first load.
  ASSERT_EQ(rm_exec_img(rpt, no), 1);
  ASSERT_EQ(rm_exec_img(other, other_no), 1);
  check(rpt, no);
  check(other, other_no);
  EXPECT_EQ(upd(other, other_no), done);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rm_kept_img(other, other_no)->text), 3), "ABC");
  // The other report ends; a report made after it (at the same place,
  // maybe) keeps only its own images.
  rb_drop(other);
  char path3[kPmPathLen];
  rpt_blk* third = rb_report("THIRD", 80, path3);
  ASSERT_NE(third, nullptr);
  // At 3 x 4 this image can't be mistaken for the dropped report's 2 x 6 one, so a header left
  // over from that report would fail the check.
  std::vector<uint8_t> b3 = block(3, 4, "");
  const uint16_t third_no = rm_cmpl_img(third, b3.data(), nullptr, nullptr);
  check(third, third_no);
  // The number after the report's only image must find nothing kept.
  EXPECT_EQ(rm_kept_img(third, third_no + 1), nullptr);
  // The image has no items and was never loaded. The missing item decides the status, so it is
  // RPT_NO_ITEM and not RPT_IMG_EMPTY.
  EXPECT_EQ(upd(third, third_no), "0/" + std::to_string(RPT_NO_ITEM));
  EXPECT_EQ(upd(rpt, no), done);
  rb_drop(third);
  cv_addr_release(vh);
}

// OP_UPD_CHR as CALL calls it: the caller's PCB, then its area of five
// words, on the report image of the caller's current compiled image.
TEST_F(RmImages, OpUpdChrThroughTheRuntimeSubroutineTable) {
  // Goes through the table by name, as a runtime call would, so the test also covers the entry
  // itself. If the name is missing, row stays null and the test stops here.
  const RtFnsRow* row = nullptr;
  for (const RtFnsRow& r : int_fns_tbl)
    if (std::strcmp(r.name, "OP_UPD_CHR") == 0) row = &r;
  ASSERT_NE(row, nullptr);
  const uint16_t no = compile(block(2, 3));
  ASSERT_EQ(rm_exec_img(rpt, no), 1);
  std::vector<uint8_t> cimg(kCimgSize, 0);
  // Table entries count from 1, so one image needs two slots and slot 0 stays unused. The current
  // image is matched by its address, and the entry's rpt_img then names the report image to
  // update.
  PiImgEnt ents[2]{};
  ents[1].cimg = cimg.data();
  ents[1].rpt_img = no;
  PCB pcb{};
  pcb.img_tbl = ents;
  pcb.img_cnt = 1;
  pcb.rpt_blk = rpt;
  pcb.cur_img = cimg.data();
  // Packs the five words as bits, row, column, rows, columns, 4 bytes each. Negative numbers go in
  // as their two's complement, which is how row -1 and -2 columns reach the routine.
  auto area = [](int32_t bits, int32_t r, int32_t c, int32_t rows, int32_t cols) {
    std::vector<uint8_t> a(20);
    const int32_t v[5] = {bits, r, c, rows, cols};
    for (int i = 0; i < 5; ++i) put_le32(a.data() + 4 * i, uint32_t(v[i]));
    return a;
  };
  // Two rows by two columns from row 1, column 2 of a 2 x 3 image: columns 2 and 3 of both rows
  // get 0x20.
  std::vector<uint8_t> a = area(0x20, 1, 2, 2, 2);
  void* args[] = {&pcb, a.data()};
  EXPECT_EQ(row->fn(args, 2), 1);
  EXPECT_EQ(attrs(no), std::vector<std::string>({"0 20 20", "0 20 20"}));
  const struct Case {
    const char* what;
    bool report, image;
    std::vector<uint8_t> area;
  } refused[] = {
      {"no report", false, true, area(0x10, 1, 1, 1, 1)},
      {"no current image", true, false, area(0x10, 1, 1, 1, 1)},
      {"column 0", true, true, area(0x10, 1, 0, 1, 1)},
      {"row -1", true, true, area(0x10, -1, 1, 1, 1)},
      {"negative columns", true, true, area(0x10, 1, 1, 1, -2)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    // Both pointers are set again for each case, so a null from one case doesn't carry into the
    // next. The refused calls use 0x10, a bit the image doesn't have yet, so a cell changed by
    // mistake would show.
    pcb.rpt_blk = c.report ? rpt : nullptr;
    pcb.cur_img = c.image ? cimg.data() : nullptr;
    void* args2[] = {&pcb, const_cast<uint8_t*>(c.area.data())};
    EXPECT_EQ(row->fn(args2, 2), 0);
    EXPECT_EQ(attrs(no), std::vector<std::string>({"0 20 20", "0 20 20"}));
  }
}

}  // namespace
