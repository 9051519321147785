// The items of an image: CITM records with their conversion block,
// placement errors, characteristic runs (along masks, merged into CCHR
// records), totals and accumulators, and the data look-ups of a group key
// (TDLU to CDLU), on the fixture dictionary of TST 01 (ORDERS) with an
// ITEM design file of the process ORDERS.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcfrm.h"
#include "compiler/internal/pcitm.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "formats/formats.h"
#include "pccmpl_fixture.h"
#include "pcfld_fixture.h"
#include "rtlib/rtlib_testseam.h"

namespace {

constexpr uint32_t kRows = 6, kCols = 40;

// An ITEM record line of the process ORDERS (INPUT) on frame 0/1, image 1:
// the field at row and column, every binary byte set, then the extras.
std::string item(uint32_t row, uint32_t col, const std::string& field, const std::string& extra = "") {
  return "rec 0=u8:2 1=ORDERS 31=u8:0 32=u32:1 36=u8:1 40=u32:" + std::to_string(row) + " 44=u32:" +
         std::to_string(col) + " 48=u32:0 52=u32:0 56=u8:0 59=u8:0 61=TST 64=" + field +
         " 86=u16:1 88=0 95=u8:0 129=0000 196=u32:0 201=u8:0 202=u8:0 203=u8:0 " + extra + "\n";
}

class PcItm : public PcFld {
 protected:
  void SetUp() override {
    PcFld::SetUp();
    if (HasFatalFailure()) return;
    rtinit_reset_for_tests();
    ASSERT_EQ(rt_init(), 1);
    std::memset(pc.dproc, ' ', kDprocSize);
    pc.dproc[0] = PT_INPUT;
    std::memcpy(pc.dproc + 1, "ORDERS", 6);
    pc.em[EM_PROC_TYPE] = PT_INPUT;
    pc.cap = cap;
    frame(0);
    std::memset(cimg, 0, sizeof cimg);
    put_le32(cimg + CIMG_FRM_SEQ, 1);
    cimg[CIMG_NO] = 1;
    put_le32(cimg + CIMG_POS + 8, kRows);
    put_le32(cimg + CIMG_POS + 12, kCols);
    put_le32(cimg + CIMG_SEQ, 1);
    text.assign(size_t(kRows) * kCols, ' ');
    ASSERT_EQ(emrec_put(pc.sub[PCS_CIMG], cimg, kCimgSize), 1);
  }
  // WQTY: a work field whose first range check is GE 5.
  std::string extra_dict() const override {
    return "file SYSDIR\n"
           "rec 0=\"   \" 3=TST 6=01 8=ITEM 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:94\n"
           "rec 0=\"   \" 3=TST 6=01 8=WIDGET 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:96\n"
           "element TST 01 WQTY work=1 number=1000005 offset=0 len=4 type=5 digits=9 null=0 mask=-999999999 "
           "516=u8:2 518=5\n";
  }
  void TearDown() override {
    emrec_set_img_text(cimg, nullptr);
    rtinit_reset_for_tests();
    PcFld::TearDown();
  }
  // The compiled frame 1 of a type, sequence 1.
  void frame(uint8_t type) {
    uint8_t f[kCfrmSize] = {};
    f[CFRM_TYPE] = type;
    put_le32(f + CFRM_NO, 1);
    put_le32(f + CFRM_SEQ, 1);
    uint8_t old[kCfrmSize];
    std::memcpy(old, f, kCfrmSize);
    if (emrec_read_key(pc.sub[PCS_CFRM], 0, old, kCfrmSize, ARB_HOLD)) {
      ASSERT_EQ(emrec_put(pc.sub[PCS_CFRM], f, kCfrmSize, fm_rewrite), 1);
    } else {
      ASSERT_EQ(emrec_put(pc.sub[PCS_CFRM], f, kCfrmSize), 1);
    }
  }
  // Writes the ITEM records and compiles the image with the image text.
  int compile(const std::string& items) {
    design("file ITEM TST 01\n" + items);
    // The driver opens the WIDGET design file before the images.
    (void)pc_open_src(&pc, cap, PCD_WIDGET);
    put_le32(cimg + CIMG_TEXT_DIM, kRows);
    put_le32(cimg + CIMG_TEXT_DIM + 4, kCols);
    emrec_set_img_text(cimg, reinterpret_cast<uint8_t*>(text.data()));
    return pc_itm(&pc, cimg);
  }
  // Records of a sub-file in key order.
  std::vector<std::vector<uint8_t>> all(PcSub s, uint16_t len) { return pc_sub_copies(pc.sub[s], len, "test walk"); }
  // Message numbers of the compile errors, in order.
  std::vector<uint32_t> messages() {
    return cmpl_msgs(cmpl_errors(nullptr));
  }
  uint8_t cimg[kCimgSize];
  std::string text;
};

// A plain ALPHA item: position and size, the field's references, the
// conversion block's stored address bytes, the marker, the image's item
// range and the one characteristic run the item owns.
TEST_F(PcItm, PlainItemRecord) {
  ASSERT_EQ(compile(item(2, 5, "NOTE")), 1);
  EXPECT_EQ(messages(), std::vector<uint32_t>{});
  auto itms = all(PCS_CITM, kCitmSize);
  ASSERT_EQ(itms.size(), 1u);
  const uint8_t* c = itms[0].data();
  EXPECT_EQ(hex(c, 12), "01000000" "02000000" "05000000");
  EXPECT_EQ(get_le32(c + CITM_LAST_POS), 2u);
  EXPECT_EQ(get_le32(c + CITM_LAST_POS + 4), 20u);  // 16 characters from column 5
  EXPECT_EQ(get_le16(c + CITM_NO), 1);
  EXPECT_EQ(bytes(c + CITM_FLD_AP, 3), "TST");
  EXPECT_EQ(bytes(c + CITM_FLD_NAME, 4), "NOTE");
  EXPECT_EQ(get_le16(c + CITM_OCC), 1);
  EXPECT_EQ(get_le32(c + CITM_FLD_OFF), 24u);
  EXPECT_EQ(get_le16(c + CITM_WDGT), 0xFFFF);
  EXPECT_EQ(get_le16(c + CITM_EP), kInstNoCode);
  EXPECT_EQ(bytes(c + CITM_FILE, 8), "ORDERS  ");
  const uint8_t* cnv = c + CITM_CNV;
  EXPECT_EQ(cnv[cnv_off::type], kElemAlpha);
  EXPECT_NE(get_le32(cnv + cnv_off::int_addr), 0u);
  EXPECT_EQ(get_le32(cnv + cnv_off::int_ref), get_le32(c + CITM_SAVE_DLN));
  EXPECT_EQ(cnv[cnv_off::int_ref_ind], 1);
  EXPECT_EQ(cnv[cnv_off::addr_mode], 1);  // the null value's kind: a file field
  // The null-value reference of a file field: CFI number and offset.
  EXPECT_EQ(get_le16(cnv + cnv_off::null_addr + 2), 24);
  EXPECT_EQ(get_le16(pc.em + EM_ITM_CNT), 1);
  EXPECT_EQ(get_le16(cimg + CIMG_ITM_FIRST), 1);
  EXPECT_EQ(get_le16(cimg + CIMG_ITM_LAST), 1);
  // The stored image record has them too: the image step passes a copy.
  auto imgs = all(PCS_CIMG, kCimgSize);
  ASSERT_EQ(imgs.size(), 1u);
  EXPECT_EQ(get_le16(imgs[0].data() + CIMG_ITM_FIRST), 1);
  EXPECT_EQ(get_le16(imgs[0].data() + CIMG_ITM_LAST), 1);
  // Display code "0": alignment switch; blanks at 89 and 91 add mask bits.
  EXPECT_EQ(get_le32(c + CITM_ATTR), 0u);
  EXPECT_EQ(get_le32(c + CITM_ATTR_MSK), 0x1044u);
  EXPECT_EQ(c[CITM_I202 + 2], 1);
  auto chr = all(PCS_CCHR, kCchrSize);
  ASSERT_EQ(chr.size(), 1u);
  EXPECT_EQ(hex(chr[0].data(), 32), "01000000" "02000000" "05000000" "01000000" "10000000" "0a200000" "00000000"
                                    "01000000");
}

// Placement: an item below its image is skipped without an error; one
// that runs past the image's columns fails with 101900; one over another
// item or over image text fails with 101890. Failed items write nothing.
struct PlaceCase {
  const char* what;
  uint32_t row, col;
  bool text_under;
  const char* extra;  // ITEM bytes of the second item
  std::vector<uint32_t> msgs;
  size_t items;
};
class PcItmPlace : public PcItm, public ::testing::WithParamInterface<PlaceCase> {};
TEST_P(PcItmPlace, Placement) {
  const PlaceCase& p = GetParam();
  if (p.text_under) text[size_t(3 - 1) * kCols + (10 - 1)] = 'X';
  ASSERT_EQ(compile(item(1, 1, "NOTE") + item(p.row, p.col, "NOTE", p.extra)), 1);
  EXPECT_EQ(messages(), p.msgs) << p.what;
  EXPECT_EQ(all(PCS_CITM, kCitmSize).size(), p.items) << p.what;
  EXPECT_EQ(all(PCS_CCHR, kCchrSize).size(), p.items) << p.what;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, PcItmPlace,
    ::testing::Values(PlaceCase{"row beyond the image", kRows + 1, 1, false, "", {}, 1},
                      PlaceCase{"eight columns from the fourth last", 2, kCols - 3, false, "52=u32:8", {kPcMsgItmOutside}, 1},
                      PlaceCase{"over the first item", 1, 10, false, "", {kPcMsgItmOverlap}, 1},
                      PlaceCase{"over image text", 3, 2, true, "", {kPcMsgItmOverlap}, 1},
                      PlaceCase{"clear", 3, 2, false, "", {}, 2}));

// A CITM record of an ALPHA item with an edit mask, for the run table.
std::vector<uint8_t> alpha_item(const char* mask, uint32_t width) {
  std::vector<uint8_t> c(kCitmSize, 0);
  put_le32(c.data() + CITM_IMG_SEQ, 1);
  put_le32(c.data() + CITM_ROW, 2);
  put_le32(c.data() + CITM_COL, 3);
  put_le32(c.data() + CITM_LAST_POS, 2);
  put_le32(c.data() + CITM_LAST_POS + 4, 3 + width - 1);
  c[CITM_CNV + cnv_off::type] = kElemAlpha;
  std::memset(c.data() + CITM_CNV + cnv_off::alp_mask, ' ', kCnvMaskLen);
  std::memcpy(c.data() + CITM_CNV + cnv_off::alp_mask, mask, std::strlen(mask));
  return c;
}

std::string runs_text(const std::vector<PcChrRun>& runs) {
  std::string s;
  char b[80];
  for (const PcChrRun& r : runs) {
    std::snprintf(b, sizeof b, "%u,%u %ux%u %x/%x;", r.row, r.col, r.rows, r.cols, r.bits, r.mask);
    s += b;
  }
  return s;
}

// The runs of an ALPHA mask: stretches without "*" take the data bits,
// stretches of "*" the literal bits without 0x304F and the literal mask
// with 0x40; a mask shorter than the item leaves the rest of the row.
struct RunCase {
  const char* mask;
  uint32_t width;
  const char* runs;
};
class PcItmRuns : public ::testing::TestWithParam<RunCase> {};
TEST_P(PcItmRuns, AlphaMask) {
  const RunCase& p = GetParam();
  auto c = alpha_item(p.mask, p.width);
  EXPECT_EQ(runs_text(pc_itm_runs(c.data(), 0x200B, 0x3C3F, 0x304F | 0x200, 0x3C3F)), p.runs) << p.mask;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, PcItmRuns,
    ::testing::Values(RunCase{"XX**XX", 6, "2,3 1x2 200b/3c3f;2,5 1x2 200/3c7f;2,7 1x2 200b/3c3f;"},
                      RunCase{"XX**XX", 8, "2,3 1x2 200b/3c3f;2,5 1x2 200/3c7f;2,7 1x2 200b/3c3f;2,9 1x2 200b/3c3f;"},
                      RunCase{"", 5, "2,3 1x5 200b/3c3f;"},
                      RunCase{"**X", 3, "2,3 1x2 200/3c7f;2,5 1x1 200b/3c3f;"}));

// A characteristic with bit 27 is never cut: a run under it changes
// nothing; a characteristic without owner is cut into the parts beside
// the run and the part under it, which takes the run's owners and bits.
TEST_F(PcItm, SubdivKeepsBit27AndCutsUnowned) {
  auto chr = [](uint32_t row, uint32_t col, uint32_t cols, uint32_t bits, uint32_t owner) {
    std::vector<uint8_t> r(kCchrSize, 0);
    put_le32(r.data() + CCHR_IMG_SEQ, 1);
    put_le32(r.data() + CCHR_POS, row);
    put_le32(r.data() + CCHR_POS + 4, col);
    put_le32(r.data() + CCHR_POS + 8, 1);
    put_le32(r.data() + CCHR_POS + 12, cols);
    put_le32(r.data() + CCHR_ATTR, bits);
    put_le32(r.data() + CCHR_OWNER, owner);
    return r;
  };
  ARB* arb = pc.sub[PCS_CCHR];
  auto kept = chr(1, 1, 10, 0x08000004, 0);
  auto cut = chr(2, 1, 10, 0x4, 0);
  ASSERT_EQ(emrec_put(arb, kept.data(), kCchrSize), 1);
  ASSERT_EQ(emrec_put(arb, cut.data(), kCchrSize), 1);
  subdiv_cchr(chr(1, 3, 4, 0x1, 7).data(), arb, 0xF);
  subdiv_cchr(chr(2, 3, 4, 0x1, 7).data(), arb, 0xF);
  std::string got;
  for (const auto& r : all(PCS_CCHR, kCchrSize)) {
    char b[64];
    std::snprintf(b, sizeof b, "%u,%u+%u %x o%u;", get_le32(r.data() + CCHR_POS), get_le32(r.data() + CCHR_POS + 4),
                  get_le32(r.data() + CCHR_POS + 12), get_le32(r.data() + CCHR_ATTR), get_le32(r.data() + CCHR_OWNER));
    got += b;
  }
  EXPECT_EQ(got, "1,1+10 8000004 o0;2,1+2 4 o0;2,3+4 1 o7;2,7+4 4 o0;");
}

// A run over nothing is written as it is; one reaching past a record is
// merged where they meet and written beside it.
TEST_F(PcItm, SubdivWritesTheRestOfARun) {
  ARB* arb = pc.sub[PCS_CCHR];
  std::vector<uint8_t> r(kCchrSize, 0);
  put_le32(r.data() + CCHR_IMG_SEQ, 1);
  put_le32(r.data() + CCHR_POS, 1);
  put_le32(r.data() + CCHR_POS + 4, 5);
  put_le32(r.data() + CCHR_POS + 8, 1);
  put_le32(r.data() + CCHR_POS + 12, 4);
  put_le32(r.data() + CCHR_ATTR, 0x10);
  subdiv_cchr(r.data(), arb, 0xFF);
  put_le32(r.data() + CCHR_POS + 4, 3);
  put_le32(r.data() + CCHR_ATTR, 0x01);
  put_le32(r.data() + CCHR_OWNER, 9);
  subdiv_cchr(r.data(), arb, 0x0F);
  std::string got;
  for (const auto& c : all(PCS_CCHR, kCchrSize)) {
    char b[64];
    std::snprintf(b, sizeof b, "%u+%u %x o%u;", get_le32(c.data() + CCHR_POS + 4), get_le32(c.data() + CCHR_POS + 12),
                  get_le32(c.data() + CCHR_ATTR), get_le32(c.data() + CCHR_OWNER));
    got += b;
  }
  // Columns 3-4 new; 5-6 merged (0x10 kept, 0x01 added) and owned; 7-8 the first run's rest.
  EXPECT_EQ(got, "3+2 1 o9;5+2 11 o9;7+2 10 o0;");
}

// A look-up keyed by the group KEYGRP (PART-A twice, PART-B) over three
// items: one CDLU record, made when the third item completes the key;
// only the third item is the look-up's last; each item refers to its
// member in the look-up record.
TEST_F(PcItm, GroupKeyLookupOverThreeItems) {
  const std::string lk = "96=TST 99=ORDERS 107=KEYGRP 129=0101";
  ASSERT_EQ(compile(item(1, 1, "PART-A", "95=u8:1 " + lk) + item(2, 1, "PART-A", "86=u16:2 95=u8:2 " + lk) +
                    item(3, 1, "PART-B", "95=u8:2 " + lk)),
            1);
  EXPECT_EQ(messages(), std::vector<uint32_t>{});
  auto itms = all(PCS_CITM, kCitmSize);
  ASSERT_EQ(itms.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(get_le16(itms[i].data() + CITM_DLU), 1) << i;
    EXPECT_EQ(itms[i][CITM_LKP_LAST], i == 2 ? 1 : 0) << i;
    EXPECT_EQ(itms[i][CITM_LKP_DONE], 0) << i;  // the image does not ask for it
    EXPECT_EQ(get_le32(itms[i].data() + CITM_ATTR_MSK) & 0x80000u, 0x80000u) << i;
  }
  // The members' offsets 0, 4 and 8 in the record view: three references.
  EXPECT_NE(get_le32(itms[0].data() + CITM_LKP_DLN), get_le32(itms[1].data() + CITM_LKP_DLN));
  EXPECT_NE(get_le32(itms[1].data() + CITM_LKP_DLN), get_le32(itms[2].data() + CITM_LKP_DLN));
  auto dlu = all(PCS_CDLU, kCdluSize);
  ASSERT_EQ(dlu.size(), 1u);
  const uint8_t* d = dlu[0].data();
  EXPECT_EQ(get_le16(d + CDLU_NO), 1);
  EXPECT_NE(get_le32(d + CDLU_HDL_DLN), 0u);
  EXPECT_NE(get_le32(d + CDLU_REC_DLN), 0u);
  EXPECT_EQ(get_le32(d + CDLU_FIRST_ITM), 1u);
  EXPECT_EQ(d[CDLU_PARTIAL], 1);
  EXPECT_EQ(d[CDLU_FAIL], 1);
  EXPECT_EQ(all(PCS_TDLU, kTdluSize).size(), 0u);
}

// A key item whose key field is no key of the look-up file fails with
// 102900 naming the field; the item itself stays.
TEST_F(PcItm, KeyItemOnANonKeyField) {
  ASSERT_EQ(compile(item(1, 1, "NOTE", "95=u8:1 96=TST 99=ORDERS 107=NOTE")), 1);
  auto errs = cmpl_errors(nullptr);
  ASSERT_EQ(errs.size(), 1u);
  const uint8_t* e = reinterpret_cast<const uint8_t*>(errs[0].data());
  EXPECT_EQ(get_le32(e + cmplerr_off::msg_no), kPcMsgNotKey);
  EXPECT_EQ(get_le16(e + cmplerr_off::kind), PCE_ITEM);
  EXPECT_EQ(bytes(e + cmplerr_off::name, 5), "NOTE ");
  EXPECT_EQ(all(PCS_CITM, kCitmSize).size(), 1u);
  EXPECT_EQ(all(PCS_CDLU, kCdluSize).size(), 0u);
}

// An item whose field has a range check gets its check compiled into its
// event point 82; an item without checks has none.
TEST_F(PcItm, RangeCheckCompiledIntoTheItemsEntry) {
  ASSERT_EQ(compile(item(1, 1, "WQTY") + item(2, 1, "NOTE")), 1);
  EXPECT_EQ(messages(), std::vector<uint32_t>{});
  auto itms = all(PCS_CITM, kCitmSize);
  ASSERT_EQ(itms.size(), 2u);
  EXPECT_NE(get_le16(itms[0].data() + CITM_EP), kInstNoCode);
  EXPECT_EQ(get_le16(itms[1].data() + CITM_EP), kInstNoCode);
}

// An item's design widget of style 3 gets the data resource named after
// its field and occurrence; the item refers to its WDGT record.
TEST_F(PcItm, ItemWidgetWithADataResource) {
  ASSERT_EQ(compile(item(2, 5, "NOTE") + "file WIDGET TST 01\n"
                    "rec 0=u32:5 4=u8:2 5=ORDERS 35=u8:0 36=u32:1 40=u8:1 41=u8:0 44=u32:0 48=u32:2 52=u32:5 "
                    "56=u8:0 60=u32:0 64=u32:1 68=u32:16 72=ITEMW 136=u8:7 488=u16:65535 540=u8:3\n"),
            1);
  auto itms = all(PCS_CITM, kCitmSize);
  ASSERT_EQ(itms.size(), 1u);
  EXPECT_EQ(get_le16(itms[0].data() + CITM_WDGT), 1);
  auto w = all(PCS_WDGT, kWdgtSize);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0][WDGT_RES_KIND], 3);
  EXPECT_EQ(bytes(w[0].data() + WDGT_RES_NAME, 25), "NOTE                  001");
}

// A total item (frame type 0, total code 1) keeps the data-layout number
// of its field's first occurrence after the conversion block, which stays
// whole; an accumulator (frame type 2, kind 4) keeps its occurrence too,
// registers its totals and has byte 12 of its conversion block cleared.
TEST_F(PcItm, TotalAndAccumulatorItems) {
  ASSERT_EQ(compile(item(1, 1, "WTOTAL", "86=u16:2 202=u8:1")), 1);
  auto itms = all(PCS_CITM, kCitmSize);
  ASSERT_EQ(itms.size(), 1u);
  uint8_t c1[kCelemSize];
  ASSERT_EQ(pc_fld("TST", "WTOTAL                ", 1, c1, &pc), 1);
  EXPECT_EQ(get_le32(itms[0].data() + CITM_TOT_DLN), get_le32(c1 + CELEM_DLN));
  EXPECT_EQ(get_le16(itms[0].data() + CITM_TOT_OCC), 0);
  EXPECT_EQ(itms[0][CITM_CNV + cnv_off::int_addr_ind], 1);
  EXPECT_EQ(cimg[CIMG_TOTALS], 1);
  EXPECT_EQ(pc.em[EM_TOTALS], 1);
  EXPECT_EQ(cimg[CIMG_ACC], 0);
  // The image's TOTAL statement is compiled into its generated-total entry.
  EXPECT_EQ(messages(), std::vector<uint32_t>{});
  EXPECT_NE(get_le16(cimg + CIMG_EP_TOTALS), 0);
  EXPECT_NE(get_le16(cimg + CIMG_EP_TOTALS), kInstNoCode);
}

TEST_F(PcItm, AccumulatorItem) {
  // An OUTPUT process: its module has the SUM sub-file.
  name(PT_OUTPUT);
  ASSERT_EQ(pc_prep(&pc), 1);
  ASSERT_NE(pc.sub[PCS_SUM], nullptr);
  pc.dproc[0] = PT_OUTPUT;
  pc.em[EM_PROC_TYPE] = PT_OUTPUT;
  frame(2);
  ASSERT_EQ(compile(item(1, 1, "WTOTAL", "0=u8:3 31=u8:2 59=u8:4 86=u16:3")), 1);
  EXPECT_EQ(messages(), std::vector<uint32_t>{});
  auto itms = all(PCS_CITM, kCitmSize);
  ASSERT_EQ(itms.size(), 1u);
  EXPECT_NE(get_le32(itms[0].data() + CITM_TOT_DLN), 0u);
  EXPECT_EQ(get_le16(itms[0].data() + CITM_TOT_OCC), 3);
  EXPECT_EQ(itms[0][CITM_CNV + cnv_off::int_addr_ind], 0);
  EXPECT_EQ(cimg[CIMG_ACC], 1);
  EXPECT_EQ(cimg[CIMG_TOTALS], 0);
  auto sums = all(PCS_SUM, kSumSize);
  ASSERT_EQ(sums.size(), 3u);  // one per occurrence
  for (const auto& s : sums) EXPECT_EQ(s[SUM_ACC], 1);
}

}  // namespace

namespace {

// The runs of a date item follow the chunks of its compiled display mask:
// date parts take the data bits, the literal between them the literal
// bits without 0x300F; a chunk past the item's last column is cut.
struct DateRunCase {
  const char* mask;
  uint32_t width;
  const char* runs;
};
class PcItmDateRuns : public ::testing::TestWithParam<DateRunCase> {};
TEST_P(PcItmDateRuns, ChunksOfTheMask) {
  const DateRunCase& p = GetParam();
  std::vector<uint8_t> c(kCitmSize, 0);
  put_le32(c.data() + CITM_ROW, 1);
  put_le32(c.data() + CITM_COL, 1);
  put_le32(c.data() + CITM_LAST_POS, 1);
  put_le32(c.data() + CITM_LAST_POS + 4, p.width);
  c[CITM_CNV + cnv_off::type] = kElemDateBj;
  std::memset(c.data() + CITM_CNV + cnv_off::dat_ds_mask, ' ', kCnvMaskLen);
  std::memcpy(c.data() + CITM_CNV + cnv_off::dat_ds_mask, p.mask, std::strlen(p.mask));
  c[CITM_CNV + cnv_off::dat_ds_len] = uint8_t(std::strlen(p.mask));
  EXPECT_EQ(runs_text(pc_itm_runs(c.data(), 0x200B, 0x3C3F, 0x300F | 0x200, 0x3C3F)), p.runs) << p.mask;
}
INSTANTIATE_TEST_SUITE_P(Cases, PcItmDateRuns,
                         ::testing::Values(DateRunCase{"~8Z/~7Z", 5, "1,1 1x2 200b/3c3f;1,3 1x1 200/3c3f;1,4 1x2 200b/3c3f;"},
                                           DateRunCase{"~8Z/~7Z", 4, "1,1 1x2 200b/3c3f;1,3 1x1 200/3c3f;1,4 1x1 200b/3c3f;"}));

}  // namespace

namespace {

// The image look-up cache (filled before the items, e.g. by a widget of
// the image) takes what the items changed in the image's record, so a
// later rewrite through the cache (a child's count) keeps the item range.
TEST_F(PcItm, ImageCacheTakesTheItemsChanges) {
  uint8_t* c = pc_find_cimg(&pc, pc_find_cfrm(&pc, 0, 1), 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(get_le16(c + CIMG_ITM_FIRST), 0);
  ASSERT_EQ(compile(item(2, 5, "NOTE")), 1);
  c = pc_find_cimg(&pc, pc_find_cfrm(&pc, 0, 1), 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(get_le16(c + CIMG_ITM_FIRST), 1);
  EXPECT_EQ(get_le16(c + CIMG_ITM_LAST), 1);
}

}  // namespace

namespace {

// Total items in two images of one module: each image's TOTAL statements
// are compiled into its own generated-total entry (the second image's code
// after the first's), and each image, like the module, says it has totals.
TEST_F(PcItm, TotalsInTwoImages) {
  ASSERT_EQ(compile(item(1, 1, "WTOTAL", "86=u16:2 202=u8:1")), 1);
  uint8_t second[kCimgSize];
  std::memcpy(second, cimg, kCimgSize);
  put_le32(second + CIMG_SEQ, 2);
  second[CIMG_NO] = 2;
  put_le16(second + CIMG_ITM_FIRST, 0);
  put_le16(second + CIMG_ITM_LAST, 0);
  second[CIMG_TOTALS] = 0;
  ASSERT_EQ(emrec_put(pc.sub[PCS_CIMG], second, kCimgSize), 1);
  design("file ITEM TST 01\n" + item(2, 1, "WTOTAL", "36=u8:2 86=u16:3 202=u8:1"));
  emrec_set_img_text(second, reinterpret_cast<uint8_t*>(text.data()));
  ASSERT_EQ(pc_itm(&pc, second), 1);
  emrec_set_img_text(second, nullptr);
  EXPECT_EQ(messages(), std::vector<uint32_t>{});
  for (const uint8_t* c : {static_cast<const uint8_t*>(cimg), static_cast<const uint8_t*>(second)}) {
    EXPECT_EQ(c[CIMG_TOTALS], 1);
    EXPECT_NE(get_le16(c + CIMG_EP_TOTALS), kInstNoCode);
  }
  EXPECT_NE(get_le32(cimg + CIMG_EP_TOTALS), get_le32(second + CIMG_EP_TOTALS));
  EXPECT_EQ(pc.em[EM_TOTALS], 1);
  auto itms = all(PCS_CITM, kCitmSize);
  ASSERT_EQ(itms.size(), 2u);
  EXPECT_EQ(get_le32(itms[1].data() + CITM_IMG_SEQ), 2u);
  EXPECT_EQ(get_le32(itms[1].data() + CITM_TOT_DLN), get_le32(itms[0].data() + CITM_TOT_DLN));
}

}  // namespace
