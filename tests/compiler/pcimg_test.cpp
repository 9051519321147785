// The images of a process: placement against the frame, the image text
// from ROW records, the CIMG record, the row labels and text buttons of
// its widgets, the image statements and the scan marks, on design records
// of TST 01 written by the data-directory loader and CFRM records written
// in place of the frame compile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/internal/pcchr.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfrm.h"
#include "compiler/internal/pcimg.h"
#include "compiler/internal/pcparts.h"
#include "foundation/coding.h"
#include "formats/formats.h"
#include "pccmpl_fixture.h"
#include "pcfrm_fixture.h"
#include "pcfld_fixture.h"
#include "foundation/codes.h"
#include "formats/design.h"
#include "procrt/procrt.h"
#include "rtlib/rtlib_testseam.h"

namespace {

// The directory entries and dictionary records of the design files the
// image compile opens.
const char kDesignFiles[] =
    "file SYSDIR\n"
    "rec 0=\"   \" 3=TST 6=01 8=IMAGE 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:94\n"
    "rec 0=\"   \" 3=TST 6=01 8=ROW 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:95\n"
    "rec 0=\"   \" 3=TST 6=01 8=WIDGET 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:96\n"
    "rec 0=\"   \" 3=TST 6=01 8=STMT 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:92\n";

// An IMAGE record line of ORDERS (type given) on frame (ftype, fno):
// image number, row, column, rows, columns (32767: not coded).
std::string image(uint8_t type, int ftype, int fno, int no, uint32_t row, uint32_t col, uint32_t rows, uint32_t cols,
                  const std::string& extra = "") {
  return "rec 0=u8:" + std::to_string(type) + " 1=ORDERS 31=u8:" + std::to_string(ftype) +
         " 32=u32:" + std::to_string(fno) + " 36=u8:" + std::to_string(no) + " 72=u32:" + std::to_string(row) +
         " 76=u32:" + std::to_string(col) + " 80=u32:" + std::to_string(rows) + " 84=u32:" + std::to_string(cols) +
         " 88=u32:32767 92=u32:32767 " + extra + "\n";
}
// A ROW record line of image `no` of frame (1, 1).
std::string row(uint8_t type, int no, uint32_t r, const std::string& text) {
  return "rec 0=u8:" + std::to_string(type) + " 1=ORDERS 31=u8:1 32=u32:1 36=u8:" + std::to_string(no) +
         " 40=u32:" + std::to_string(r) + " 44=\"" + text + "\"\n";
}

constexpr uint32_t kNc = 32767;

// The image text of a CIMG record, one string a row.
std::vector<std::string> text(const uint8_t* cimg) {
  std::vector<std::string> out;
  const uint8_t* t = emrec_img_text(cimg);
  uint32_t rows = get_le32(cimg + CIMG_TEXT_DIM), cols = get_le32(cimg + CIMG_TEXT_DIM + 4);
  for (uint32_t r = 0; t != nullptr && r < rows; ++r) out.push_back(bytes(t + size_t(r) * cols, cols));
  return out;
}

class PcImg : public PcSession {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    if (HasFatalFailure()) return;
    rtinit_reset_for_tests();
    ASSERT_EQ(rt_init(), 1);
    design(kDesignFiles);
  }
  void TearDown() override {
    rtinit_reset_for_tests();
    PcSession::TearDown();
  }
  // The compile of ORDERS (of the type) prepared with the design records
  // given; its IMAGE, ROW, WIDGET and STMT design files open.
  void prepare(uint8_t type, const std::string& images, const std::string& rows = "",
               const std::string& extra = "") {
    std::string text = "file IMAGE TST 01\n" + images;
    if (!rows.empty()) text += "file ROW TST 01\n" + rows;
    design(text + extra);
    name(type);
    std::memcpy(pc.ap, "TST", 3);
    std::memcpy(pc.ver, "01", 2);
    pc.scope = com->com_scope_lvl;
    pc.next_wdgt = 1;
    ASSERT_EQ(pc_prep(&pc), 1);
    pc.em[EM_PROC_TYPE] = type;
    std::memset(pc.dproc, ' ', kDprocSize);
    std::memcpy(pc.dproc, pcb.invoc + INVOC_TYPE, 31);
    pc.cap = pc_ap("TST", &pc);
    ASSERT_NE(pc.cap, nullptr);
    ASSERT_NE(pc_open_src(&pc, pc.cap, PCD_IMAGE), nullptr);
    // The others exist when the fixture wrote records to them.
    for (int slot : {PCD_ROW, PCD_WIDGET, PCD_STMT}) (void)pc_open_src(&pc, pc.cap, slot);
  }
  // A compiled frame: type, number, sequence, row, column, rows, columns
  // and the sizing code.
  void frame(uint8_t type, uint32_t no, uint32_t seq, uint32_t r, uint32_t c, uint32_t rows, uint32_t cols,
             uint8_t sizing = 0) {
    uint8_t f[kCfrmSize] = {};
    f[CFRM_TYPE] = type;
    put_le32(f + CFRM_NO, no);
    put_le32(f + CFRM_SEQ, seq);
    put_le32(f + CFRM_POS, r);
    put_le32(f + CFRM_POS + 4, c);
    put_le32(f + CFRM_POS + 8, rows);
    put_le32(f + CFRM_POS + 12, cols);
    f[CFRM_SIZING] = sizing;
    put_le16(f + CFRM_WDGT, kNoWdgt);
    ASSERT_EQ(emrec_put(pc.sub[PCS_CFRM], f, kCfrmSize), 1);
  }
  // The records of a sub-file in record-id order.
  std::vector<const uint8_t*> recs(PcSub s) {
    std::vector<const uint8_t*> out;
    for (uint32_t id = 1; pc.sub[s] != nullptr; ++id) {
      const uint8_t* r = rec_at(pc.sub[s], id);
      if (r == nullptr) break;
      out.push_back(r);
    }
    return out;
  }
  std::vector<std::string> errors() { return cmpl_errors(pcb.invoc + INVOC_NAME); }
  // A widget's text without its trailing blanks.
  static std::string wtext(const uint8_t* w) {
    std::string s = bytes(w + WDGT_ATTR + (mwdgt::text - mwdgt::border), kMwdgtText);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

std::string blanks_hex(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "20";
  return out;
}

// The fixture INPUT image: "1) ADD", "2) CHANGE" and "ENTER" rows, a blank
// row between; the CIMG record, its text, its label and button widgets.
TEST_F(PcImg, InputImageRecordTextLabelsAndButtons) {
  prepare(PT_INPUT, image(PT_INPUT, 1, 1, 1, 3, 5, 5, 20, "67=\"101\" 70=u8:7 71=u8:9 96=\"ab110c\" 102=1 103=0"),
          row(PT_INPUT, 1, 1, "   1) ADD") + row(PT_INPUT, 1, 2, "   2) CHANGE") + row(PT_INPUT, 1, 4, "  ENTER"));
  frame(1, 1, 1, 2, 3, 20, 60);
  ASSERT_EQ(pc_img(&pc), 1);
  std::vector<const uint8_t*> imgs = recs(PCS_CIMG);
  ASSERT_EQ(imgs.size(), 1u);
  const uint8_t* c = imgs[0];
  // The whole record, the text handle (in memory only) left out.
  std::vector<uint8_t> stored(c, c + kCimgSize);
  put_le32(stored.data() + CIMG_TEXT, 0);
  EXPECT_EQ(hex(stored.data(), kCimgSize),
            "01000000" "01" "00000000000000"                      // frame sequence, image number
            "04000000" "07000000" "05000000" "14000000"           // row, column, rows, columns
            "05000000" "14000000" "00010001" "00000000" "00000000" "00000000"  // text, switches, 40-51
            "07000000" "00000000" "00000000" "616231010063" "0000"  // byte 70, spacing, 96-101
            + blanks_hex(80) +                                     // IMAGE 104-183
            "01000000" "00000000" "00000000" "00000000"           // sequence, text, items, depth
            "ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000ffff0000"  // event points 41-46, totals
            "000000000000000000000000" "00000901" "00000000" "00000000"  // 196-219
            "00000000" "00000000" "ffff0000" "00000000");         // children, widget, switch 103
  EXPECT_EQ(get_le32(c + CIMG_FRM_SEQ), 1u);
  EXPECT_EQ(c[CIMG_NO], 1);
  // Row 3 and column 5 of the frame at (2, 3): 4, 7; 5 rows, 20 columns.
  EXPECT_EQ(hex(c + CIMG_POS, 24), "04000000" "07000000" "05000000" "14000000" "05000000" "14000000");
  EXPECT_EQ(hex(c + CIMG_SW_67, 4), "00010001");
  EXPECT_EQ(c[CIMG_I70], 7);
  EXPECT_EQ(c[CIMG_I71], 9);
  EXPECT_EQ(hex(c + CIMG_SPACING, 8), "00000000" "00000000");
  EXPECT_EQ(hex(c + CIMG_I96, 6), "616231" "0100" "63");
  EXPECT_EQ(c[CIMG_SW_102], 1);
  EXPECT_EQ(c[CIMG_SW_103], 0);
  EXPECT_EQ(get_le32(c + CIMG_SEQ), 1u);
  for (int ep = 0; ep < 7; ++ep) EXPECT_EQ(get_le16(c + CIMG_EP + 4 * ep), kInstNoCode) << ep;
  EXPECT_EQ(get_le16(c + CIMG_WDGT), kNoWdgt);  // no design widget, no "DEFAULT AUTOFRAME"
  EXPECT_EQ(get_le16(pc.em + EM_IMG_CNT), 2);
  EXPECT_EQ(text(c), (std::vector<std::string>{pad("   1) ADD", 20), pad("   2) CHANGE", 20), std::string(20, ' '),
                                               pad("  ENTER", 20), std::string(20, ' ')}));
  // The frame's first and last image.
  const uint8_t* f = rec_at(pc.sub[PCS_CFRM], 1);
  EXPECT_EQ(get_le16(f + CFRM_IMG_FIRST), 1);
  EXPECT_EQ(get_le16(f + CFRM_IMG_LAST), 1);

  // Labels of the three rows with text (leading blanks skipped), then one
  // button for each of the two rows of the run at column 4.
  std::vector<const uint8_t*> w = recs(PCS_WDGT);
  ASSERT_EQ(w.size(), 5u);
  struct Want {
    uint32_t kind, row, col, rows, cols;
    const char* text;
  };
  const Want want[] = {{4, 1, 4, 1, 6, "1) ADD"},
                       {4, 2, 4, 1, 9, "2) CHANGE"},
                       {4, 4, 3, 1, 5, "ENTER"},
                       {6, 1, 3, 1, 10, "ADD"},
                       {6, 2, 3, 1, 10, "CHANGE"}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(get_le32(w[i] + WDGT_KIND), want[i].kind);
    EXPECT_EQ(get_le16(w[i] + WDGT_IMG_SEQ), 1);
    EXPECT_EQ(get_le32(w[i] + WDGT_POS), want[i].row);
    EXPECT_EQ(get_le32(w[i] + WDGT_POS + 4), want[i].col);
    EXPECT_EQ(get_le32(w[i] + WDGT_POS + 8), want[i].rows);
    EXPECT_EQ(get_le32(w[i] + WDGT_POS + 12), want[i].cols);
    EXPECT_EQ(wtext(w[i]), want[i].text);
    EXPECT_EQ(get_le16(w[i] + WDGT_NO), i + 1);
  }
  // Labels in style "["; buttons take their values and shortcut letters.
  const int style = WDGT_ATTR + (mwdgt::wtype - mwdgt::border);
  const int shortcut = WDGT_ATTR + (mwdgt::shortcut - mwdgt::border);
  EXPECT_EQ(w[0][style], '[');
  EXPECT_EQ(w[3][style], 1);
  EXPECT_EQ(w[3][shortcut], 'A');
  EXPECT_EQ(w[4][shortcut], 'C');
  EXPECT_EQ(get_le16(w[3] + WDGT_DRAG + (mwdgt::option - mwdgt::drag_ap)), 1);
  EXPECT_EQ(get_le16(w[4] + WDGT_DRAG + (mwdgt::option - mwdgt::drag_ap)), 2);
  EXPECT_TRUE(errors().empty());
}

// The image widget: "DEFAULT AUTOFRAME" with the image's own design widget
// (kind 3) merged in, compiled before the row labels; the shortcut letter
// of that design widget is taken, so the button "ADD" gets "D".
TEST_F(PcImg, ImageWidgetAndDesignShortcuts) {
  const char widgets[] =
      "file WIDGET TST 01\n"
      "rec 0=u32:0 4=u8:0 5=\"DEFAULT AUTOFRAME\" 35=u8:0 36=u32:0 40=u8:0 41=u8:0 44=u32:0 48=u32:0 "
      "52=u32:0 56=u8:0 60=u32:0 72=AUTOFRAME\n"
      "rec 0=u32:3 4=u8:2 5=ORDERS 35=u8:1 36=u32:1 40=u8:1 41=u8:0 44=u32:0 48=u32:32767 52=u32:32767 "
      "56=u8:0 60=u32:0 532=A\n";
  prepare(PT_INPUT, image(PT_INPUT, 1, 1, 1, 1, 1, 2, 20),
          row(PT_INPUT, 1, 1, "   1) ADD") + row(PT_INPUT, 1, 2, "   2) CHANGE"), widgets);
  frame(1, 1, 1, 1, 1, 20, 60);
  ASSERT_EQ(pc_img(&pc), 1);
  std::vector<const uint8_t*> imgs = recs(PCS_CIMG);
  ASSERT_EQ(imgs.size(), 1u);
  EXPECT_EQ(get_le16(imgs[0] + CIMG_WDGT), 1);
  std::vector<const uint8_t*> w = recs(PCS_WDGT);
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(get_le32(w[0] + WDGT_KIND), 3u);
  EXPECT_EQ(bytes(w[0] + WDGT_NAME, 9), "AUTOFRAME");
  const int shortcut = WDGT_ATTR + (mwdgt::shortcut - mwdgt::border);
  EXPECT_EQ(get_le32(w[3] + WDGT_KIND), 6u);
  EXPECT_EQ(w[3][shortcut], 'D');
  EXPECT_EQ(w[4][shortcut], 'C');
}

// Two buttons whose texts start with the same letter get different
// letters.
TEST_F(PcImg, ButtonsStartingAlikeGetDifferentLetters) {
  prepare(PT_INPUT, image(PT_INPUT, 1, 1, 1, 1, 1, 2, 20),
          row(PT_INPUT, 1, 1, "1) Save") + row(PT_INPUT, 1, 2, "2) Send"));
  frame(1, 1, 1, 1, 1, 20, 60);
  ASSERT_EQ(pc_img(&pc), 1);
  std::vector<const uint8_t*> w = recs(PCS_WDGT);
  ASSERT_EQ(w.size(), 4u);
  const int shortcut = WDGT_ATTR + (mwdgt::shortcut - mwdgt::border);
  EXPECT_EQ(w[2][shortcut], 'S');
  EXPECT_EQ(w[3][shortcut], 'E');
  EXPECT_EQ(get_le32(w[2] + WDGT_POS + 4), 1u);
  EXPECT_EQ(get_le32(w[2] + WDGT_POS + 12), 7u);
}

// Placement against the frame: coded positions count from the frame's,
// sizes not coded take the rest of the frame; a frame with a sizing code
// takes its own position and collects the largest extent.
TEST_F(PcImg, PlacementAgainstTheFrame) {
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t row, col, rows, cols;
    uint32_t before;  // spacing before (32767 not coded)
    uint8_t sizing;
    uint32_t frows;   // the frame's rows (columns 60)
    const char* pos;  // CIMG row, column, rows, columns
    const char* extent;
  };
  const Case cases[] = {
      {"coded", PT_INPUT, 3, 5, 4, 10, kNc, 0, 20, "04000000" "07000000" "04000000" "0a000000", "0000000000000000"},
      {"not coded", PT_INPUT, kNc, kNc, kNc, kNc, kNc, 0, 20, "02000000" "03000000" "14000000" "3c000000",
       "0000000000000000"},
      {"sizing", PT_INPUT, 3, 5, 4, 10, 2, 1, 20, "02000000" "03000000" "04000000" "0a000000",
       "04000000" "0a000000"},
      {"sizing output", PT_OUTPUT, 3, 5, 4, 10, 2, 1, 20, "02000000" "03000000" "04000000" "0a000000",
       "06000000" "0a000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::string sp = "88=u32:" + std::to_string(c.before);
    prepare(c.type, image(c.type, 1, 1, 1, c.row, c.col, c.rows, c.cols, sp));
    frame(1, 1, 1, 2, 3, c.frows, 60, c.sizing);
    EXPECT_EQ(pc_img(&pc), 1);
    std::vector<const uint8_t*> imgs = recs(PCS_CIMG);
    ASSERT_EQ(imgs.size(), 1u);
    EXPECT_EQ(hex(imgs[0] + CIMG_POS, 16), c.pos);
    EXPECT_EQ(hex(rec_at(pc.sub[PCS_CFRM], 1) + CFRM_EXTENT, 8), c.extent);
  }
}

// Images refused with 102000: the image is not written, its sequence not
// taken, and a kind-3 error names its IMAGE record; an image of a frame
// not compiled is skipped silently.
TEST_F(PcImg, RefusedImagesAreNotWritten) {
  struct Case {
    const char* what;
    uint32_t row, col, rows, cols;
    uint8_t sizing;
    uint32_t frows;
    uint32_t msg;  // 0: skipped without error
    int fno;       // the image's frame number
  };
  const Case cases[] = {
      {"rows not coded on a sizing frame", 1, 1, kNc, 10, 1, 20, kPcMsgImgPlace, 1},
      {"columns not coded on a sizing frame", 1, 1, 4, kNc, 1, 20, kPcMsgImgPlace, 1},
      {"below the frame", 18, 1, 4, 10, 0, 20, kPcMsgImgPlace, 1},
      {"right of the frame", 1, 55, 4, 10, 0, 20, kPcMsgImgPlace, 1},
      {"larger than the sized frame's rows", 1, 1, 24, 10, 1, 20, kPcMsgImgPlace, 1},
      {"frame not compiled", 1, 1, 4, 10, 0, 20, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    prepare(PT_INPUT, image(PT_INPUT, 1, c.fno, 1, c.row, c.col, c.rows, c.cols) +
                          image(PT_INPUT, 1, 1, 2, 1, 1, 2, 5));
    frame(1, 1, 1, 2, 3, c.frows, 60, c.sizing);
    EXPECT_EQ(pc_img(&pc), c.msg != 0 ? 0 : 1);
    // Only the second image is written, as sequence 1.
    std::vector<const uint8_t*> imgs = recs(PCS_CIMG);
    ASSERT_EQ(imgs.size(), 1u);
    EXPECT_EQ(imgs[0][CIMG_NO], 2);
    EXPECT_EQ(get_le32(imgs[0] + CIMG_SEQ), 1u);
    EXPECT_EQ(get_le16(pc.em + EM_IMG_CNT), 2);
    std::vector<std::string> errs = errors();
    ASSERT_EQ(errs.size(), c.msg != 0 ? 1u : 0u);
    if (c.msg == 0) continue;
    auto r = reinterpret_cast<const uint8_t*>(errs[0].data());
    EXPECT_EQ(get_le32(r + cmplerr_off::msg_no), c.msg);
    EXPECT_EQ(get_le16(r + cmplerr_off::kind), PCE_IMAGE);
    EXPECT_EQ(r[cmplerr_off::rec + dimg::no], 1);
  }
}

// The text: no ROW records give an all-blank text; a longer text is cut
// at the image width; rows are placed by their row numbers.
TEST_F(PcImg, TextFromRowRecords) {
  prepare(PT_INPUT, image(PT_INPUT, 1, 1, 1, 1, 1, 2, 8) + image(PT_INPUT, 1, 1, 2, 4, 1, 3, 8),
          row(PT_INPUT, 2, 2, "ABCDEFGHIJKL") + row(PT_INPUT, 2, 3, "X"));
  frame(1, 1, 1, 1, 1, 20, 60);
  ASSERT_EQ(pc_img(&pc), 1);
  std::vector<const uint8_t*> imgs = recs(PCS_CIMG);
  ASSERT_EQ(imgs.size(), 2u);
  EXPECT_EQ(text(imgs[0]), (std::vector<std::string>{std::string(8, ' '), std::string(8, ' ')}));
  EXPECT_EQ(text(imgs[1]), (std::vector<std::string>{std::string(8, ' '), "ABCDEFGH", pad("X", 8)}));
  // The label of the cut row is as wide as the image.
  std::vector<const uint8_t*> w = recs(PCS_WDGT);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(get_le32(w[0] + WDGT_POS + 12), 8u);
  EXPECT_EQ(get_le16(w[0] + WDGT_IMG_SEQ), 2);
  const uint8_t* f = rec_at(pc.sub[PCS_CFRM], 1);
  EXPECT_EQ(get_le16(f + CFRM_IMG_FIRST), 1);
  EXPECT_EQ(get_le16(f + CFRM_IMG_LAST), 2);
}

// Which processes get row labels and text buttons: not OUTPUT; INQ only on
// frames of type 14.
TEST_F(PcImg, LabelsAndButtonsByProcessType) {
  struct Case {
    uint8_t type;
    uint8_t ftype;
    size_t labels, buttons;
  };
  const Case cases[] = {{PT_INPUT, 1, 2, 2}, {PT_OUTPUT, 1, 0, 0}, {PT_INQ, 1, 2, 0}, {PT_INQ, 14, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.ftype));
    TearDown();
    SetUp();
    std::string img = image(c.type, c.ftype, 1, 1, 1, 1, 3, 20);
    std::string rows = "rec 0=u8:" + std::to_string(c.type) + " 1=ORDERS 31=u8:" + std::to_string(c.ftype) +
                       " 32=u32:1 36=u8:1 40=u32:1 44=\"1) ONE\"\n" + "rec 0=u8:" + std::to_string(c.type) +
                       " 1=ORDERS 31=u8:" + std::to_string(c.ftype) + " 32=u32:1 36=u8:1 40=u32:3 44=\"  \"\n" +
                       "rec 0=u8:" + std::to_string(c.type) + " 1=ORDERS 31=u8:" + std::to_string(c.ftype) +
                       " 32=u32:1 36=u8:1 40=u32:2 44=\"2) TWO\"\n";
    prepare(c.type, img, rows);
    frame(c.ftype, 1, 1, 1, 1, 20, 60);
    ASSERT_EQ(pc_img(&pc), 1);
    size_t labels = 0, buttons = 0;
    for (const uint8_t* w : recs(PCS_WDGT)) {
      labels += get_le32(w + WDGT_KIND) == 4;
      buttons += get_le32(w + WDGT_KIND) == 6;
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(buttons, c.buttons);
  }
}

// The buttons of an image's text, one row each.
TEST(PcImgButtons, ParseButtonLengths) {
  struct Case {
    const char* row;
    uint32_t c;
    uint32_t len, kind, value;
  };
  const Case cases[] = {
      {"1) ADD              ", 1, 6, 1, 1},       // starts at column 0
      {"  12) CHANGE  X     ", 4, 10, 2, 12},     // two digits, text to two blanks
      {"xx1) ADD            ", 3, 0, 0, 0},       // no blank before the start
      {" x1) ADD            ", 3, 7, 2, 1},       // the start is two columns before ")"
      {"  1)ADD             ", 3, 0, 0, 0},       // no blank after ")"
      {"  a) ADD            ", 3, 0, 0, 0},       // no digit before ")"
      {"ENTER               ", 4, 5, 5, 304},
      {"  RETURN TO MENU    ", 7, 14, 6, 304},
      {"END                 ", 2, 3, 3, 274},
      {"SCAN                ", 3, 4, 4, 257},
      {"ENTER               ", 3, 0, 0, 0},       // the word must end at c
      {"   1) A B C D E F GH", 4, 18, 2, 1},      // runs to the row's end
      {"1) ADD              ", 18, 0, 0, 0},      // c beyond columns - 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row + std::string(" at ") + std::to_string(c.c));
    std::string t = c.row;
    uint8_t cimg[kCimgSize] = {};
    put_le32(cimg + CIMG_TEXT_DIM, 1);
    put_le32(cimg + CIMG_TEXT_DIM + 4, uint32_t(t.size()));
    emrec_set_img_text(cimg, reinterpret_cast<uint8_t*>(t.data()));
    uint32_t kind = 0, value = 0;
    EXPECT_EQ(parse_but_len(cimg, 0, c.c, &kind, &value), c.len);
    if (c.len != 0) {
      EXPECT_EQ(kind, c.kind);
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(parse_but_len(cimg, 1, c.c, &kind, &value), 0u);  // outside the text
    emrec_set_img_text(cimg, nullptr);
  }
}

// Scan marks: an item whose field a SCAN and an AT FIELD statement of its
// image both name gets 0x80000 in its attribute mask; a field named by one
// of them only, an item of another image, and names given outside an image
// do not.
TEST_F(PcImg, ScanMarksNeedBothStatements) {
  prepare(PT_INPUT, image(PT_INPUT, 1, 1, 1, 1, 1, 2, 8));
  frame(1, 1, 1, 1, 1, 20, 60);
  ASSERT_EQ(pc_img(&pc), 1);
  auto item = [&](uint32_t img, uint32_t col, const char* name) {
    uint8_t r[kCitmSize] = {};
    put_le32(r + CITM_IMG_SEQ, img);
    put_le32(r + CITM_ROW, 1);
    put_le32(r + CITM_COL, col);
    std::memcpy(r + CITM_FLD_AP, "TST", 3);
    std::memset(r + CITM_FLD_NAME, ' ', 22);
    std::memcpy(r + CITM_FLD_NAME, name, std::strlen(name));
    put_le32(r + CITM_ATTR_MSK, 0x10);
    ASSERT_EQ(emrec_put(pc.sub[PCS_CITM], r, kCitmSize), 1);
  };
  item(1, 1, "PART-A");
  item(1, 10, "PART-B");
  item(2, 1, "PART-A");
  auto operand = [](const char* name, uint16_t occ) {
    std::vector<uint8_t> o(30, ' ');
    put_le16(o.data(), occ);
    put_le16(o.data() + 2, 0);
    std::memcpy(o.data() + 4, "TST", 3);
    std::memcpy(o.data() + 7, name, std::strlen(name));
    return o;
  };
  uint8_t cimg[kCimgSize] = {};
  put_le32(cimg + CIMG_SEQ, 1);
  pc_add_scan(operand("PART-A", 1).data(), 66, &pc);  // outside an image: ignored
  pc.cur_img = cimg;
  pc_add_scan(operand("PART-A", 1).data(), 66, &pc);
  pc_add_scan(operand("PART-A", 2).data(), 5, &pc);   // another occurrence: an entry of its own
  pc_add_scan(operand("PART-A", 2).data(), 66, &pc);
  pc_add_scan(operand("PART-B", 1).data(), 66, &pc);
  pc_add_scan(operand("PART-B", 1).data(), 3, &pc);   // another opcode: ignored
  pc.cur_img = nullptr;
  can_scan_stmt(&pc, cimg);
  std::vector<const uint8_t*> items = recs(PCS_CITM);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(get_le32(items[0] + CITM_ATTR_MSK), 0x80010u);
  EXPECT_EQ(get_le32(items[1] + CITM_ATTR_MSK), 0x10u);
  EXPECT_EQ(get_le32(items[2] + CITM_ATTR_MSK), 0x10u);
  EXPECT_TRUE(can_scan(items[0], 1, cimg));
  EXPECT_FALSE(can_scan(items[0], 0, cimg));
}

// The image statements: event point 41 of the image compiles into the
// image's first entry, under the image sequence as TOC owner; a statement
// that does not compile fails the images.
TEST_F(PcImg, ImageStatements) {
  prepare(PT_INPUT, image(PT_INPUT, 1, 1, 1, 1, 1, 2, 8) + image(PT_INPUT, 1, 1, 2, 4, 1, 2, 8),
          row(PT_INPUT, 2, 1, "TOTAL"),
          "process TST 01 INPUT ORDERS\n"
          "stmt TST 01 INPUT ORDERS ftype=1 frame=1 image=2 ep=41 END\n"
          "stmt TST 01 INPUT ORDERS ftype=1 frame=1 image=2 ep=44 END\n");
  frame(1, 1, 1, 1, 1, 20, 60);
  ASSERT_EQ(pc_img(&pc), 1);
  std::vector<const uint8_t*> imgs = recs(PCS_CIMG);
  ASSERT_EQ(imgs.size(), 2u);
  for (int ep = 0; ep < 6; ++ep) EXPECT_EQ(get_le16(imgs[0] + CIMG_EP + 4 * ep), kInstNoCode) << ep;
  const uint8_t* c = imgs[1];
  EXPECT_NE(get_le16(c + CIMG_EP), kInstNoCode);
  EXPECT_EQ(get_le16(c + CIMG_EP + 4), kInstNoCode);
  EXPECT_NE(get_le16(c + CIMG_EP + 12), kInstNoCode);
  std::vector<const uint8_t*> toc = recs(PCS_TOC);
  ASSERT_EQ(toc.size(), 2u);
  EXPECT_EQ(toc[0][TOC_EP], 41);
  EXPECT_EQ(get_le16(toc[0] + TOC_OWNER), 2);
  EXPECT_EQ(toc[1][TOC_EP], 44);
  // The image look-up (which the row label of image 2 filled) gives the
  // record as rewritten.
  const uint8_t* cached = pc_find_cimg(&pc, pc_find_cfrm(&pc, 1, 1), 2);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(hex(cached + CIMG_EP, 24), hex(c + CIMG_EP, 24));
}

TEST_F(PcImg, FailingImageStatementFailsTheImages) {
  prepare(PT_INPUT, image(PT_INPUT, 1, 1, 1, 1, 1, 2, 8), "",
          "process TST 01 INPUT ORDERS\n"
          "stmt TST 01 INPUT ORDERS ftype=1 frame=1 image=1 ep=41 REFRESH \"TEMP NOSUCH\"\n"
          "stmt TST 01 INPUT ORDERS ftype=1 frame=1 image=1 ep=41 END\n");
  frame(1, 1, 1, 1, 1, 20, 60);
  EXPECT_EQ(pc_img(&pc), 0);
  std::vector<const uint8_t*> imgs = recs(PCS_CIMG);
  ASSERT_EQ(imgs.size(), 1u);
  EXPECT_EQ(get_le16(imgs[0] + CIMG_EP), kInstNoCode);
}

// Without the IMAGE design file nothing is done.
TEST_F(PcImg, NoImageFileDoesNothing) {
  prepare(PT_INPUT, image(PT_INPUT, 1, 1, 1, 1, 1, 2, 8));
  frame(1, 1, 1, 1, 1, 20, 60);
  put_le32(pc.cap + CAP_DSGN_H + 4 * PCD_IMAGE, 0);
  EXPECT_EQ(pc_img(&pc), 1);
  EXPECT_TRUE(recs(PCS_CIMG).empty());
}

}  // namespace

namespace {

// The images of an INPUT process compiled through the driver, after its
// frames: one frame without and one with a sizing code.
class PcImgCmpl : public PcFrmTest {
 protected:
  void SetUp() override {
    PcFrmTest::SetUp();
    if (HasFatalFailure()) return;
    design(
        "file SYSDIR\n"
        "rec 0=\"   \" 3=TST 6=01 8=IMAGE 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:97\n"
        "rec 0=\"   \" 3=TST 6=01 8=ROW 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:98\n"
        "process TST 01 INPUT ENTRY desc=\"Entry\" stamp=9000,500\n"
        "file FRAME TST 01\n" +
        frame_line(PT_INPUT, "ENTRY", 1, 1) + frame_line(PT_INPUT, "ENTRY", 1, 2, "84=u8:1"));
  }
  static std::string img(int fno, int no, uint32_t rows, uint32_t cols) {
    return "rec 0=u8:2 1=ENTRY 31=u8:1 32=u32:" + std::to_string(fno) + " 36=u8:" + std::to_string(no) +
           " 72=u32:1 76=u32:1 80=u32:" + std::to_string(rows) + " 84=u32:" + std::to_string(cols) +
           " 88=u32:32767 92=u32:32767\n";
  }
};

TEST_F(PcImgCmpl, ImagesFollowTheCompiledFrames) {
  design("file IMAGE TST 01\n" + img(1, 1, 3, 20) + img(2, 1, 4, 30) + img(2, 2, 2, 10) +
         "file ROW TST 01\nrec 0=u8:2 1=ENTRY 31=u8:1 32=u32:1 36=u8:1 40=u32:2 44=\"1) ADD\"\n");
  ASSERT_EQ(compile(PT_INPUT, "ENTRY"), 1) << testing::PrintToString(error_msgs());
  std::vector<std::vector<uint8_t>> imgs = recs(PCS_CIMG, kCimgSize);
  ASSERT_EQ(imgs.size(), 3u);
  std::vector<std::vector<uint8_t>> frms = recs(PCS_CFRM, kCfrmSize);
  ASSERT_EQ(frms.size(), 2u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(get_le32(imgs[i].data() + CIMG_SEQ), i + 1);
  EXPECT_EQ(get_le32(imgs[0].data() + CIMG_FRM_SEQ), get_le32(frms[0].data() + CFRM_SEQ));
  EXPECT_EQ(get_le32(imgs[1].data() + CIMG_FRM_SEQ), get_le32(frms[1].data() + CFRM_SEQ));
  // The first frame's image at its position; the sized frame's images at
  // the frame's own, its extent the largest of them.
  EXPECT_EQ(hex(imgs[0].data() + CIMG_POS, 16), "02000000" "03000000" "03000000" "14000000");
  EXPECT_EQ(hex(imgs[2].data() + CIMG_POS, 16), "02000000" "03000000" "02000000" "0a000000");
  EXPECT_EQ(hex(frms[1].data() + CFRM_EXTENT, 8), "04000000" "1e000000");
  EXPECT_EQ(hex(frms[0].data() + CFRM_IMG_FIRST, 4), "0100" "0100");
  EXPECT_EQ(hex(frms[1].data() + CFRM_IMG_FIRST, 4), "0200" "0300");
  EXPECT_EQ(get_le16(pc.em + EM_IMG_CNT), 4);
  EXPECT_EQ(text(imgs[0].data())[1], pad("1) ADD", 20));
}

// An image refused on the sized frame fails the compile with its error;
// the frames and the other image are still written.
TEST_F(PcImgCmpl, RefusedImageFailsTheCompile) {
  design("file IMAGE TST 01\n" + img(1, 1, 3, 20) + img(2, 1, 32767, 30));
  EXPECT_EQ(compile(PT_INPUT, "ENTRY"), 0);
  EXPECT_EQ(error_msgs(), std::vector<uint32_t>{kPcMsgImgPlace});
  EXPECT_EQ(recs(PCS_CIMG, kCimgSize).size(), 1u);
  EXPECT_EQ(recs(PCS_CFRM, kCfrmSize).size(), 2u);
}

}  // namespace
