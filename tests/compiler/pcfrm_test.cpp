// The frame compile through the driver: the CFRM records of an INPUT
// process's two frames, the checks that refuse a frame (still written,
// the compile failing), the display switch by process type, the standard
// frames of report processes, and the next-frame chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/formats.h"
#include "compiler/internal/pcfrm.h"
#include "foundation/coding.h"
#include "foundation/codes.h"
#include "pcfrm_fixture.h"

namespace {

class PcFrm : public PcFrmTest {};

// ENTRY: frame 1 displayed with sizing code 2 and a break field, frame 2
// displayed without; one statement of frame 2 names the alternate image.
TEST_F(PcFrm, InputProcessFramesIntoTheirRecords) {
  design(std::string("process TST 01 INPUT ENTRY desc=\"Entry\" stamp=9000,500\n") + "file FRAME TST 01\n" +
         frame_line(PT_INPUT, "ENTRY", 1, 1, "67=1 84=u8:2 85=101 103=TST 106=PART-A 128=u16:0 89=1") +
         frame_line(PT_INPUT, "ENTRY", 1, 2, "67=1 66=u8:1 99=u8:1 100=u8:7 132=u32:77") +
         "stmt TST 01 INPUT ENTRY ftype=1 frame=2 ep=22 END\n");
  ASSERT_EQ(compile(PT_INPUT, "ENTRY"), 1) << get_le32(pc.em + EM_ERRNO);
  auto frames = recs(PCS_CFRM, kCfrmSize);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(get_le16(pc.em + EM_FRM_CNT), 2);
  const uint8_t* f1 = frames[0].data();
  const uint8_t* f2 = frames[1].data();
  EXPECT_EQ(hex(f1, 20), "01000000" "01000000" "01000000" "0101" "0000" "00000000");
  EXPECT_EQ(hex(f1 + CFRM_POS, 16), "02000000" "03000000" "0a000000" "28000000");
  EXPECT_EQ(f1[CFRM_SIZING], 2);
  EXPECT_EQ(hex(f1 + CFRM_SW_85, 3), "010001");
  EXPECT_EQ(f1[CFRM_BYPASS], 1);
  EXPECT_EQ(bytes(f1 + CFRM_BRK_AP, 25), "TST" + pad("PART-A", 22));
  EXPECT_EQ(get_le16(f1 + CFRM_BRK_OCC), 1);  // an occurrence of 0 is the first
  // INPUT frames chain in sequence order.
  EXPECT_EQ(get_le32(f1 + CFRM_NEXT), 2u);
  EXPECT_EQ(get_le32(f2 + CFRM_NEXT), 0u);
  EXPECT_EQ(get_le32(f2 + CFRM_SEQ), 2u);
  EXPECT_EQ(f2[CFRM_STD], 1);
  EXPECT_EQ(f2[CFRM_F100], 7);
  EXPECT_EQ(get_le32(f2 + CFRM_F132), 77u);
  // No break field: blanks and occurrence 0.
  EXPECT_EQ(bytes(f2 + CFRM_BRK_AP, 25), std::string(25, ' '));
  EXPECT_EQ(get_le16(f2 + CFRM_BRK_OCC), 0);
  // Frame 2's statement: event point 22 has code, the others none.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get_le16(f2 + CFRM_EP + 4 * i) == kInstNoCode, i != 1) << i;
  for (const uint8_t* f : {f1, f2}) {
    if (f == f1) {
      for (int i = 0; i < 5; ++i) EXPECT_EQ(get_le16(f + CFRM_EP + 4 * i), kInstNoCode);
    }
    EXPECT_EQ(get_le16(f + CFRM_WDGT), 65535);
    EXPECT_EQ(get_le32(f + CFRM_TEXT), 0u);
  }
  EXPECT_TRUE(errors().empty());
}

// Each check refuses the frame with its message: the frame is still
// written and the compile fails. A sizing code is refused only after a
// displayed frame.
TEST_F(PcFrm, ChecksRefuseTheFrameButWriteIt) {
  struct Case {
    const char* name;
    std::string first;   // extras of frame 1
    std::string second;  // extras of frame 2
    uint32_t msg;        // 0: accepted
  };
  const Case cases[] = {
      {"MODE0", "", "66=u8:0", 101920},
      {"MODE4", "", "66=u8:4", 101920},
      {"TYPE12", "", "31=u8:12", 100850},
      {"TYPE14", "", "31=u8:14", 0},
      {"SIZE5", "", "84=u8:5", 101930},
      {"STD3", "", "99=u8:3", 101940},
      {"LATE", "67=1", "84=u8:1", 102220},
      {"EARLY", "67=0", "84=u8:1", 0},
      {"SIZEFIRST", "67=1 84=u8:3", "", 0},
  };
  std::string text = "file FRAME TST 01\n";
  for (const Case& c : cases)
    text += frame_line(PT_INPUT, c.name, 1, 1, c.first) + frame_line(PT_INPUT, c.name, 1, 2, c.second);
  std::string procs;
  for (const Case& c : cases) procs += std::string("process TST 01 INPUT ") + c.name + " stamp=9000,600\n";
  design(procs + text);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ok = compile(PT_INPUT, c.name);
    EXPECT_EQ(ok, c.msg == 0 ? 1 : 0);
    EXPECT_EQ(recs(PCS_CFRM, kCfrmSize).size(), 2u);
    std::vector<uint32_t> msgs = error_msgs();
    if (c.msg == 0) {
      EXPECT_TRUE(msgs.empty());
    } else {
      ASSERT_EQ(msgs.size(), 1u);
      EXPECT_EQ(msgs[0], c.msg);
      std::string e0 = errors()[0];
      auto r = reinterpret_cast<const uint8_t*>(e0.data());
      EXPECT_EQ(get_le16(r + cmplerr_off::kind), PCE_FRAME);
      EXPECT_EQ(get_le32(r + cmplerr_off::rec + dfrm::no), 2u);
    }
  }
}

// The display switch is forced off for ACTION, UPDATE, STATUS and JOB
// processes and for OUTPUT ones but on frames of type 14.
TEST_F(PcFrm, DisplaySwitchByProcessType) {
  struct Case {
    uint8_t type;
    const char* word;
    int ftype;
    uint8_t display;
  };
  const Case cases[] = {{PT_INPUT, "INPUT", 1, 1},    {PT_MENU, "MENU", 1, 1},     {PT_ACTION, "ACTION", 1, 0},
                        {PT_UPDATE, "UPDATE", 1, 0},  {PT_STATUS, "STATUS", 1, 0}, {PT_JOB, "JOB", 1, 0},
                        {PT_OUTPUT, "OUTPUT", 1, 0},  {PT_OUTPUT, "OUTPUT", 14, 1}};
  for (const Case& c : cases) {
    std::string proc = std::string("D") + c.word + std::to_string(c.ftype);
    design(std::string("process TST 01 ") + c.word + " " + proc + " stamp=9000,700\nfile FRAME TST 01\n" +
           frame_line(c.type, proc, c.ftype, 1, "67=1"));
    int ok = compile(c.type, proc.c_str());
    (void)ok;
    auto frames = recs(PCS_CFRM, kCfrmSize);
    ASSERT_FALSE(frames.empty()) << proc;
    EXPECT_EQ(frames[0][CFRM_DISPLAY], c.display) << proc;
  }
}

// An OUTPUT process with a heading code but both heading switches off gets
// the page and column heading frames; a report process other than itself
// gets frame 13.
TEST_F(PcFrm, StandardFramesOfReportProcesses) {
  design("process TST 01 OUTPUT LIST stamp=9000,800 382=H\n"
         "process TST 01 OUTPUT PLAIN stamp=9000,801\n"
         "process TST 01 OUTPUT COLS stamp=9000,802 381=1\n"
         "process TST 01 9 ASK stamp=9000,803 213=TST 216=LIST\n"
         "file FRAME TST 01\n" +
         frame_line(PT_OUTPUT, "LIST", 1, 1));
  struct Case {
    uint8_t type;
    const char* name;
    std::vector<int> types;
  };
  const Case cases[] = {{PT_OUTPUT, "LIST", {1, 10, 11}},
                        {PT_OUTPUT, "PLAIN", {}},
                        {PT_OUTPUT, "COLS", {10, 11}},
                        {PT_INQ, "ASK", {13}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compile(c.type, c.name);
    auto frames = recs(PCS_CFRM, kCfrmSize);
    std::vector<int> types;
    for (const auto& f : frames) types.push_back(f[CFRM_TYPE]);
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(get_le16(pc.em + EM_FRM_CNT), c.types.size());
    for (const auto& f : frames) {
      if (f[CFRM_TYPE] < 10) continue;
      const uint8_t* r = f.data();
      EXPECT_EQ(r[CFRM_IMG_MODE], 1);
      EXPECT_EQ(hex(r + CFRM_POS, 16), "01000000010000000100000001000000");
      EXPECT_EQ(r[CFRM_F100], 255);
      EXPECT_EQ(r[CFRM_DISPLAY], 0);
      EXPECT_EQ(bytes(r + CFRM_BRK_AP, 25), std::string(25, ' '));
      EXPECT_EQ(get_le32(r + CFRM_TEXT), 0u);
    }
  }
}

// Report frames chain while frame type and break field stay the same;
// a frame of another type starts a new chain.
TEST_F(PcFrm, ReportFramesChainByTypeAndBreakField) {
  design("process TST 01 OUTPUT CHAIN stamp=9000,900\nfile FRAME TST 01\n" +
         frame_line(PT_OUTPUT, "CHAIN", 1, 1, "103=TST 106=PART-A") +
         frame_line(PT_OUTPUT, "CHAIN", 1, 2, "103=TST 106=PART-A") +
         frame_line(PT_OUTPUT, "CHAIN", 2, 1, "103=TST 106=PART-A") + frame_line(PT_OUTPUT, "CHAIN", 2, 2) +
         frame_line(PT_OUTPUT, "CHAIN", 2, 3));
  compile(PT_OUTPUT, "CHAIN");
  auto frames = recs(PCS_CFRM, kCfrmSize);
  ASSERT_EQ(frames.size(), 5u);
  std::vector<uint32_t> next;
  for (const auto& f : frames) next.push_back(get_le32(f.data() + CFRM_NEXT));
  // Sequences in key order: (1,1) 1, (1,2) 2, (2,1) 3, (2,2) 4, (2,3) 5;
  // frame (2,1) has a break field, (2,2) and (2,3) none.
  EXPECT_EQ(next, (std::vector<uint32_t>{2, 0, 0, 5, 0}));
}

// Frame texts of frame types 8 and 9: zero bytes become blanks, the
// length stops at the last non-blank, the text is a constant.
TEST_F(PcFrm, FrameTextIsAConstant) {
  design("process TST 01 MENU TEXTS stamp=9000,950\nfile FRAME TST 01\n" +
         frame_line(PT_MENU, "TEXTS", 8, 1, "136=Hello 141=zero:1 142=there 131=1") +
         frame_line(PT_MENU, "TEXTS", 9, 1) + frame_line(PT_MENU, "TEXTS", 1, 1, "136=ignored"));
  ASSERT_EQ(compile(PT_MENU, "TEXTS"), 1);
  auto frames = recs(PCS_CFRM, kCfrmSize);
  ASSERT_EQ(frames.size(), 3u);
  // Key order: type 1, then 8, then 9.
  const uint8_t* t8 = frames[1].data();
  EXPECT_EQ(t8[CFRM_TYPE], 8);
  EXPECT_EQ(get_le16(t8 + CFRM_TEXT_LEN), 11);
  EXPECT_NE(get_le32(t8 + CFRM_TEXT), 0u);
  EXPECT_EQ(t8[CFRM_SW_131], 1);
  const uint8_t* t9 = frames[2].data();
  EXPECT_EQ(get_le16(t9 + CFRM_TEXT_LEN), 0);
  EXPECT_EQ(get_le32(t9 + CFRM_TEXT), 0u);
  EXPECT_EQ(get_le16(frames[0].data() + CFRM_TEXT_LEN), 0);
}

}  // namespace

namespace {

// Golden bytes of the INPUT fixture (CFRM and CCHLD records whole, their
// fields cut where the record layout cuts them): ORDER's two frames (the first with a
// sizing code), a frame child with a field of the principal file's key,
// an image child with its button and a report child on frame 2.
class PcFrmGolden : public PcFrmTest {};

TEST_F(PcFrmGolden, InputFixtureRecords) {
  design(std::string(kDict) + "process TST 01 INPUT ORDER desc=\"Order entry\" stamp=9000,510\n" +
         "process TST 01 INPUT LINES desc=\"Order lines\" stamp=9000,511\n" + "file FRAME TST 01\n" +
         frame_line(PT_INPUT, "ORDER", 1, 1, "67=1 84=u8:2 103=TST 106=PART-A 128=u16:2") +
         frame_line(PT_INPUT, "ORDER", 1, 2, "67=1 66=u8:2 88=u8:5 95=AB 100=u8:9") + "file CHILD TST 01\n" +
         child_line(PT_INPUT, "ORDER", 1, 1, 0, 0, 1, PT_INPUT, "LINES",
                    "83=u8:1 84=u8:1 85=u8:2 86=u8:0 87=1 88=TST 91=ODATE 113=u8:6 114=10 116=TSTSAVED 149=u8:1 "
                    "150=u8:2 78=$*$*") +
         child_line(PT_INPUT, "ORDER", 1, 2, 1, 1, 2, PT_INPUT, "LINES", "82=u8:3"));
  ASSERT_EQ(compile(PT_INPUT, "ORDER"), 1) << get_le32(pc.em + EM_ERRNO);
  EXPECT_TRUE(errors().empty());
  auto frames = recs(PCS_CFRM, kCfrmSize);
  ASSERT_EQ(frames.size(), 2u);
  auto kids = recs(PCS_CCHLD, kCchldSize);
  ASSERT_EQ(kids.size(), 2u);
  const char* const kCfrm[] = {
      "01000000" "01000000" "01000000" "0101000000000000" "02000000030000000a00000028000000"
      "0000000000000000" "0200000000000000" "0000000000000000" "00000000" "02000000"
      "00000000000000000000000000" "545354504152542d4120202020202020202020202020202020" "0200" "00000000"
      "01000100" "ffff0000ffff0000ffff0000ffff0000ffff0000" "00000000" "00000000" "00000000" "ffff0000",
      "01000000" "02000000" "02000000" "0201000000000000" "02000000030000000a00000028000000"
      "0000000000000000" "0000000000000000" "0000000000000000" "05000000" "00000000"
      "00000000004142000000090000" "20202020202020202020202020202020202020202020202020" "0000" "00000000"
      "00000000" "ffff0000ffff0000ffff0000ffff0000ffff0000" "00000000" "00000000" "00000000" "ffff0000",
  };
  const char* const kCchld[] = {
      "01000000" "01000000" "01000000" "00000000" "00000000" "545354" "3031" "02"
      "4c494e455320202020202020202020202020202020202020202020202020" "010002010001" "242a242a"
      "000000000000000000000000000000000000" "0601"
      "545354534156454420202020202020202020202020202020202020202020202020" "0001000000"
      "0000000000000000000000000000000000000000" "00" "545354" "414b4c00"
      "00000000000000000000000000000000" "00010000" "ffff0000ffff0000" "ffff0000",
      "02000000" "02000000" "02000000" "00000000" "01000000" "545354" "3031" "02"
      "4c494e455320202020202020202020202020202020202020202020202020" "000000000000" "00000000"
      "000000000000000000000000000000000000" "20ff"
      "202020202020202020202020202020202020202020202020202020202020202020" "0000000000"
      "0000000000000000000000000000000000000000" "00" "202020" "00000000"
      "00000000000000000000000000000000" "03000000" "ffff0000ffff0000" "01000000",
  };
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(hex(frames[i].data(), kCfrmSize), kCfrm[i]) << i;
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(hex(kids[i].data(), kCchldSize), kCchld[i]) << i;
  // The image child's button: image 0, position and size unset, kind 8,
  // its title and letter, number 1, duplicate counter 1.
  auto w = recs(PCS_WDGT, kWdgtSize);
  ASSERT_EQ(w.size(), 1u);
  const uint8_t* b = w[0].data();
  EXPECT_EQ(hex(b, 20), "0000" "0000" "ff7f0000" "ff7f0000" "ff7f0000" "ff7f0000");
  EXPECT_EQ(get_le32(b + WDGT_KIND), 8u);
  EXPECT_EQ(bytes(b + WDGT_ATTR + 1, 30), pad("Order lines", 30));
  EXPECT_EQ(b[WDGT_ATTR + (mwdgt::shortcut - mwdgt::border)], 'O');
  EXPECT_EQ(hex(b + WDGT_DUP, 7), "01000000" "0100" "01");
  EXPECT_EQ(get_le16(kids[1].data() + CCHLD_WDGT), 1);
}

}  // namespace
