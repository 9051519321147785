// The print viewer over a three-page print file: taking hold of the
// invoker's report, a page into the display file (blank lines, form feeds,
// the 0x8000 bit), searching, and the refusals of a caller without a
// report or with a word that names none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/descriptors.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "memfile.h"
#include "mkdata.h"
#include "passcall.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "report/pmunix.h"
#include "report/report_testseam.h"
#include "report/rptbrowse.h"
#include "rtlib/rtlib.h"
#include "rtlib/internal/rtprint.h"
#include "rtlib/rtlib_testseam.h"
#include "support/fmdata.h"
#include "support/tempdir.h"

namespace {

// Page 1: two lines; page 2: three advances at its top, then two lines;
// page 3: two lines. New-style page breaks (CR FF).
const std::string kReport =
    "Report page 1\nline two\r\f"
    "\n\n\nP2 TEXT\nA B on two\r\f"
    "P3 A_B here\nMark last";

// A print manager that marks the lines beginning with "M" with 0x8000.
int marking_rdnxt(pm_blk* pm, PLB* line) {
  // The line is read by the ordinary pm_rdnxt first, and its result is handed back unchanged, so
  // the caller sees the same stream of lines with only an attribute altered.
  const int r = pm_rdnxt(pm, line);
  // The length is tested before text[0] is looked at, so an empty line is never marked. Only the
  // first column's attribute changes: "Mark last" on page 3 is the one line of kReport that
  // qualifies.
  if (r == 1 && line->len > 0 && line->text[0] == 'M') line->attrs[0] |= 0x8000 | kPlbUnderline;
  return r;
}
// The slots are filled by position, so marking_rdnxt has to stay fifth, in the read-next place;
// the others are the stock pm_ functions.
const PmSlots kMarking = {pm_write, pm_cleanup, pm_close, pm_open, marking_rdnxt, pm_read, pm_reg_ctl, pm_wdgt_size, pm_str_width};

// Builds the chain the routines follow: the caller's invocation block holds the invoker's PCB
// handle, the invoker points to the report block, and that points to the open print manager. The
// tests share one viewer record, which carries the cell, page and search words from one call to
// the next, so RT_PRINT_SETUP comes before the page and search calls.
class PrintViewer : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    pmunix_reset_for_tests();
    // The file and the directory variable have to be in place before pm_open below, which is to
    // open the print file under the name set in pm.
    write_file(tmp.file("PRTFI000"), kReport);
    setenv("KIVO_PRT_FI_DIR", tmp.path().c_str(), 1);
    std::memcpy(pm.prt_fi_name, "PRTFI000", 8);
    std::memcpy(pm.fill, "amw", 3);
    pm.fill_len = 3;
    pm.slots = kMarking;
    ASSERT_EQ(pm_open(&pm), 1);  // as the report leaves it
    rpt.pm = &pm;
    rpt.line_width = 80;
    invoker = pi_pcb_new();
    invoker->invoc[INVOC_TYPE] = PT_OUTPUT;
    invoker->rpt_blk = &rpt;
    caller = pi_pcb_new();
    put_le32(caller->invoc + INVOC_PCB, pi_pcb_handle(invoker));
    // Keyed on the unsigned two-byte line number, so the records read back in line order and
    // shown() needs no sorting.
    display = files.create("PRTDSP", PRT_DSP_SIZE, {{PRT_DSP_LINE, 2, SDB_BINARY | SDB_UNSIGNED}});
    display_h = fm_arb_handles.put(display);
    // Text parts of the viewer start blank, but its numbers must start at zero: a 16-bit word left
    // at blanks would read as 0x2020, not 0. Hence the two zeroed stretches, the one before
    // VIEWER_PM_COPY and the eight bytes from VIEWER_MATCH_LINE.
    std::memset(viewer, ' ', sizeof viewer);
    std::memset(viewer, 0, VIEWER_PM_COPY);
    std::memset(viewer + VIEWER_MATCH_LINE, 0, 8);
  }
  void TearDown() override {
    fm_arb_handles.release(display_h);
    pi_pcb_free(caller);
    pi_pcb_free(invoker);
    pm_close(&pm);
    pmunix_reset_for_tests();
  }
  // Calls a routine as the caller process, with the viewer as first parameter and the display
  // file's handle as second. Setup is called without the display. The viewer goes in by address,
  // and the tests read the answers from it afterwards.
  int call(int (*fn)(void* const*, int), bool with_display = true) {
    PassCall c;
    c.field(viewer, sizeof viewer);
    if (with_display) c.file(display_h);
    return c.call(fn, caller);
  }
  void set_page(uint32_t page) { put_le32(viewer + VIEWER_PAGE, page); }
  void set_search(const std::string& text, uint16_t start = 0, uint16_t col_off = 0) {
    // Blanking the whole field first keeps the tail of a longer earlier search out of a shorter
    // one. The text is copied unchecked, so it must not exceed kViewerSearchLen.
    std::memset(viewer + VIEWER_SEARCH, ' ', kViewerSearchLen);
    std::memcpy(viewer + VIEWER_SEARCH, text.data(), text.size());
    put_le16(viewer + VIEWER_START_LINE, start);
    put_le16(viewer + VIEWER_COL_OFF, col_off);
  }
  // The display file's lines as "number:text" (text without trailing blanks).
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const std::string& r : MemFiles::records(display, PRT_DSP_SIZE)) {
      std::string t = r.substr(PRT_DSP_TEXT, kPrtDspCols);
      t.erase(t.find_last_not_of(' ') + 1);
      out.push_back(std::to_string(get_le16(reinterpret_cast<const uint8_t*>(r.data()))) + ":" + t);
    }
    return out;
  }
  // Both record and column count from 0, with four bytes of attribute per column. A record that is
  // not there makes at() throw rather than read stray memory.
  uint32_t attr_of(size_t record, size_t col) {
    const std::string r = MemFiles::records(display, PRT_DSP_SIZE).at(record);
    return get_le32(reinterpret_cast<const uint8_t*>(r.data()) + PRT_DSP_ATTR + 4 * col);
  }
  uint16_t u16(size_t off) { return get_le16(viewer + off); }

  FmDataDir data;
  MemFiles files;
  TempDir tmp;
  pm_blk pm{};
  rpt_blk rpt{};
  PCB* invoker = nullptr;
  PCB* caller = nullptr;
  ARB* display = nullptr;
  uint32_t display_h = 0;
  uint8_t viewer[VIEWER_SIZE];
};

TEST_F(PrintViewer, SetupTakesHoldOfTheInvokersReport) {
  ASSERT_EQ(call(rtprint::RT_PRINT_SETUP, false), 1);
  EXPECT_NE(get_le32(viewer + VIEWER_CELL), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(viewer + VIEWER_PM_COPY), 8), "PRTFI000");
  const uint32_t cell = get_le32(viewer + VIEWER_CELL);
  ASSERT_EQ(call(rtprint::RT_PRINT_SETUP, false), 1);
  EXPECT_EQ(get_le32(viewer + VIEWER_CELL), cell) << "one cell per report";
}

// One page and the lines expected on it; the number of lines is also what VIEWER_LINES must hold.
struct PageCase {
  const char* name;
  uint32_t page;
  std::vector<std::string> lines;
};

class PrintViewerPages : public PrintViewer, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PrintViewerPages, ShowsThePage) {
  ASSERT_EQ(call(rtprint::RT_PRINT_SETUP, false), 1);
  MemFiles::add(display, std::string(PRT_DSP_SIZE, 'z'));  // an earlier page
  set_page(GetParam().page);
  EXPECT_EQ(call(rtprint::RT_POPULATE_PRINT), 1);
  EXPECT_EQ(shown(), GetParam().lines);
  EXPECT_EQ(u16(VIEWER_LINES), GetParam().lines.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintViewerPages,
    ::testing::Values(PageCase{"First", 1, {"1:Report page 1", "2:line two\r"}},
                      PageCase{"BlankLinesBeforeAnAdvance", 2, {"1:", "2:", "3:P2 TEXT", "4:A B on two\r"}},
                      PageCase{"Last", 3, {"1:P3 A_B here", "2:Mark last"}},
                      PageCase{"BeyondTheReport", 9, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintViewer, PagesInAnyOrderAndTheMarkedBit) {
  ASSERT_EQ(call(rtprint::RT_PRINT_SETUP, false), 1);
  // Goes back as well as forward. Page 2 has four lines and page 3 two, so lines left over from
  // page 2 would show in the final check.
  for (uint32_t page : {3u, 1u, 2u, 3u}) {
    set_page(page);
    ASSERT_EQ(call(rtprint::RT_POPULATE_PRINT), 1);
  }
  EXPECT_EQ(shown(), (std::vector<std::string>{"1:P3 A_B here", "2:Mark last"}));
  // "Mark last" is record 1. The 0x8000 and underline set by marking_rdnxt are expected as
  // kPrtDspFill with underline, and the line before it, starting with "P", keeps 0.
  EXPECT_EQ(attr_of(1, 0), kPrtDspFill | kPlbUnderline);
  EXPECT_EQ(attr_of(0, 0), 0u);
}

TEST_F(PrintViewer, WidthCutsTheLine) {
  rpt.line_width = 4;
  ASSERT_EQ(call(rtprint::RT_PRINT_SETUP, false), 1);
  set_page(1);
  ASSERT_EQ(call(rtprint::RT_POPULATE_PRINT), 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"1:Repo", "2:line"}));
  // The width changes with no new setup. It is far wider than any line in the report, and
  // populating must still give both lines.
  rpt.line_width = 900;
  ASSERT_EQ(call(rtprint::RT_POPULATE_PRINT), 1);
  EXPECT_EQ(shown().size(), 2u);
}

// Lines and columns of a match count from 1. On a miss both are 0 and found_page is the page the
// search began on.
struct SearchCase {
  const char* name;
  uint32_t page;
  std::string text;
  uint16_t start, col_off;
  int result;
  uint32_t found_page;
  uint16_t line, col;
};

class PrintViewerSearch : public PrintViewer, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(PrintViewerSearch, FindsAndShowsThePage) {
  const SearchCase& c = GetParam();
  ASSERT_EQ(call(rtprint::RT_PRINT_SETUP, false), 1);
  set_page(c.page);
  ASSERT_EQ(call(rtprint::RT_POPULATE_PRINT), 1);
  // Kept because a search that fails must leave the display exactly as the populate call made it.
  const std::vector<std::string> before = shown();
  set_search(c.text, c.start, c.col_off);
  EXPECT_EQ(call(rtprint::RT_SCAN_PRINT), c.result);
  EXPECT_EQ(get_le32(viewer + VIEWER_PAGE), c.found_page);
  EXPECT_EQ(u16(VIEWER_MATCH_LINE), c.line);
  EXPECT_EQ(u16(VIEWER_MATCH_COL), c.col);
  if (c.result == 0) {
    EXPECT_EQ(shown(), before) << "the display stays";
  } else {
    ASSERT_GE(shown().size(), size_t(c.line));
    // The display must now hold the page of the match, with that line at its place. Comparing two
    // characters suits one-digit line numbers only.
    EXPECT_EQ(shown()[c.line - 1].substr(0, 2), std::to_string(c.line) + ":");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintViewerSearch,
    ::testing::Values(SearchCase{"BlankFindsBlank", 1, "A B", 0, 0, 1, 2, 4, 1},
                      SearchCase{"UnderscoreFindsBlank", 1, "A_B", 0, 0, 1, 2, 4, 1},
                      SearchCase{"BlankFindsUnderscore", 3, "A B", 0, 0, 1, 3, 1, 4},
                      SearchCase{"TrailingBlanksNotSearched", 1, "TEXT   ", 0, 0, 1, 2, 3, 4},
                      SearchCase{"ColumnOffsetSkipsEarlyColumns", 1, "A", 0, 1, 1, 3, 1, 4},
                      SearchCase{"ColumnOffsetKeepsTheColumnsAfterIt", 1, "two", 0, 5, 1, 1, 2, 6},
                      SearchCase{"ColumnOffsetHoldsForEveryLine", 1, "two", 0, 6, 1, 2, 4, 8},
                      SearchCase{"ColumnOffsetTenHidesColumnsOneToTen", 2, "on", 0, 10, 0, 2, 0, 0},
                      SearchCase{"StartLineSkipsEarlierLines", 2, "P", 4, 0, 1, 3, 1, 1},
                      SearchCase{"OffTheEnd", 1, "nowhere", 0, 0, 0, 1, 0, 0},
                      SearchCase{"FromTheLastPage", 3, "Report", 0, 0, 0, 3, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintViewer, SearchingOffGivesZero) {
  ASSERT_EQ(call(rtprint::RT_PRINT_SETUP, false), 1);
  set_page(1);
  set_search("Report");
  // "Report" does stand on page 1, so the 0 comes from this flag and not from a miss.
  viewer[VIEWER_NO_SEARCH] = '1';
  EXPECT_EQ(call(rtprint::RT_SCAN_PRINT), 0);
  EXPECT_EQ(u16(VIEWER_MATCH_LINE), 0);
}

// Without the invoker's report, or with a cell word that names none, the
// display is emptied and the answer is 0.
TEST_F(PrintViewer, NoReportGivesAnEmptyDisplay) {
  struct Case {
    const char* what;
    void (*arrange)(PrintViewer*);
  };
  const Case cases[] = {
      {"ACTION invoker", [](PrintViewer* t) { t->invoker->invoc[INVOC_TYPE] = PT_ACTION; }},
      {"forged cell", [](PrintViewer* t) { put_le32(t->viewer + VIEWER_CELL, 0x00012345); }},
      {"report gone", [](PrintViewer* t) { t->rpt.pm = nullptr; }},
      {"no invoker", [](PrintViewer* t) { put_le32(t->caller->invoc + INVOC_PCB, 0); }},
  };
  // Each round first puts back what an earlier case changed and runs setup again for a good cell,
  // so that only the current arrangement can cause the refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    invoker->invoc[INVOC_TYPE] = PT_OUTPUT;
    rpt.pm = &pm;
    put_le32(caller->invoc + INVOC_PCB, pi_pcb_handle(invoker));
    ASSERT_EQ(call(rtprint::RT_PRINT_SETUP, false), 1);
    c.arrange(this);
    if (std::string(c.what) == "ACTION invoker") {
      // Setup under an ACTION invoker still answers 1 but clears the cell word; the refusal comes
      // from the calls that follow. The other cases spoil things after setup and leave it at that.
      ASSERT_EQ(call(rtprint::RT_PRINT_SETUP, false), 1);
      EXPECT_EQ(get_le32(viewer + VIEWER_CELL), 0u);
    }
    MemFiles::add(display, std::string(PRT_DSP_SIZE, 'z'));
    set_page(1);
    EXPECT_EQ(call(rtprint::RT_POPULATE_PRINT), 0);
    EXPECT_TRUE(shown().empty());
    set_search("Report");
    EXPECT_EQ(call(rtprint::RT_SCAN_PRINT), 0);
  }
}

// The record behind a report line: its FILE record's record process runs
// with the key as the browse position; a file without one runs nothing; no
// report, no BROWSE file or no FILE design file gives 0.
class PrintBrowse : public PrintViewer {
 public:
  void SetUp() override {
    // The base fixture goes first, since the invoker, the caller and the report block are changed
    // below.
    PrintViewer::SetUp();
    std::string err;
    // Only ORDERS names a record process; NOTES is known to the design but has none, and MISSING
    // is not in it at all. Outcomes relies on these three kinds.
    ASSERT_EQ(mkdata_load_text("file APPL\nrec 4=TST 7=01\nfile DATABASE\nrec 0=XDB 3=TST 6=01\n"
                               "filedef TST 01 ORDERS rlen=20 number=501 number2=501 53=\"EDIT ORDER\"\n"
                               "filedef TST 01 NOTES rlen=20 number=502 number2=502\n",
                               &err, ".", true),
              1)
        << err;
    std::memcpy(invoker->invoc + INVOC_VER, "01", 2);
    std::memcpy(com->com_db, "XDB", 3);
    // The viewer works in its invoker's database, as every subprocess does;
    // the record process is started in it.
    std::memcpy(caller->db, "XDB", 3);
    com->com_acl_on = 0;
    browse = files.create("BROWSE", BROWSE_SIZE,
                          {{BROWSE_PAGE, 4, SDB_BINARY | SDB_UNSIGNED}, {BROWSE_LINE, 2, SDB_BINARY | SDB_UNSIGNED},
                           {BROWSE_COL, 2, SDB_BINARY | SDB_UNSIGNED}});
    rpt.browse = browse;
    // The key bytes live in a heap object reached through a handle; the BROWSE records store the
    // handle, not the bytes. TearDown frees the object.
    key = rpt_browse_keys().put(new RptBrowseKey{std::vector<uint8_t>(kBrowseKeyLen, 'k')});
    add_record(2, 3, "ORDERS  ", kBrowseKeyLen + 40);  // a length past the copy is cut to it
    add_record(2, 4, "NOTES   ", kBrowseKeyLen);
    add_record(3, 1, "MISSING ", kBrowseKeyLen);
    // Stands in for the record process and notes what it was started with: the key, then origin,
    // kind and type, then whether its invoker is the viewer's process. A good run gives the key's
    // 'k' bytes and "|e22|caller". The key must be read here, as the buffer is empty once the run
    // is over.
    pi_sys_register("TST", "EDIT ORDER", [this](uint8_t* inv) {
      const RtBrowseBuf b = rt_browse_buf();
      ran.push_back(std::string(reinterpret_cast<const char*>(b.key), b.len) + "|" + char(inv[INVOC_ORIGIN]) +
                    char('0' + inv[INVOC_KIND]) + char('0' + inv[INVOC_TYPE]) + "|" +
                    (get_le32(inv + INVOC_PCB) == pi_pcb_handle(caller) ? "caller" : "other"));
      return uint32_t(INVOC_OK);
    });
  }
  void TearDown() override {
    // The registered process holds a pointer to this fixture, so it has to go before the fixture
    // does.
    pi_sys_reset();
    // The object is fetched through its handle, so it must be deleted before the handle is
    // released.
    delete rpt_browse_keys().get(key);
    rpt_browse_keys().release(key);
    rtbrowse_reset_for_tests();
    PrintViewer::TearDown();
  }
  // The file name must be given as eight characters padded with blanks, because exactly eight are
  // copied. The column stays 0, matching the zero column browse_at passes.
  void add_record(uint32_t page, uint16_t line, const char* file, uint32_t len) {
    std::string r(BROWSE_SIZE, '\0');
    auto* p = reinterpret_cast<uint8_t*>(r.data());
    put_le32(p + BROWSE_PAGE, page);
    put_le16(p + BROWSE_LINE, line);
    std::memcpy(p + BROWSE_AP, "TST", 3);
    std::memcpy(p + BROWSE_FILE, file, 8);
    put_le32(p + BROWSE_KEY_LEN, len);
    put_le32(p + BROWSE_KEY, key);
    MemFiles::add(browse, r);
  }
  int browse_at(uint32_t page, uint16_t line) {
    uint8_t pg[4], ln[2], col[2] = {};
    put_le32(pg, page);
    put_le16(ln, line);
    // The body given to MARK captures nothing, so its inputs and result travel in this struct. The
    // result starts at -1, which tells a body that never ran from an answer of 0.
    struct Run {
      PrintBrowse* t;
      uint8_t *pg, *ln, *col;
      int r;
    } run{this, pg, ln, col, -1};
    // Run as a process level, where a process may be invoked.
    MARK(
        MARK_PROC,
        [](void* p) {
          auto* x = static_cast<Run*>(p);
          PassCall c;
          c.field(x->pg, 4, kElemBinary);
          c.field(x->ln, 2, kElemBinary);
          c.field(x->col, 2, kElemBinary);
          x->r = c.call(rtprint::RT_PRT_BROWSE, x->t->caller);
        },
        &run, ut_cleanup);
    return run.r;
  }
  ARB* browse = nullptr;
  uint32_t key = 0;
  std::vector<std::string> ran;
};

TEST_F(PrintBrowse, Outcomes) {
  EXPECT_EQ(browse_at(2, 3), 1);
  EXPECT_EQ(ran, std::vector<std::string>{std::string(kBrowseKeyLen, 'k') + "|e22|caller"});
  EXPECT_EQ(rt_browse_buf().len, 0) << "the position is left for the one run only";
  ran.clear();
  EXPECT_EQ(browse_at(2, 4), 1) << "no record process";
  EXPECT_EQ(browse_at(2, 9), 1) << "no record behind the line";
  EXPECT_EQ(browse_at(3, 1), 1) << "a file the design does not know";
  EXPECT_TRUE(ran.empty());
  std::memcpy(invoker->invoc + INVOC_VER, "07", 2);
  EXPECT_EQ(browse_at(2, 3), 0) << "no FILE design file";
  rpt.browse = nullptr;
  EXPECT_EQ(browse_at(2, 3), 0) << "no BROWSE file";
  invoker->rpt_blk = nullptr;
  EXPECT_EQ(browse_at(2, 3), 0) << "no report";
  EXPECT_TRUE(ran.empty());
}

}  // namespace
