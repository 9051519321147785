// Widgets, resources and characteristics of a process: WDGT records with
// their duplicate counters and labels, the RES records of a widget's
// resource, the CCHR records of an image's characteristics, and shortcut
// letters; on design records of TST 01 written by the data-directory
// loader (widget, resource and chr lines) and a compiled frame and image
// written in place of their compile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/internal/pcchr.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "pcchr_fixture.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "dictionary/dictionary.h"
#include "formats/design.h"

namespace {

constexpr int kLabel = WDGT_ATTR + (mwdgt::label - mwdgt::border);
constexpr int kWtype = WDGT_ATTR;
constexpr int kStyle = WDGT_ATTR + (mwdgt::wtype - mwdgt::border);

// Two design widgets of one image with the same name and sequence word
// (at different places) get counters 1 and 2; the free widgets (kind 6)
// come before the frame widgets (kind 2), which take image 0 and no place.
TEST_F(PcChr, ProcessWidgetsAndDuplicateCounters) {
  designs("widget TST 01 2 INPUT ORDERS ftype=1 frame=1 name=LOOK\n"
          "widget TST 01 6 INPUT ORDERS ftype=1 frame=1 image=1 row=3 col=2 rows=1 cols=6 name=SAVE text=Save\n"
          "widget TST 01 6 INPUT ORDERS ftype=1 frame=1 image=1 row=4 col=2 rows=1 cols=6 name=SAVE text=Again\n"
          "widget TST 01 6 INPUT ORDERS ftype=1 frame=1 image=2 row=4 col=2 name=GONE\n");
  ASSERT_EQ(pc_wdgt(&pc), 1);
  auto w = all(PCS_WDGT, kWdgtSize);
  ASSERT_EQ(w.size(), 3u);  // the widget of image 2, not compiled, is not written
  std::vector<std::string> seen;
  for (const auto& r : w)
    seen.push_back(bytes(r.data() + WDGT_NAME, 4) + " " + std::to_string(get_le32(r.data() + WDGT_DUP)) + " " +
                   std::to_string(get_le16(r.data() + WDGT_NO)) + " " + std::to_string(get_le32(r.data() + WDGT_KIND)) +
                   " " + std::to_string(get_le16(r.data() + WDGT_IMG_SEQ)) + " " +
                   std::to_string(get_le32(r.data() + WDGT_POS)));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"LOOK 1 3 2 0 32767", "SAVE 1 1 6 1 3", "SAVE 2 2 6 1 4"}));
}

// An OUTPUT item widget with a blank label is labelled with its field's
// name in camel case; a label given, or another process type, keeps its
// own.
TEST_F(PcChr, ItemWidgetLabelFromTheFieldName) {
  struct Case {
    uint8_t ptype;
    const char* label;
    const char* field;
    const char* want;
  };
  const Case cases[] = {
      {PT_OUTPUT, "", "CUSTOMER NAME", "CustomerName"},
      {PT_OUTPUT, "", "  ORDER   no", "OrderNo"},
      {PT_OUTPUT, "Given", "CUSTOMER NAME", "Given"},
      {PT_INPUT, "", "CUSTOMER NAME", ""},
  };
  uint16_t expect_no = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    uint8_t m[kMwdgtSize];
    master(m, kWdgtItem, c.ptype, ("ITEM" + std::to_string(expect_no)).c_str());
    put_text(m + mwdgt::label, 60, c.label);
    uint8_t citm[kCitmSize] = {};
    put_text(citm + CITM_FLD_NAME, 22, c.field);
    ASSERT_EQ(cmpl_wdgt(&pc, m, citm), expect_no);
    auto w = all(PCS_WDGT, kWdgtSize);
    const uint8_t* r = nullptr;
    for (const auto& x : w)
      if (get_le16(x.data() + WDGT_NO) == expect_no) r = x.data();
    ASSERT_NE(r, nullptr);
    std::string want(c.want);
    EXPECT_EQ(bytes(r + kLabel, 60), want + std::string(60 - want.size(), ' '));
    ++expect_no;
  }
}

TEST_F(PcChr, CamelCase) {
  uint8_t out[12];
  const uint8_t text[] = "gROSS  total amount";
  camelCase(out, sizeof out, text, 19);
  EXPECT_EQ(bytes(out, sizeof out), "GrossTotalAm");
}

// Shortcut letters: the first free letter of the text, lower case taken
// as upper case; a blank when every letter is taken.
TEST(PcShortcut, FirstFreeLetterOfAPutText) {
  uint8_t used[kShortcutTable] = {};
  uint8_t text[kMwdgtText];
  auto letter = [&](const char* t) {
    put_text(text, kMwdgtText, t);
    return char(pc_get_shortcut(text, used));
  };
  EXPECT_EQ(letter("Save"), 'S');
  EXPECT_EQ(letter("Send"), 'E');
  EXPECT_EQ(letter("sees"), ' ');
  EXPECT_EQ(pc_shortcut_ok('Q', used), 1);
  EXPECT_EQ(pc_shortcut_ok('Q', used), 0);
  EXPECT_EQ(pc_shortcut_ok(255, used), 0);
}

// A named resource with records for the slots 0, 3, 11 and 12: a widget
// has the slots 0 to 10, so 0 and 3 are filled, each with a RES record
// numbered from 1; the others are skipped and traced, and no slot byte
// beyond the eleven is written (the widget kind after them stays).
TEST_F(PcChr, NamedResourceFillsOnlyTheWidgetsSlots) {
  designs("resource TST 01 LOGO slot=0 type=1 w68=1 w72=2 stamp=9000,5 data=GIF89a\n"
          "resource TST 01 LOGO slot=3 type=2 w68=3 w72=4 stamp=9000,6 data=icon\n"
          "resource TST 01 LOGO slot=11 w68=5 data=eleven\n"
          "resource TST 01 LOGO slot=12 w68=6 data=twelve\n"
          "resource TST 01 LOGOS slot=1 w68=7 data=other\n");
  const std::vector<uint8_t> w = resource_button("LOGO");
  const uint8_t* r = w.data();
  EXPECT_EQ(get_le32(r + WDGT_KIND), uint32_t(kWdgtButton));
  std::string slots;
  for (int i = 0; i < kWdgtResSlots; ++i)
    slots += std::to_string(get_le16(r + WDGT_RES + 8 * i + 4)) + "/" + std::to_string(r[WDGT_RES + 8 * i + 6]) + " ";
  EXPECT_EQ(slots, "1/1 0/0 0/0 2/1 0/0 0/0 0/0 0/0 0/0 0/0 0/0 ");
  EXPECT_EQ(get_le16(pc.em + EM_RES_CNT), 2);
  auto res = all(PCS_RES, kResMaxSize);
  ASSERT_EQ(res.size(), 2u);
  // The RES record of slot 0: number, slot, the four words, type, data
  // length + 1, name, application, version, the data.
  uint8_t g[kResHdrSize + 7] = {};
  put_le16(g + RES_NO, 1);
  put_le16(g + RES_SLOT, 0);
  put_le32(g + RES_W4, 1);
  put_le32(g + RES_W8, 2);
  put_le32(g + RES_W12, 9000);
  put_le32(g + RES_W16, 5);
  g[RES_TYPE] = 1;
  put_le32(g + RES_DLEN, 7);
  put_text(g + RES_NAME, 30, "LOGO");
  std::memcpy(g + RES_AP, "TST01", 5);
  std::memcpy(g + RES_DATA, "GIF89a", 6);
  const uint8_t* first = get_le16(res[0].data()) == 1 ? res[0].data() : res[1].data();
  EXPECT_EQ(hex(first, sizeof g), hex(g, sizeof g));
  const std::string t = trace();
  EXPECT_NE(t.find("cmpl_res() - resource LOGO                           slot 11 skipped"), std::string::npos) << t;
  EXPECT_NE(t.find("slot 12 skipped"), std::string::npos) << t;
}

// A RESOURCE record whose stated data length runs past the record leaves
// its slot empty (traced); one inside it is copied.
TEST_F(PcChr, ResourceLengthBoundByItsRecord) {
  designs("resource TST 01 PICS slot=0 w68=1 data=abc dlen=500\n"
          "resource TST 01 PICS slot=1 w68=2 data=abc dlen=2100\n"
          "resource TST 01 PICS slot=2 w68=3 size=2048 data=z\n");
  const std::vector<uint8_t> w = resource_button("PICS");
  const uint8_t* r = w.data();
  EXPECT_EQ(r[WDGT_RES + 6], 0);
  EXPECT_EQ(r[WDGT_RES + 8 + 6], 0);
  EXPECT_EQ(r[WDGT_RES + 16 + 6], 1);
  auto res = all(PCS_RES, kResMaxSize);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(get_le32(res[0].data() + RES_DLEN), 2049u);
  EXPECT_EQ(bytes(res[0].data() + RES_DATA + 2040, 8), "zzzzzzzz");
  const std::string t = trace();
  EXPECT_NE(t.find("slot 0 skipped: data length 500 beyond its record of 191 bytes"), std::string::npos) << t;
  EXPECT_NE(t.find("slot 1 skipped: data length 2100"), std::string::npos) << t;
}

// An item's data resource (kind 3): one RES record without data in slot
// 0, its length the item's + 1 and at most 2048, the type from the master.
TEST_F(PcChr, ItemDataResource) {
  struct Case {
    uint16_t len;
    uint32_t dlen;
  };
  const Case cases[] = {{12, 13}, {5000, 2048}};
  uint16_t no = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    uint8_t m[kMwdgtSize];
    master(m, kWdgtItem, PT_INPUT, ("DATA" + std::to_string(no)).c_str());
    m[mwdgt::res_kind] = kResData;
    m[mwdgt::res_type] = 9;
    put_text(m + mwdgt::res_name, 30, "NOTE                  001");
    uint8_t citm[kCitmSize] = {};
    put_le16(citm + CITM_CNV + cnv_off::int_len, c.len);
    ASSERT_EQ(cmpl_wdgt(&pc, m, citm), no);
    auto res = all(PCS_RES, kResMaxSize);
    ASSERT_EQ(res.size(), no);
    const uint8_t* r = res[no - 1].data();
    EXPECT_EQ(get_le16(r + RES_NO), no);
    EXPECT_EQ(get_le16(r + RES_SLOT), 0);
    EXPECT_EQ(r[RES_TYPE], 9);
    EXPECT_EQ(get_le32(r + RES_DLEN), c.dlen);
    EXPECT_EQ(bytes(r + RES_NAME, 25), "NOTE                  001");
    ++no;
  }
}

// Characteristics: one CCHR record each, with the attribute bits of the
// four flags and the colour; a characteristic over columns already taken
// on its row fails with 101950, one on the next row passes; one marked as
// a widget becomes a widget of type 10 and style 4.
TEST_F(PcChr, CharacteristicsAndTheirColumns) {
  designs("chr TST 01 INPUT ORDERS ftype=1 frame=1 image=1 row=2 col=3 cols=10 attr=\"1 1 \" colour=5\n"
          "chr TST 01 INPUT ORDERS ftype=1 frame=1 image=1 row=2 col=12 cols=4 attr=\" 1  \"\n"
          "chr TST 01 INPUT ORDERS ftype=1 frame=1 image=1 row=3 col=12 cols=4 attr=\" 1 1\"\n"
          "chr TST 01 INPUT ORDERS ftype=1 frame=1 image=1 row=4 col=1 rows=3 cols=20 box=1\n"
          "chr TST 01 INPUT ORDERS ftype=1 frame=1 image=2 row=2 col=12 cols=4 attr=\"1   \"\n");
  EXPECT_EQ(pc_chr(&pc, cimg), 0);
  EXPECT_EQ(messages(), std::vector<uint32_t>{101950});
  auto c = all(PCS_CCHR, kCchrSize);
  ASSERT_EQ(c.size(), 2u);
  uint8_t g[kCchrSize] = {};
  put_le32(g + CCHR_IMG_SEQ, 1);
  put_le32(g + CCHR_POS, 2);
  put_le32(g + CCHR_POS + 4, 3);
  put_le32(g + CCHR_POS + 8, 1);
  put_le32(g + CCHR_POS + 12, 10);
  put_le32(g + CCHR_ATTR, 0x4000 | 0x40);
  g[CCHR_COLOUR] = 5;
  EXPECT_EQ(hex(c[0].data(), kCchrSize), hex(g, kCchrSize));
  EXPECT_EQ(get_le32(c[1].data() + CCHR_POS), 3u);
  EXPECT_EQ(get_le32(c[1].data() + CCHR_ATTR), uint32_t(0x100 | 0x80));
  auto w = all(PCS_WDGT, kWdgtSize);
  ASSERT_EQ(w.size(), 1u);
  const uint8_t* r = w[0].data();
  EXPECT_EQ(r[kWtype], 10);
  EXPECT_EQ(r[kStyle], 4);
  EXPECT_EQ(get_le16(r + WDGT_IMG_SEQ), 1);
  EXPECT_EQ(hex(r + WDGT_POS, 16), "04000000" "01000000" "03000000" "14000000");
}

}  // namespace

namespace {

// The image widgets of two images (kind 3: image 0, no place) share their
// key 0, and with one name the duplicate counter tells them apart: both
// are written, counters 1 and 2.
TEST_F(PcChr, ImageWidgetsOfTwoImagesAreBothWritten) {
  for (uint8_t img : {1, 2}) {
    uint8_t m[kMwdgtSize];
    master(m, kWdgtImage, PT_INPUT, "AUTOFRAME");
    m[mwdgt::img] = img;
    EXPECT_EQ(cmpl_wdgt(&pc, m, nullptr), img);
  }
  auto w = all(PCS_WDGT, kWdgtSize);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(get_le32(w[0].data() + WDGT_DUP) + get_le32(w[1].data() + WDGT_DUP), 3u);
}

// A widget's drag properties come from the application's property file:
// the source application and name as they stand, the invocation type and
// the option through their tokens; a property missing or a text no token
// knows leaves the default.
class PcChrDrag : public PcChr {
 protected:
  std::string extra_dict() const override {
    return PcChr::extra_dict() +
           "file SYSDIR\n"
           "rec 0=\"   \" 3=0AD 6=00 8=TOKEN 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:95\n"
           "file TOKEN 0AD 00\n"
           "rec 0=u8:0 1=\"INVOC TYPE\" 23=\" \" 24=u32:3 28=Child\n"
           "rec 0=u8:0 1=OPT 23=\" \" 24=u32:274 28=Exit\n";
  }
  void SetUp() override {
    PcChr::SetUp();
    if (HasFatalFailure()) return;
    piprop_session_start();
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DATRIB_FDB(&f, k, s, "TST", "01");
    ASSERT_TRUE(FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) << f.fdb_stat;
    FM_CLOSE(f.fdb_arb, 0);
    pc.prop_arb = pi_get_prop_arb("0AD", "00", "   ", com->com_gbl_scope, "TST", "01");
    ASSERT_NE(pc.prop_arb, nullptr);
  }
  void TearDown() override {
    pc.prop_arb = nullptr;
    piprop_session_start();
    PcChr::TearDown();
  }
  void prop(const uint8_t* key, const char* name, const char* value) {
    uint8_t v[kPropValueLen];
    put_text(v, sizeof v, value);
    ASSERT_EQ(pi_put_prop(pc.prop_arb, "WIDGET", key, kMwdgtKeySize, name, v), 1);
  }
};

TEST_F(PcChrDrag, DragPropertiesFromThePropertyFile) {
  uint8_t d[kMwdgtSize];
  master(d, kWdgtButton, PT_INPUT, "DRAGGED");
  uint8_t other[kMwdgtSize];
  master(other, kWdgtButton, PT_INPUT, "PLAIN");
  put_le32(other + mwdgt::row, 9);  // another key: no properties
  prop(d, "D SRC AP", "0XY");
  prop(d, "D SRC NAME", "ORDER LINES");
  prop(d, "D SRC INV TYPE", "Child");
  prop(d, "OPTION 2", "Exit");
  uint8_t m[kMwdgtSize];
  ASSERT_EQ(pc_make_mwdgt_from_dwdgt(&pc, d, m), 1);
  EXPECT_EQ(bytes(m + mwdgt::drag_ap, 3), "0XY");
  EXPECT_EQ(bytes(m + mwdgt::drag_name, 11), "ORDER LINES");
  EXPECT_EQ(m[mwdgt::drag_invoc], 3);
  EXPECT_EQ(get_le16(m + mwdgt::option), 274);
  // An unknown token text leaves the default.
  prop(d, "OPTION 2", "Nowhere");
  ASSERT_EQ(pc_make_mwdgt_from_dwdgt(&pc, d, m), 1);
  EXPECT_EQ(get_le16(m + mwdgt::option), 65535);
  ASSERT_EQ(pc_make_mwdgt_from_dwdgt(&pc, other, m), 1);
  uint8_t defaults[kMwdgtSize];
  pi_init_mwdgt(defaults);
  EXPECT_EQ(std::memcmp(m + kDwdgtSize, defaults + kDwdgtSize, kMwdgtSize - kDwdgtSize), 0);
}

}  // namespace
