// Report images compiled into a report, loaded into their expanded images
// and updated there, also by ILF code through OP_UPD_CHR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/fmfi.h"
#include "formats/emfmt.h"
#include "formats/pdf.h"
#include "formats/rptblk.h"
#include "foundation/coding.h"
#include "foundation/os.h"
#include "procrt/procrt.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmimg.h"
#include "report/rm.h"
#include "rtlib/rtfns.h"
#include "support/fmdata.h"
#include "support/report_buffers.h"

namespace {

std::vector<uint8_t> block(uint32_t rows, uint32_t cols, const std::string& text = "") {
  std::vector<uint8_t> b(rm_img_rec_len(rows, cols), 0);
  put_le32(b.data() + IMG_ROWS, rows);
  put_le32(b.data() + IMG_COLS, cols);
  b[IMG_SEP] = ' ';
  std::memset(b.data() + IMG_TEXT, ' ', size_t(rows) * cols);
  std::memcpy(b.data() + IMG_TEXT, text.data(), std::min(text.size(), size_t(rows) * cols));
  return b;
}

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
    ASSERT_TRUE(data.ok());
    setenv("KIVO_PRT_FI_DIR", data.dir.file("prt").c_str(), 1);
    rpt = rb_report("IMAGES", 80, path);
    ASSERT_NE(rpt, nullptr);
    ASSERT_EQ(rpt->status, RPT_OK);
  }
  void TearDown() override { rb_drop(rpt); }
  // Compiles an image with its characteristics.
  uint16_t compile(std::vector<uint8_t> b, const std::vector<std::vector<uint8_t>>& chrs = {}) {
    std::vector<const uint8_t*> c;
    for (const auto& x : chrs) c.push_back(x.data());
    return rm_cmpl_img(rpt, b.data(), nullptr, &c);
  }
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
        std::snprintf(w, sizeof w, "%s%x", c == 1 ? "" : " ", get_chr(nullptr, e, r, c));
        row += w;
      }
      out.push_back(row);
    }
    return out;
  }
  uint8_t loaded(uint16_t no) {
    std::vector<uint8_t> b;
    EXPECT_EQ(rm_img_block(rpt, no, &b), 1);
    return b.empty() ? 0xFF : b[IMG_LOADED];
  }
  size_t chr_records(uint16_t no) {
    size_t n = 0;
    uint8_t rec[kCchrSize] = {};
    put_le32(rec + CCHR_IMG_SEQ, no);
    if (!rm_rec_start(rpt->chr_arb, rec, kCchrSize)) return 0;
    while (rm_rec_next(rpt->chr_arb, rec, kCchrSize) && get_le32(rec + CCHR_IMG_SEQ) == no) ++n;
    return n;
  }
  FmDataDir data;
  char path[kPmPathLen];
  rpt_blk* rpt = nullptr;
};

TEST_F(RmImages, Compiling) {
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
  rpt->last_img = 6;
  uint16_t want = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ut_dbg[0] = '\0';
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
  ut_dbg[0] = '\0';
  EXPECT_EQ(rm_cmpl_img(rpt, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(ut_dbg, "cmpl_img - Bad img_blk pointer");
  EXPECT_EQ(rm_cmpl_img(nullptr, block(1, 1).data(), nullptr, nullptr), 0);
  EXPECT_STREQ(ut_dbg, "cmpl_img - Bad rpt_blk pointer");
}

TEST_F(RmImages, LoadingAppliesTheCharacteristicsKept) {
  const uint16_t no = compile(block(4, 5, "ABCDEFGHIJKLMNOPQRST"),
                              {chr(1, 2, 3, 3, 0x40, 0x2A), chr(4, 1, 1, 1, 0x80), chr(4, 2, 1, 1, 0x4080),
                               chr(4, 4, 1, 4, 0x100)});
  ASSERT_NE(no, 0);
  // The 3-row characteristic is three records; only 0x80 is dropped.
  EXPECT_EQ(chr_records(no), 5u);
  EXPECT_EQ(attrs(no), std::vector<std::string>({"0 0 0 0 0", "0 0 0 0 0", "0 0 0 0 0", "0 0 0 0 0"}));
  ASSERT_EQ(rm_exec_img(rpt, no), 1);
  EXPECT_EQ(attrs(no), std::vector<std::string>({"0 40 40 40 0", "0 40 40 40 0", "0 40 40 40 0", "0 4000 0 100 100"}));
  const RmExpImg* e = exp(no);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->text), 20), "ABCDEFGHIJKLMNOPQRST");
  uint8_t cell[kImgCellSize];
  EXPECT_EQ(get_chr(cell, e, 2, 3), 0x40u);
  EXPECT_EQ(cell[CELL_COLOUR], 0x2A);
  EXPECT_EQ(get_chr(nullptr, e, 32767, 3), 0u);
  EXPECT_EQ(e->row_flags[4], 1);
  EXPECT_EQ(e->row_flags[1], 0);
  EXPECT_EQ(loaded(no), 1);
}

TEST_F(RmImages, ACharacteristicLongerThanItsRowContinuesIntoTheNext) {
  const uint16_t no = compile(block(3, 5), {chr(1, 4, 1, 4, 0x20)});
  ASSERT_EQ(rm_exec_img(rpt, no), 1);
  EXPECT_EQ(attrs(no), std::vector<std::string>({"0 0 0 20 20", "20 20 0 0 0", "0 0 0 0 0"}));
}

TEST_F(RmImages, AnImageOfNoRowsLoadsAsItIs) {
  const uint16_t no = compile(block(0, 0));
  ASSERT_NE(no, 0);
  EXPECT_EQ(exp(no)->text, nullptr);
  EXPECT_EQ(rm_exec_img(rpt, no), 1);
  EXPECT_EQ(loaded(no), 0);
}

TEST_F(RmImages, Updates) {
  const uint16_t no = compile(block(3, 4), {chr(1, 1, 3, 4, 0x40)});
  ASSERT_EQ(rm_exec_img(rpt, no), 1);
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
    ut_dbg[0] = '\0';
    EXPECT_EQ(rm_upd_chr(rpt, c.upd, c.value, c.mask), c.result);
    EXPECT_EQ(attrs(no), c.attrs);
    EXPECT_STREQ(ut_dbg, c.fault);
  }
}

// OP_UPD_CHR as CALL calls it: the caller's PCB, then its area of five
// words, on the report image of the caller's current compiled image.
TEST_F(RmImages, OpUpdChrThroughTheRuntimeSubroutineTable) {
  const RtFnsRow* row = nullptr;
  for (const RtFnsRow& r : int_fns_tbl)
    if (std::strcmp(r.name, "OP_UPD_CHR") == 0) row = &r;
  ASSERT_NE(row, nullptr);
  const uint16_t no = compile(block(2, 3));
  ASSERT_EQ(rm_exec_img(rpt, no), 1);
  std::vector<uint8_t> cimg(kCimgSize, 0);
  PiImgEnt ents[2]{};
  ents[1].cimg = cimg.data();
  ents[1].rpt_img = no;
  PCB pcb{};
  pcb.img_tbl = ents;
  pcb.img_cnt = 1;
  pcb.rpt_blk = rpt;
  pcb.cur_img = cimg.data();
  auto area = [](int32_t bits, int32_t r, int32_t c, int32_t rows, int32_t cols) {
    std::vector<uint8_t> a(20);
    const int32_t v[5] = {bits, r, c, rows, cols};
    for (int i = 0; i < 5; ++i) put_le32(a.data() + 4 * i, uint32_t(v[i]));
    return a;
  };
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
    pcb.rpt_blk = c.report ? rpt : nullptr;
    pcb.cur_img = c.image ? cimg.data() : nullptr;
    void* args2[] = {&pcb, const_cast<uint8_t*>(c.area.data())};
    EXPECT_EQ(row->fn(args2, 2), 0);
    EXPECT_EQ(attrs(no), std::vector<std::string>({"0 20 20", "0 20 20"}));
  }
}

}  // namespace
