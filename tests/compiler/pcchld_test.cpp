// The child compile through the driver: CCHLD records of frame and image
// children, children dropped for a missing frame or a bad field, button
// widgets with their texts and shortcut letters, and the standard
// children of report processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "formats/formats.h"
#include "compiler/internal/pcchld.h"
#include "compiler/internal/pcchr.h"
#include "compiler/internal/pcpcf.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/codes.h"
#include "pcfrm_fixture.h"

namespace {

class PcChld : public PcFrmTest {
 protected:
  std::string wtext(const std::vector<uint8_t>& w, size_t n) {
    return bytes(w.data() + WDGT_ATTR + (mwdgt::text - mwdgt::border), n);
  }
};

// MENU MAIN: frame (1,1) with a frame child and three image children, of
// which two have titles starting with "S"; frame (1,2) with one image
// child starting with "S" too (a new table); a child on frame (1,9),
// which has no FRAME record; a child with the no-button switch.
TEST_F(PcChld, ChildrenButtonsAndShortcutLetters) {
  design("process TST 01 MENU MAIN stamp=9000,100\n"
         "process TST 01 INPUT SAVEIT desc=\"Save order\" stamp=9000,101\n"
         "process TST 01 INPUT SENDIT desc=\"Send order\" stamp=9000,102\n"
         "process TST 01 INPUT NOTITLE stamp=9000,103\n"
         "file FRAME TST 01\n" +
         frame_line(PT_MENU, "MAIN", 1, 1) + frame_line(PT_MENU, "MAIN", 1, 2) + "file CHILD TST 01\n" +
         child_line(PT_MENU, "MAIN", 1, 1, 0, 0, 1, PT_INPUT, "SAVEIT", "83=u8:1 84=u8:2 85=u8:1 82=u8:4") +
         child_line(PT_MENU, "MAIN", 1, 1, 1, 1, 2, PT_INPUT, "SAVEIT") +
         child_line(PT_MENU, "MAIN", 1, 1, 1, 2, 3, PT_INPUT, "SENDIT") +
         child_line(PT_MENU, "MAIN", 1, 1, 1, 3, 4, PT_INPUT, "NOTITLE", "162=1") +
         child_line(PT_MENU, "MAIN", 1, 1, 1, 4, 5, PT_INPUT, "NOPROC") +
         child_line(PT_MENU, "MAIN", 1, 2, 1, 1, 1, PT_INPUT, "SENDIT") +
         child_line(PT_MENU, "MAIN", 1, 9, 0, 0, 1, PT_INPUT, "SAVEIT") +
         "stmt TST 01 MENU MAIN ftype=1 frame=1 image=1 slot=2 child=3 ep=62 END\n"
         "stmt TST 01 MENU MAIN ftype=1 frame=1 image=1 slot=2 child=3 ep=63 REFRESH\n"
         "stmt TST 01 MENU MAIN ftype=1 frame=1 child=1 ep=61 END\n");
  ASSERT_EQ(compile(PT_MENU, "MAIN"), 1) << get_le32(pc.em + EM_ERRNO);
  EXPECT_TRUE(errors().empty());
  auto kids = recs(PCS_CCHLD, kCchldSize);
  ASSERT_EQ(kids.size(), 6u);  // the child of frame 9 is dropped silently
  EXPECT_EQ(get_le16(pc.em + EM_CHLD_CNT), 6);
  const uint8_t* k1 = kids[0].data();
  EXPECT_EQ(get_le32(k1 + CCHLD_SEQ), 1u);
  EXPECT_EQ(get_le32(k1 + CCHLD_FRM_SEQ), 1u);
  EXPECT_EQ(get_le32(k1 + CCHLD_NO), 1u);
  EXPECT_EQ(get_le32(k1 + CCHLD_IMG_SEQ), 0u);
  EXPECT_EQ(bytes(k1 + CCHLD_AP, 5), "TST01");
  EXPECT_EQ(k1[CCHLD_TYPE], PT_INPUT);
  EXPECT_EQ(bytes(k1 + CCHLD_NAME, 30), pad("SAVEIT", 30));
  EXPECT_EQ(k1[CCHLD_KIND], 1);
  EXPECT_EQ(k1[CCHLD_CANCEL], 2);
  EXPECT_EQ(k1[CCHLD_CHAIN], 1);
  EXPECT_EQ(k1[CCHLD_KEY], 255);
  EXPECT_EQ(k1[CCHLD_DEPTH], 4);
  EXPECT_EQ(get_le16(k1 + CCHLD_WDGT), kNoWdgt);  // a frame child has no button
  // Statements: the frame child's of event point 61; the image child's of
  // 62 (a statement of 63, which no compiler takes, is not compiled).
  EXPECT_NE(get_le16(k1 + CCHLD_EP), kInstNoCode);
  EXPECT_EQ(get_le16(k1 + CCHLD_EP + 4), kInstNoCode);
  EXPECT_EQ(get_le16(kids[2].data() + CCHLD_EP), kInstNoCode);
  EXPECT_NE(get_le16(kids[2].data() + CCHLD_EP + 4), kInstNoCode);
  // The frame's first and last child.
  auto frames = recs(PCS_CFRM, kCfrmSize);
  EXPECT_EQ(get_le16(frames[0].data() + CFRM_CHLD_FIRST), 1);
  EXPECT_EQ(get_le16(frames[0].data() + CFRM_CHLD_LAST), 1);

  // Buttons: SAVEIT "Save order" S, SENDIT "Send order" E, NOTITLE none,
  // NOPROC (no PROCESS record, no PARAM title) its name, N; on the next
  // frame the table restarts: "Send order" S.
  auto w = recs(PCS_WDGT, kWdgtSize);
  ASSERT_EQ(w.size(), 4u);
  struct Want {
    size_t child;
    const char* text;
    char letter;
  };
  const Want want[] = {{1, "Save order", 'S'}, {2, "Send order", 'E'}, {4, "NOPROC", 'N'}, {5, "Send order", 'S'}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].text);
    EXPECT_EQ(get_le16(kids[want[i].child].data() + CCHLD_WDGT), i + 1);
    EXPECT_EQ(get_le16(w[i].data() + WDGT_NO), i + 1);
    EXPECT_EQ(get_le32(w[i].data() + WDGT_KIND), uint32_t(kWdgtChild));
    EXPECT_EQ(wtext(w[i], 30), pad(want[i].text, 30));
    EXPECT_EQ(w[i][WDGT_ATTR + (mwdgt::shortcut - mwdgt::border)], want[i].letter);
    EXPECT_EQ(get_le32(w[i].data() + WDGT_POS), kWdgtUnset);
    EXPECT_EQ(get_le32(w[i].data() + WDGT_DUP), i + 1);  // one image 0, one blank name
  }
  EXPECT_EQ(get_le16(kids[3].data() + CCHLD_WDGT), kNoWdgt);  // the no-button switch
}

// A child field that is no key field: a kind-4 error 102140, the child
// not written, the compile still good.
// A child over a saved query: its level-break switch is CHILD byte 150,
// the second flag byte 149 as it stands.
TEST_F(PcChld, SavedQueryFlagsOfAChild) {
  design("process TST 01 MENU MAIN stamp=9000,100\n"
         "process TST 01 ACTION RUNIT stamp=9000,101\n"
         "file FRAME TST 01\n" +
         frame_line(PT_MENU, "MAIN", 1, 1) + "file CHILD TST 01\n" +
         child_line(PT_MENU, "MAIN", 1, 1, 0, 0, 1, PT_ACTION, "RUNIT", "116=TST 119=PICK 149=u8:7 150=1"));
  ASSERT_EQ(compile(PT_MENU, "MAIN"), 1) << get_le32(pc.em + EM_ERRNO);
  auto kids = recs(PCS_CCHLD, kCchldSize);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(bytes(kids[0].data() + CCHLD_QRY, 7), "TSTPICK");
  EXPECT_EQ(kids[0][CCHLD_QRY_SW], 1);
  EXPECT_EQ(kids[0][CCHLD_QRY_149], 7);
}

TEST_F(PcChld, ChildFieldThatIsNoKeyFieldDropsTheChild) {
  design(std::string(kDict) +
         "process TST 01 MENU FLD stamp=9000,200\n"
         "file FRAME TST 01\n" +
         frame_line(PT_MENU, "FLD", 1, 1) + "file CHILD TST 01\n" +
         child_line(PT_MENU, "FLD", 1, 1, 0, 0, 1, PT_INPUT, "KEYED", "88=TST 91=NOTE") +
         child_line(PT_MENU, "FLD", 1, 1, 0, 0, 2, PT_INPUT, "BYKEY", "88=TST 91=ODATE"));
  ASSERT_EQ(compile(PT_MENU, "FLD"), 1);
  auto kids = recs(PCS_CCHLD, kCchldSize);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(bytes(kids[0].data() + CCHLD_NAME, 5), "BYKEY");
  EXPECT_EQ(kids[0][CCHLD_KEY], 1);
  EXPECT_EQ(bytes(kids[0].data() + CCHLD_FI_AP, 3), "TST");
  std::vector<uint32_t> msgs = error_msgs();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], 102140u);
  std::string e0 = errors()[0];
      auto r = reinterpret_cast<const uint8_t*>(e0.data());
  EXPECT_EQ(get_le16(r + cmplerr_off::kind), PCE_CHILD);
  EXPECT_EQ(bytes(r + cmplerr_off::name, 22), pad("NOTE", 22));
}

// An OUTPUT process with a heading code and both switches off gets the
// page and column heading children of "0LA"; a standard code on frame
// type 2 with code 2 uses up a child number without writing a child.
TEST_F(PcChld, StandardChildrenOfAReport) {
  design("process TST 01 OUTPUT LIST stamp=9000,300 382=H\nfile FRAME TST 01\n" +
         frame_line(PT_OUTPUT, "LIST", 1, 1, "99=u8:1") + frame_line(PT_OUTPUT, "LIST", 2, 1, "99=u8:2") +
         frame_line(PT_OUTPUT, "LIST", 3, 1, "99=u8:2") + "file CHILD TST 01\n");
  compile(PT_OUTPUT, "LIST");
  auto kids = recs(PCS_CCHLD, kCchldSize);
  std::vector<std::string> names;
  for (const auto& k : kids) names.push_back(bytes(k.data() + CCHLD_NAME, 30));
  EXPECT_EQ(names, (std::vector<std::string>{pad("STANDARD PAGE HEADING", 30), pad("STANDARD COLUMN HEADING", 30),
                                             pad("STANDARD SUBHEADING", 30), pad("STANDARD COLUMN HEADING", 30)}));
  std::vector<uint32_t> seqs;
  for (const auto& k : kids) seqs.push_back(get_le32(k.data() + CCHLD_SEQ));
  EXPECT_EQ(seqs, (std::vector<uint32_t>{1, 2, 3, 5}));
  EXPECT_EQ(get_le16(pc.em + EM_CHLD_CNT), 5);
  for (const auto& k : kids) {
    const uint8_t* r = k.data();
    EXPECT_EQ(bytes(r + CCHLD_AP, 3), "0LA");
    EXPECT_EQ(r[CCHLD_TYPE], PT_OUTPUT);
    EXPECT_EQ(r[CCHLD_KIND], 0);
    EXPECT_EQ(r[CCHLD_CHAIN], 1);
    EXPECT_EQ(r[CCHLD_CANCEL], 3);
    EXPECT_EQ(r[CCHLD_KEY], 255);
    EXPECT_EQ(get_le32(r + CCHLD_IMG_SEQ), 0u);
    EXPECT_EQ(get_le16(r + CCHLD_WDGT), kNoWdgt);
  }
  // Golden bytes of the page heading child.
  EXPECT_EQ(hex(kids[0].data(), kCchldSize),
            "01000000" "04000000" "00000000" "00000000" "00000000" "304c41" "3030" "03"
            "5354414e4441524420504147452048454144494e47202020202020202020" "000001030000" "00000000"
            "000000000000000000000000000000000000" "00ff"
            "202020202020202020202020202020202020202020202020202020202020202020" "0000000000"
            "0000000000000000000000000000000000000000" "00" "202020" "00000000"
            "00000000000000000000000000000000" "00000000" "ffff0000ffff0000" "ffff0000");
  // Each frame's first and last child.
  auto frames = recs(PCS_CFRM, kCfrmSize);
  // Golden bytes of the page heading frame.
  EXPECT_EQ(hex(frames[3].data(), kCfrmSize),
            "0a000000" "00000000" "04000000" "0100000000000000" "01000000010000000100000001000000"
            "0000000000000000" "0000000000000000" "0000000000000000" "00000000" "00000000"
            "00000000000000000000ff0000" "20202020202020202020202020202020202020202020202020" "0000"
            "00000000" "01000100" "ffff0000ffff0000ffff0000ffff0000ffff0000" "00000000" "00000000" "00000000"
            "ffff0000");
  ASSERT_EQ(frames.size(), 5u);  // (1,1), (2,1), (3,1), 10, 11
  const uint16_t want[] = {3, 4, 5, 1, 2};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(get_le16(frames[i].data() + CFRM_CHLD_FIRST), want[i]) << i;
    EXPECT_EQ(get_le16(frames[i].data() + CFRM_CHLD_LAST), want[i]) << i;
  }
}

// An INQ process naming OUTPUT LIST as its report process gets frame 13
// and a child of LIST on it.
TEST_F(PcChld, ReportProcessChild) {
  design("process TST 01 OUTPUT LIST stamp=9000,300\nprocess TST 01 9 ASK stamp=9000,301 213=TST 216=LIST\n"
         "file FRAME TST 01\nfile CHILD TST 01\n");
  compile(PT_INQ, "ASK");
  auto frames = recs(PCS_CFRM, kCfrmSize);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][CFRM_TYPE], 13);
  auto kids = recs(PCS_CCHLD, kCchldSize);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(bytes(kids[0].data() + CCHLD_AP, 5), "TST01");
  EXPECT_EQ(kids[0][CCHLD_TYPE], PT_OUTPUT);
  EXPECT_EQ(bytes(kids[0].data() + CCHLD_NAME, 30), pad("LIST", 30));
  EXPECT_EQ(get_le16(frames[0].data() + CFRM_CHLD_FIRST), 1);
  EXPECT_EQ(get_le16(pc.em + EM_CHLD_CNT), 1);
}

// The look-up caches give the same record twice without a read, and
// another key's after it.
TEST_F(PcChld, LookupCaches) {
  design("process TST 01 MENU LOOK stamp=9000,400\nfile FRAME TST 01\n" + frame_line(PT_MENU, "LOOK", 1, 1) +
         frame_line(PT_MENU, "LOOK", 1, 2) + "file CHILD TST 01\n" +
         child_line(PT_MENU, "LOOK", 1, 2, 0, 0, 7, PT_INPUT, "SAVEIT"));
  ASSERT_EQ(compile(PT_MENU, "LOOK"), 1);
  uint8_t* f2 = pc_find_cfrm(&pc, 1, 2);
  ASSERT_NE(f2, nullptr);
  EXPECT_EQ(get_le32(f2 + CFRM_SEQ), 2u);
  EXPECT_EQ(pc_find_cfrm(&pc, 1, 2), f2);
  EXPECT_EQ(pc_find_cfrm(&pc, 1, 3), nullptr);
  uint8_t* f1 = pc_find_cfrm(&pc, 1, 1);
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(get_le32(f1 + CFRM_SEQ), 1u);
  uint8_t frm2[kCfrmSize];
  std::memcpy(frm2, pc_find_cfrm(&pc, 1, 2), kCfrmSize);
  uint8_t* c = pc_find_cchld(&pc, frm2, nullptr, 7, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(bytes(c + CCHLD_NAME, 6), "SAVEIT");
  EXPECT_EQ(pc_find_cchld(&pc, frm2, nullptr, 7, 0), c);
  EXPECT_EQ(pc_find_cchld(&pc, frm2, nullptr, 8, 0), nullptr);
  EXPECT_EQ(pc_find_cimg(&pc, frm2, 1), nullptr);
}

// Shortcut letters: the first free letter of the text, lower case taken
// as upper case; a blank when none is free.
TEST(PcShortcut, FirstFreeLetter) {
  uint8_t table[kShortcutTable] = {};
  auto text = [](const char* s) {
    static uint8_t t[kMwdgtText];
    std::memset(t, ' ', sizeof t);
    std::memcpy(t, s, std::strlen(s));
    return t;
  };
  EXPECT_EQ(pc_get_shortcut(text("Save"), table), 'S');
  EXPECT_EQ(pc_get_shortcut(text("Send"), table), 'E');
  EXPECT_EQ(pc_get_shortcut(text("see"), table), ' ');
  EXPECT_EQ(pc_get_shortcut(text("1) nd"), table), 'N');
  EXPECT_EQ(pc_shortcut_ok('D', table), 1);
  EXPECT_EQ(pc_shortcut_ok('D', table), 0);
  EXPECT_EQ(pc_shortcut_ok('S', table), 0);
}

}  // namespace

namespace {

// An image child's own design widget: its blank text takes the child's
// title, its unset tab value the child slot; no shortcut letter is given
// to it. A named master "DEFAULT AUTOMENU" gives the other buttons its
// look.
TEST_F(PcChld, DesignWidgetAndDefaultAutomenu) {
  // The runtime's drop files, which the driver declares for reading and
  // writing and a drop target for writing and deleting, compiled through
  // the dictionary compiler with their stated numbers.
  design(la_design_files() +
         "compile 0LA 00 stamp=7000,30\n"
         "filedef 0LA 00 WIDGET kind=0 org=1 rlen=40 number=151 number2=161 struct=7000,31\n"
         "element 0LA 00 \"WIDGET AREA\" file=WIDGET seq=1 offset=0 len=40\n"
         "filedef 0LA 00 SLCTKEYS kind=0 org=1 rlen=40 number=152 number2=162 struct=7000,32\n"
         "element 0LA 00 \"SLCTKEYS AREA\" file=SLCTKEYS seq=1 offset=0 len=40\n"
         "filedef 0LA 00 DROPINFO kind=0 org=1 rlen=40 number=153 number2=163 struct=7000,33\n"
         "element 0LA 00 \"DROPINFO AREA\" file=DROPINFO seq=1 offset=0 len=40\n"
         "filedef 0LA 00 DROPPROP kind=0 org=1 rlen=40 number=154 number2=164 struct=7000,34\n"
         "element 0LA 00 \"DROPPROP AREA\" file=DROPPROP seq=1 offset=0 len=40\n"
         "process TST 01 MENU WMAIN stamp=9000,500\n"
         "process TST 01 INPUT SAVEIT desc=\"Save order\" stamp=9000,101\n"
         "file FRAME TST 01\n" +
         frame_line(PT_MENU, "WMAIN", 1, 1) + "file CHILD TST 01\n" +
         child_line(PT_MENU, "WMAIN", 1, 1, 1, 3, 2, PT_INPUT, "SAVEIT") +
         child_line(PT_MENU, "WMAIN", 1, 1, 1, 4, 5, PT_INPUT, "SAVEIT") +
         "file WIDGET TST 01\n"
         "rec 0=u32:8 4=u8:1 5=WMAIN 35=u8:1 36=u32:1 40=u8:1 41=u8:3 44=u32:2 48=u32:32767 52=u32:32767 "
         "56=u8:0 60=u32:0 64=u32:4 68=u32:20 72=DESIGNED 136=u8:7 488=u16:65535 540=Z\n"
         "rec 0=u32:0 4=u8:0 5=\"DEFAULT AUTOMENU\" 35=u8:0 36=u32:0 40=u8:0 41=u8:0 44=u32:0 48=u32:0 "
         "52=u32:0 56=u8:0 60=u32:0 136=u8:9 137=ignored 488=u16:65535\n");
  ASSERT_EQ(compile(PT_MENU, "WMAIN"), 1) << get_le32(pc.em + EM_ERRNO);
  auto kids = recs(PCS_CCHLD, kCchldSize);
  ASSERT_EQ(kids.size(), 2u);
  auto w = recs(PCS_WDGT, kWdgtSize);
  ASSERT_EQ(w.size(), 2u);
  const uint8_t* d = w[0].data();
  EXPECT_EQ(bytes(d + WDGT_NAME, 8), "DESIGNED");
  EXPECT_EQ(d[WDGT_ATTR], 7);  // widget type
  EXPECT_EQ(wtext(w[0], 30), pad("Save order", 30));
  EXPECT_EQ(get_le16(d + WDGT_ATTR + (mwdgt::tab - mwdgt::border)), 3);
  EXPECT_EQ(d[WDGT_ATTR + (mwdgt::shortcut - mwdgt::border)], ' ');
  // The other child: the named master's look, its own text and letter.
  const uint8_t* b = w[1].data();
  EXPECT_EQ(b[WDGT_ATTR], 9);
  EXPECT_EQ(wtext(w[1], 30), pad("Save order", 30));
  EXPECT_EQ(b[WDGT_ATTR + (mwdgt::shortcut - mwdgt::border)], 'S');
  EXPECT_EQ(get_le16(b + WDGT_ATTR + (mwdgt::tab - mwdgt::border)), 4);
  EXPECT_EQ(get_le16(kids[0].data() + CCHLD_WDGT), 1);
  EXPECT_EQ(get_le16(kids[1].data() + CCHLD_WDGT), 2);
  // The design widget is a drop target: three drop files of the runtime
  // are declared for writing and deleting besides the driver's reading
  // and writing, the widget file for the driver's only.
  std::map<std::string, uint8_t> access;
  ARB* cfi = emrec_arb(pc.em, em_handle_off(EMS_CFI));
  ASSERT_NE(cfi, nullptr);
  for (uint32_t id = 1; const uint8_t* f = rec_at(cfi, id); ++id)
    if (bytes(f + CFI_AP, 3) == "0LA") access[bytes(f + CFI_NAME, 8)] = f[CFI_FDB + fdbfmt::kAcc];
  constexpr uint8_t kDriver = PC_ACC_READ | PC_ACC_WRITE, kDrop = kDriver | PC_ACC_DELETE;
  EXPECT_EQ(access, (std::map<std::string, uint8_t>{
                        {"WIDGET  ", kDriver}, {"SLCTKEYS", kDrop}, {"DROPINFO", kDrop}, {"DROPPROP", kDrop}}));
}

// Two widgets of one image with the same name and sequence word differ in
// their duplicate counter; a null master is no widget.
TEST_F(PcChld, DuplicateWidgetsCount) {
  design("process TST 01 MENU DUPS stamp=9000,600\nfile FRAME TST 01\n" + frame_line(PT_MENU, "DUPS", 1, 1));
  ASSERT_EQ(compile(PT_MENU, "DUPS"), 1);
  uint8_t m[kMwdgtSize];
  pi_init_mwdgt(m);
  put_le32(m + mwdgt::kind, kWdgtChild);
  std::memcpy(m + mwdgt::name, "SAME", 4);
  uint16_t first = pc_cmpl_wdgt(&pc, m, nullptr);
  uint16_t second = pc_cmpl_wdgt(&pc, m, nullptr);
  EXPECT_EQ(second, first + 1);
  auto w = recs(PCS_WDGT, kWdgtSize);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(get_le32(w[0].data() + WDGT_DUP), 1u);
  EXPECT_EQ(get_le32(w[1].data() + WDGT_DUP), 2u);
  EXPECT_EQ(pc_cmpl_wdgt(&pc, nullptr, nullptr), kNoWdgt);
  // A widget of an image that is not compiled is none.
  put_le32(m + mwdgt::kind, kWdgtButton);
  m[mwdgt::ftype] = 1;
  put_le32(m + mwdgt::fno, 1);
  m[mwdgt::img] = 1;
  EXPECT_EQ(pc_cmpl_wdgt(&pc, m, nullptr), kNoWdgt);
}

}  // namespace
