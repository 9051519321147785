// The XML print manager: the bytes of a report's XML file line by line
// with its widgets, each file checked by xmllint; the file's place, mode
// and name (never through a planted link, one file per report); a write
// the file refuses; the text and name of a widget.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "formats/rptwdgt.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "report/internal/pmxml.h"
#include "report/internal/rmbuf.h"
#include "report/pm.h"
#include "report/rm.h"
#include "support/child.h"
#include "support/fmdata.h"
#include "support/tempdir.h"

namespace {

constexpr const char* kXmlTestHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>\n<report>";
constexpr const char* kXmlTestTail = "\n</report>\n";

// A label widget with its own text, tag, row and column.
std::vector<uint8_t> xml_test_widget(const std::string& label, const std::string& tag, uint32_t row, uint32_t col,
                                     uint8_t type = 20, char hidden = '0') {
  std::vector<uint8_t> w(RWDGT_SIZE, 0);
  uint8_t* d = w.data() + RWDGT_DEF;
  std::memset(d + RWD_TEXT, ' ', kRwdTextLen);
  std::memcpy(d + RWD_TEXT, label.data(), label.size());
  std::memset(d + RWD_TAG, ' ', kRwdTagLen);
  std::memcpy(d + RWD_TAG, tag.data(), tag.size());
  d[RWD_WTYPE] = type;
  d[RWD_HIDDEN] = uint8_t(hidden);
  put_le32(d + RWD_KIND, 6);
  put_le32(w.data() + RWDGT_ROW, row);
  put_le32(w.data() + RWDGT_COL, col);
  return w;
}

int xml_test_lint(const std::string& path) { return run_child({"/usr/bin/xmllint", "--noout", path}).status; }

// An XML report's print manager over the test's print directory.
class XmlPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    setenv("KIVO_PRT_FI_DIR", data.dir.file("prt").c_str(), 1);
    unsetenv("KIVO_RAW_ENCODING");
  }
  void TearDown() override { unsetenv("KIVO_PRT_FI_DIR"); }
  // A manager built over a blank print file name; its path.
  std::string build(pm_blk* pm) {
    pm_blank(pm);
    char path[kPmPathLen];
    EXPECT_EQ(pmxml_bld(pm, path), 1);
    std::string p(path, kPmPathLen);
    p.erase(p.find_last_not_of(' ') + 1);
    return p;
  }
  FmDataDir data;
};

struct XmlTestLine {
  uint8_t cr_ctl, cnt;
  std::string text;  // none when empty
};

struct XmlTestCase {
  const char* what;
  std::vector<XmlTestLine> lines;
  std::vector<std::vector<uint8_t>> widgets;  // of every line, by their rows
  std::string body;                           // between the root's tags
};

// The file line by line: carriage controls as LF bytes, texts at full
// length and escaped, each widget of the line's row as an element after
// blanks as many as its column.
TEST_F(XmlPrint, GoldenBytesOfLinesAndWidgets) {
  const std::string euro = "\xA4";  // ISO-8859-15: the euro sign
  const XmlTestCase cases[] = {
      {"a total line with its customer",
       {{PLB_CR_LINE_CNT, 2, "TOTAL"}},
       {xml_test_widget("123", "CUSTNO", 2, 4)},
       "\n\nTOTAL    <CUSTNO>123</CUSTNO>"},
      {"an all-blank line writes its LF bytes and its widgets",
       {{PLB_CR_LINE_CNT, 1, "     "}},
       {xml_test_widget("A", "X", 1, 0)},
       "\n<X>A</X>"},
      {"a widget before any tag, then one without a tag after CUSTNO",
       {{PLB_CR_LINE_CNT, 1, ""}},
       {xml_test_widget("1", "", 1, 0), xml_test_widget("2", "CUSTNO", 1, 1), xml_test_widget("3", "", 1, 2)},
       "\n<widget>1</widget> <CUSTNO>2</CUSTNO>  <CUSTNO>3</CUSTNO>"},
      {"texts with markup characters are escaped",
       {{PLB_CR_LINE_CNT, 1, "A<B & \"C\" 'D'>"}},
       {xml_test_widget("<&\"'>", "T", 1, 0)},
       "\nA&lt;B &amp; &quot;C&quot; &apos;D&apos;&gt;<T>&lt;&amp;&quot;&apos;&gt;</T>"},
      {"a letter of the field code page stays one byte",
       {{PLB_CR_LINE_CNT, 1, "CAF\xC9 " + euro}},
       {xml_test_widget("\xE9" + euro, "PRIX", 1, 0)},
       "\nCAF\xC9 " + euro + "<PRIX>\xE9" + euro + "</PRIX>"},
      {"tags that are no XML names",
       {{PLB_CR_LINE_CNT, 1, ""}},
       {xml_test_widget("A", "CUST NO", 1, 0), xml_test_widget("B", "1ST", 1, 1), xml_test_widget("C", "a<b:c", 1, 2),
        xml_test_widget("D", "-X.1", 1, 3)},
       "\n<CUST_NO>A</CUST_NO> <_1ST>B</_1ST>  <a_b_c>C</a_b_c>   <_-X.1>D</_-X.1>"},
      {"a new page writes nothing; a line position advances to its line",
       {{PLB_CR_LINE_CNT, 1, "A"}, {PLB_CR_CTL_FF, 0, "B"}, {PLB_CR_LINE_POS, 3, "C"}, {PLB_CR_LINE_POS, 2, "D"},
        {9, 0, "E"}},
       {},
       "\nAB\n\n\nCDE"},
      {"hidden, null and other rows' widgets are left out",
       {{PLB_CR_LINE_CNT, 1, "L"}},
       {xml_test_widget("SHOWN", "S", 1, 0), xml_test_widget("HIDDEN", "H", 1, 1, 20, '1'),
        xml_test_widget("NULL", "N", 1, 2, 255), xml_test_widget("ROW2", "R", 2, 0)},
       "\nL<S>SHOWN</S>"},
      {"control characters of a text become blanks",
       {{PLB_CR_LINE_CNT, 1, std::string("A\0B\x1b", 4) + "C"}},
       {},
       "\nA B C"},
  };
  for (const XmlTestCase& c : cases) {
    SCOPED_TRACE(c.what);
    pm_blk pm;
    const std::string path = build(&pm);
    ARB* widgets = nullptr;
    if (!c.widgets.empty()) {
      widgets = rm_create_owdgt_arb(com->com_proc_scope);
      ASSERT_NE(widgets, nullptr);
      for (std::vector<uint8_t> w : c.widgets) ASSERT_EQ(rm_rec_put(widgets, w.data(), RWDGT_SIZE, false), 1);
    }
    EXPECT_EQ(pm.slots.reg_ctl(&pm, 0, 0, 0, nullptr), 1);  // the rows count from line 1
    for (const XmlTestLine& l : c.lines) {
      std::string text = l.text;
      PLB line{text.empty() ? nullptr : text.data(), widgets, nullptr, uint16_t(text.size()), nullptr, 0, l.cr_ctl,
               l.cnt, nullptr, nullptr};
      EXPECT_EQ(pm.slots.write(&pm, &line), 1);
    }
    EXPECT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
    EXPECT_EQ(read_file(path), kXmlTestHead + c.body + kXmlTestTail);
    EXPECT_EQ(xml_test_lint(path), 0) << read_file(path);
    if (widgets != nullptr) {
      widgets->arb_mod = ARB_CLOSE_SCRATCH;
      fm_close(widgets);
    }
    unlink(path.c_str());
  }
}

// Widget rows count from the line after the last region control.
TEST_F(XmlPrint, WidgetRowsCountFromTheRegionStart) {
  pm_blk pm;
  const std::string path = build(&pm);
  ARB* widgets = rm_create_owdgt_arb(com->com_proc_scope);
  ASSERT_NE(widgets, nullptr);
  for (std::vector<uint8_t> w : {xml_test_widget("R1", "A", 1, 0), xml_test_widget("R2", "B", 2, 0)})
    ASSERT_EQ(rm_rec_put(widgets, w.data(), RWDGT_SIZE, false), 1);
  std::string text = "X";
  PLB line{text.data(), widgets, nullptr, 1, nullptr, 0, PLB_CR_LINE_CNT, 1, nullptr, nullptr};
  pm.line_no = 4;
  EXPECT_EQ(pm.slots.reg_ctl(&pm, 0, 2, 1, nullptr), 1);  // rows from line 5
  EXPECT_EQ(pm.slots.write(&pm, &line), 1);                // line 5: row 1
  EXPECT_EQ(pm.slots.write(&pm, &line), 1);                // line 6: row 2
  EXPECT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
  EXPECT_EQ(read_file(path), std::string(kXmlTestHead) + "\nX<A>R1</A>\nX<B>R2</B>" + kXmlTestTail);
  widgets->arb_mod = ARB_CLOSE_SCRATCH;
  fm_close(widgets);
}

// The slots: no read-back; a widget's size is one cell when it has text.
TEST_F(XmlPrint, SlotsAndSizes) {
  pm_blk pm;
  const std::string path = build(&pm);
  EXPECT_EQ(pm.slots.close, nullptr);
  EXPECT_EQ(pm.slots.open, nullptr);
  EXPECT_EQ(pm.slots.rdnxt, nullptr);
  EXPECT_EQ(pm.slots.read, nullptr);
  int32_t size[2] = {9, 9}, offset[2] = {9, 9};
  EXPECT_EQ(pm.slots.wdgt_size(&pm, size, offset, xml_test_widget("A", "", 1, 0).data()), 1);
  EXPECT_EQ(size[0], 1);
  EXPECT_EQ(size[1], 1);
  EXPECT_EQ(offset[0], 0);
  EXPECT_EQ(offset[1], 0);
  EXPECT_EQ(pm.slots.wdgt_size(&pm, size, offset, xml_test_widget("", "", 1, 0).data()), 1);
  EXPECT_EQ(size[0], 0);
  EXPECT_EQ(size[1], 0);
  int32_t fraction = 9;
  EXPECT_EQ(pm.slots.str_width(&pm, &fraction, nullptr, reinterpret_cast<const uint8_t*>("AB"), 2), 0);
  EXPECT_EQ(fraction, 0);
  EXPECT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
}

// The file is private in the user's print directory, a link planted at
// its name is not followed, and two reports open at once write two files.
TEST_F(XmlPrint, PrivateFilesOneAReportNeverThroughALink) {
  mkdir(data.dir.file("prt").c_str(), 0700);
  const std::string target = data.dir.file("target");
  write_file(target, "KEEP");
  ASSERT_EQ(symlink(target.c_str(), data.dir.file("prt/PRTFI000.xml").c_str()), 0);
  pm_blk first, second;
  const std::string a = build(&first);
  const std::string b = build(&second);
  EXPECT_EQ(a, data.dir.file("prt/PRTFI001.xml"));
  EXPECT_EQ(b, data.dir.file("prt/PRTFI002.xml"));
  for (pm_blk* pm : {&first, &second, &first}) {
    std::string text = pm == &first ? "FIRST" : "SECOND";
    PLB line{text.data(), nullptr, nullptr, uint16_t(text.size()), nullptr, 0, PLB_CR_LINE_CNT, 1, nullptr, nullptr};
    EXPECT_EQ(pm->slots.write(pm, &line), 1);
  }
  EXPECT_EQ(first.slots.cleanup(nullptr, &first), 1);
  std::string text = "AFTER";
  PLB line{text.data(), nullptr, nullptr, 5, nullptr, 0, PLB_CR_LINE_CNT, 1, nullptr, nullptr};
  EXPECT_EQ(second.slots.write(&second, &line), 1);
  EXPECT_EQ(second.slots.cleanup(nullptr, &second), 1);
  EXPECT_EQ(read_file(target), "KEEP");
  EXPECT_EQ(read_file(a), std::string(kXmlTestHead) + "\nFIRST\nFIRST" + kXmlTestTail);
  EXPECT_EQ(read_file(b), std::string(kXmlTestHead) + "\nSECOND\nAFTER" + kXmlTestTail);
  for (const std::string& p : {a, b}) {
    struct stat st {};
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(xml_test_lint(p), 0);
  }
}

// The declaration names the field code page of KIVO_RAW_ENCODING.
TEST_F(XmlPrint, TheDeclarationNamesTheFieldCodePage) {
  setenv("KIVO_RAW_ENCODING", "ISO-8859-1", 1);
  pm_blk pm;
  const std::string path = build(&pm);
  EXPECT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
  unsetenv("KIVO_RAW_ENCODING");
  EXPECT_EQ(read_file(path), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<report>\n</report>\n");
  EXPECT_EQ(xml_test_lint(path), 0);
}

// A file whose writes fail: the write that meets it gives 0 and the
// cleanup gives 0 with the reason.
TEST_F(XmlPrint, AFailedWriteFailsTheReport) {
  pm_blk pm;
  pm_blank(&pm);
  auto* blk = new PmXmlBlk;
  blk->fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(blk->fd, 0);
  pm.priv = blk;
  pm.slots = PmSlots{pmxml_write, pmxml_cleanup, nullptr, nullptr, nullptr, nullptr, pmxml_reg_ctl, pmxml_wdgt_size,
                     pmxml_str_width};
  std::string text(200, 'X');
  PLB line{text.data(), nullptr, nullptr, 200, nullptr, 0, PLB_CR_LINE_CNT, 1, nullptr, nullptr};
  int result = 1;
  for (int i = 0; i < 100 && result == 1; ++i) result = pm.slots.write(&pm, &line);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pm.slots.cleanup(nullptr, &pm), 0);
  EXPECT_EQ(pm.status, kPmStatusWrite | uint32_t(ENOSPC));
  EXPECT_EQ(pm.priv, nullptr);
}

// A print directory that cannot be made: no manager.
TEST_F(XmlPrint, NoPrintDirectoryNoManager) {
  write_file(data.dir.file("prt"), "a file, not a directory");
  pm_blk pm;
  pm_blank(&pm);
  char path[kPmPathLen];
  EXPECT_EQ(pmxml_bld(&pm, path), 0);
  EXPECT_EQ(pm.priv, nullptr);
}

// An item widget's text: its external form without trailing blanks, the
// sign column of a trailing-sign number, a paragraph's blanks; a picture
// has none; one without an external form is the internal error and its
// label.
TEST_F(XmlPrint, WidgetTextsByTheirItems) {
  struct Case {
    uint8_t type, align, trail, wtype;
    std::string data;
    std::string text;
  } cases[] = {
      {kElemAlpha, 0, 0, 20, "A  B   ", "A  B"},
      {kElemAlpha, 0, 0, 20, std::string("A") + char(com->com_end_parag) + "B\1", "A\nB "},
      {kElemAlpha, 0x80, 0, 20, std::string("A  ") + char(com->com_hard_blank) + "B" + char(com->com_end_parag) + "C",
       "A B\nC"},
      {kElemBinary, 0, 1, 20, "12.50", "12.50 "},
      {kElemBinary, 0, 1, 20, "12.50-", "12.50-"},
      {kElemPacked, 0, 0, 20, "12.50", "12.50"},
      {kElemAlpha, 0, 0, 3, "PICTURE", ""},
      {kElemAlpha, 0, 0, 20, "", "LABEL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    std::vector<uint8_t> item(kCitmSize, 0);
    uint8_t* cnv = item.data() + CITM_CNV;
    cnv[cnv_off::type] = c.type;
    if (c.type == kElemAlpha) cnv[cnv_off::alp_align] = c.align;
    else cnv[cnv_off::num_trail_sign] = c.trail;
    std::string data = c.data;
    const uint32_t ih = rm_snap_handles().put(item.data());
    const uint32_t th = rm_snap_handles().put(reinterpret_cast<uint8_t*>(data.data()));
    std::vector<uint8_t> w = xml_test_widget("LABEL", "", 1, 0, c.wtype);
    put_le32(w.data() + RWDGT_ITEM, ih);
    put_le32(w.data() + RWDGT_SNAP, th);
    put_le32(w.data() + RWDGT_SNAP_LEN, uint32_t(data.size()));
    os_reset_for_tests();
    std::string out;
    EXPECT_EQ(pmxml::get_wdgt_txt(&out, w.data()), c.text.size());
    EXPECT_EQ(out, c.text);
    if (c.data.empty()) {
      EXPECT_NE(os_first_sys_err().find("(PMXML.C:"), std::string::npos) << os_first_sys_err();
      EXPECT_NE(os_first_sys_err().find(") - Found an item-widget without external form"), std::string::npos);
    }
    rm_snap_handles().release(ih);
    rm_snap_handles().release(th);
  }
}

}  // namespace
