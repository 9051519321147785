// PDF reports made by the report manager: the print file the "PDF" format
// gives, the lines its write slot draws, the measures and the end, read
// back with qpdf and poppler.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "report/internal/pmpdf.h"
#include "report/pm.h"
#include "report/rm.h"
#include "support/child.h"
#include "support/fmdata.h"

namespace {

// A print line as the report manager hands it on: carriage control, count
// and text (empty: a pure carriage control).
struct Line {
  uint8_t cr_ctl;
  uint8_t cnt;
  const char* text;
};

class PdfReports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    setenv("KIVO_PRT_FI_DIR", data.dir.file("prt").c_str(), 1);
    unsetenv("KIVO_PDF_LOG");
    unsetenv("KIVO_PDF_ENCODING");
    ASSERT_EQ(rm_init(), 1);
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, "ORDERS", 6);
  }
  void TearDown() override { unsetenv("KIVO_PRT_FI_DIR"); }
  // A "PDF" report of 40 columns; the printer control and the form as given.
  rpt_blk* create(const std::string& printer_ctl = "", const uint8_t* form = nullptr) {
    char fmt[10];
    std::memset(fmt, ' ', sizeof fmt);
    std::memcpy(fmt, "PDF", 3);
    rpt_blk* rpt = rm_create(name, "        ", 40, path, fmt, form);
    if (rpt->pm != nullptr) std::memcpy(rpt->pm->prt_ctl, printer_ctl.data(), printer_ctl.size());
    return rpt;
  }
  // Every line through the write slot; how many it took.
  int write(rpt_blk* rpt, const std::vector<Line>& lines) {
    int taken = 0;
    for (const Line& l : lines) {
      std::string text = l.text;
      text.resize(40, ' ');
      PLB plb{text.data(), nullptr, nullptr, 40, nullptr, 0, l.cr_ctl, l.cnt, nullptr, nullptr};
      if (*l.text == '\0') plb.text = nullptr;
      taken += rpt->pm->slots.write(rpt->pm, &plb);
    }
    return taken;
  }
  int end(rpt_blk* rpt) {
    rpt->prt_set[kPdf1Print] = '1';
    rpt->prt_set[kPdf1Mode] = PM_MODE_KEEP;
    return rm_cleanup(nullptr, rpt);
  }
  std::string pdf() const {
    std::string p(path, kPmPathLen);
    p.erase(p.find_last_not_of(' ') + 1);
    return p;
  }
  FmDataDir data;
  char name[30];
  char path[kPmPathLen];
};

std::string pdf_tool(const char* program, const std::string& file, const char* option = nullptr) {
  std::vector<std::string> argv{std::string("/usr/bin/") + program};
  if (option != nullptr) argv.push_back(option);
  argv.push_back(file);
  if (std::strcmp(program, "pdftotext") == 0) argv.push_back("-");
  return run_child(argv).out;
}

std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

const std::vector<Line> kOrders = {
    {PLB_CR_CTL_FF, 0, "ORDERS BY CUSTOMER"},
    {PLB_CR_LINE_CNT, 2, "0001 FIRST          12.50"},
    {PLB_CR_LINE_CNT, 1, "0002 SECOND        100.00"},
    {PLB_CR_CTL_FF, 0, "PAGE 2"},
    {PLB_CR_LINE_CNT, 1, "TOTAL              112.50"},
};

// The legal page the printer control asks for, the lines on their rows,
// one page per form feed after the first, Courier only, a 0600 file and
// its job file that stay after the end (KEEP).
TEST_F(PdfReports, AReportOfLinesIsAValidPdfOnTheFormsPage) {
  rpt_blk* rpt = create("page_height=14, page_width=8.5; lm=0.5");
  ASSERT_EQ(rpt->status, RPT_OK);
  EXPECT_EQ(rpt->pm->slots.read, nullptr);  // no read-back
  EXPECT_EQ(write(rpt, kOrders), 5);
  EXPECT_EQ(rpt->pm->pg_no, 2);
  EXPECT_EQ(end(rpt), 1);
  const std::string file = pdf();
  EXPECT_EQ(file, data.dir.file("prt/PRTFI000.pdf"));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((data.dir.file("prt/PRTFI000.cfg")).c_str(), &st), 0);  // KEEP: the job file stays
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ChildResult check = run_child({"/usr/bin/qpdf", "--check", file});
  EXPECT_EQ(check.status, 0) << check.out;
  const std::string info = pdf_tool("pdfinfo", file);
  EXPECT_NE(info.find("612 x 1008 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  const std::string fonts = pdf_tool("pdffonts", file);
  EXPECT_NE(fonts.find("\nCourier "), std::string::npos) << fonts;
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 3) << fonts;
  // pdftotext spaces the columns as it guesses them: runs of blanks count
  // as one.
  const std::string text = squeezed(pdf_tool("pdftotext", file, "-layout"));
  EXPECT_EQ(text, "ORDERS BY CUSTOMER\n\n0001 FIRST 12.50\n0002 SECOND 100.00\n\fPAGE 2\nTOTAL 112.50\n\f") << text;
}

// A millimetre form record (form kind 1) gives an A4 page, width first.
TEST_F(PdfReports, AMillimetreFormRecordGivesAnA4Page) {
  rpt_blk* rpt = create();
  ASSERT_EQ(rpt->status, RPT_OK);
  uint8_t rec[kFormRecSize] = {};
  pd_ref h{rec + FORM_PAGE_HEIGHT, kFormPackedLen, kFormPackedDec, 0};
  pd_ref w{rec + FORM_PAGE_WIDTH, kFormPackedLen, kFormPackedDec, 0};
  for (int off : {FORM_TOP_MARGIN, FORM_BOTTOM_MARGIN, FORM_LEFT_MARGIN, FORM_RIGHT_MARGIN, FORM_BASE_SIZE, FORM_LPI}) {
    pd_ref z{rec + off, kFormPackedLen, kFormPackedDec, 0};
    ASSERT_EQ(pd_from_float(&z, 0), 1);
  }
  ASSERT_EQ(pd_from_float(&h, 297.0), 1);
  ASSERT_EQ(pd_from_float(&w, 210.0), 1);
  rec[FORM_DFLT_FONT] = kPdfNull;
  rec[FORM_UNIT] = kFormUnitMm;
  rec[FORM_COMPRESS] = 255;
  std::memcpy(rpt->pm->form_ctl, rec, sizeof rec);
  rpt->pm->form_kind = kFormKindRecord;
  EXPECT_EQ(write(rpt, {{PLB_CR_LINE_CNT, 1, "A4"}}), 1);
  EXPECT_EQ(end(rpt), 1);
  const std::string info = pdf_tool("pdfinfo", pdf());
  EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
}

// Own paging (no lines per page given): a page of 11 inches less two
// inches of margins at 6 lines an inch holds 54 lines; line 55 starts
// page 2 with no form feed asked for.
TEST_F(PdfReports, OwnPagingStartsPageTwoAtLine55) {
  uint8_t form[256] = {};
  put_le16(form + FORM_LINES, 0);
  put_le16(form + FORM_COLS, 80);
  rpt_blk* rpt = create("height=11, tm=1, bm=1", form);
  ASSERT_EQ(rpt->status, RPT_OK);
  uint8_t rec[kFormRecSize] = {};
  for (int off : {FORM_PAGE_HEIGHT, FORM_PAGE_WIDTH, FORM_TOP_MARGIN, FORM_BOTTOM_MARGIN, FORM_LEFT_MARGIN,
                  FORM_RIGHT_MARGIN, FORM_BASE_SIZE, FORM_LPI}) {
    pd_ref z{rec + off, kFormPackedLen, kFormPackedDec, 0};
    ASSERT_EQ(pd_from_float(&z, off == FORM_LPI ? 6.0 : 0), 1);
  }
  rec[FORM_DFLT_FONT] = kPdfNull;
  rec[FORM_UNIT] = 0;
  rec[FORM_COMPRESS] = 255;
  std::memcpy(rpt->pm->form_ctl, rec, sizeof rec);
  rpt->pm->form_kind = kFormKindRecord;
  std::vector<std::string> texts;
  std::vector<Line> lines;
  for (int i = 1; i <= 56; ++i) texts.push_back("LINE " + std::to_string(i));
  for (const std::string& t : texts) lines.push_back({PLB_CR_LINE_CNT, 1, t.c_str()});
  EXPECT_EQ(write(rpt, lines), 56);
  EXPECT_EQ(static_cast<PmPdfBlk*>(rpt->pm->priv)->lines_per_page, 54);
  EXPECT_EQ(end(rpt), 1);
  const std::string file = pdf();
  EXPECT_NE(pdf_tool("pdfinfo", file).find("Pages:           2"), std::string::npos);
  const std::string text = squeezed(pdf_tool("pdftotext", file, "-layout"));
  const size_t ff = text.find('\f');
  ASSERT_NE(ff, std::string::npos) << text;
  EXPECT_NE(text.substr(0, ff).find("LINE 54\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, ff).find("LINE 55"), std::string::npos) << text;
  EXPECT_EQ(text.substr(ff + 1, 8), "LINE 55\n") << text;
}

// No lines at all: one page holding a blank.
TEST_F(PdfReports, AReportWithoutLinesHasOnePage) {
  rpt_blk* rpt = create();
  ASSERT_EQ(rpt->status, RPT_OK);
  EXPECT_EQ(end(rpt), 1);
  ChildResult check = run_child({"/usr/bin/qpdf", "--check", pdf()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(pdf_tool("pdfinfo", pdf()).find("Pages:           1"), std::string::npos);
}

// Lines per page 0 and a page height without lines per inch: the set-up
// fails, every write gives 0 and the end fails with no PDF left.
TEST_F(PdfReports, AControlThatFailsTheSetUpFailsEveryWriteAndLeavesNoPdf) {
  uint8_t form[256] = {};
  put_le16(form + FORM_LINES, 0);
  put_le16(form + FORM_COLS, 80);
  rpt_blk* rpt = create("height=11", form);
  ASSERT_EQ(rpt->status, RPT_OK);
  const std::string file = pdf();
  EXPECT_EQ(write(rpt, kOrders), 0);
  EXPECT_EQ(end(rpt), 0);
  EXPECT_STREQ(ut_dbg, ("rm_cleanup - pm cleanup failed(0x" + [] {
                         char b[16];
                         std::snprintf(b, sizeof b, "%x", unsigned(kPmStatusWrite | EINVAL));
                         return std::string(b);
                       }() + ")").c_str());
  struct stat st {};
  EXPECT_NE(stat(file.c_str(), &st), 0);
}

// A base size the kit cannot set, or a geometry that cannot be
// completed, fails the set-up once: the first write gives 0 (the kit's
// refusal raised with its text), later writes give 0 without trying again,
// the module's log says why, and the end fails with no PDF left.
TEST_F(PdfReports, ABadSizeFailsTheSetUpOnceWithItsReason) {
  struct Case {
    const char* printer;
    const char* fault;  // the internal error of the first write; "" none
    const char* why;    // in the module's log
  } cases[] = {
      {"point=5000", "setfont: size 5000.000000 out of 0 to 600", "the default font cannot be set at the base size"},
      {"point=-5", "setfont: size -5.000000 out of 0 to 600", "the default font cannot be set at the base size"},
      {"point=nan", "setfont: size nan out of 0 to 600", "the default font cannot be set at the base size"},
      {"width=300", "invalid page size", "the first page cannot be opened"},
      {"tm=6,bm=6", "", "the vertical geometry cannot be completed (page 612.000 x 792.000, margins 432.000 432.000"},
      {"lm=5;rm=4", "", "no columns, or no width between the margins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    const std::string log = data.dir.file(std::string("pdf-") + c.printer + ".log");
    setenv("KIVO_PDF_LOG", log.c_str(), 1);
    setenv("KIVO_PDF_MASK", "2", 1);
    rpt_blk* rpt = create(c.printer);
    unsetenv("KIVO_PDF_LOG");
    unsetenv("KIVO_PDF_MASK");
    ASSERT_EQ(rpt->status, RPT_OK);
    const std::string file = pdf();
    ut_dbg[0] = '\0';
    EXPECT_EQ(write(rpt, {kOrders[0]}), 0);
    EXPECT_NE(std::string(ut_dbg).find(c.fault), std::string::npos) << ut_dbg;
    EXPECT_EQ(rpt->pm->status, kPmStatusWrite | EINVAL);
    ut_dbg[0] = '\0';
    EXPECT_EQ(write(rpt, kOrders), 0);
    EXPECT_STREQ(ut_dbg, "");  // not tried again
    EXPECT_EQ(end(rpt), 0);
    char want[64];
    std::snprintf(want, sizeof want, "rm_cleanup - pm cleanup failed(0x%x)", unsigned(kPmStatusWrite | EINVAL));
    EXPECT_STREQ(ut_dbg, want);
    struct stat st {};
    EXPECT_NE(stat(file.c_str(), &st), 0);
    const std::string said = read_file(log);
    EXPECT_NE(said.find(std::string("complete_initialization: ") + c.why), std::string::npos) << said;
    EXPECT_EQ(said.find("complete_initialization: ", said.find("complete_initialization: ") + 1), std::string::npos)
        << said;
  }
}

// A print file that cannot be made: the report cannot be built.
TEST_F(PdfReports, APrintFileThatCannotBeMadeFailsTheReport) {
  const std::string plain = data.dir.file("plain");
  ASSERT_EQ(run_child({"/usr/bin/touch", plain}).status, 0);
  setenv("KIVO_PRT_FI_DIR", (plain + "/prt").c_str(), 1);
  rpt_blk* rpt = create();
  EXPECT_EQ(rpt->status, RPT_CREATE_FAILED);
  EXPECT_EQ(unsigned(RPT_CREATE_FAILED), 300580u);
  EXPECT_EQ(rpt->pm->priv, nullptr);
  EXPECT_EQ(rpt->pm->slots.write, nullptr);
  rpt->pm->slots.cleanup = pdf_cleanup;  // ends without a print file: 0x10000
  EXPECT_EQ(rm_cleanup(nullptr, rpt), 0);
  EXPECT_STREQ(ut_dbg, "rm_cleanup - pm cleanup failed(0x10000)");
}

// A file that cannot be written whole (a file-size limit, in a child)
// fails the end with the write status and the system's error number.
TEST_F(PdfReports, AFileSizeLimitFailsTheEndWithTheWriteStatus) {
  rpt_blk* rpt = create();
  ASSERT_EQ(rpt->status, RPT_OK);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{600, 600};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::vector<Line> many;
    for (int i = 0; i < 200; ++i) many.push_back({PLB_CR_LINE_CNT, 1, "A LINE THAT DOES NOT FIT THE FILE"});
    write(rpt, many);
    char want[64];
    std::snprintf(want, sizeof want, "rm_cleanup - pm cleanup failed(0x%x)", unsigned(kPmStatusWrite | EFBIG));
    const int ended = end(rpt);
    _exit(ended == 0 && std::strcmp(ut_dbg, want) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the end did not fail with 0x40000 | EFBIG";
  EXPECT_EQ(end(rpt), 1);  // the parent's own report ends whole
}

// The measures the report manager asks for: a widget needs no room yet, a
// text is measured in the default font, a region's start line is kept.
TEST_F(PdfReports, TheMeasuresOfTheSlots) {
  rpt_blk* rpt = create("point=10");
  ASSERT_EQ(rpt->status, RPT_OK);
  pm_blk* pm = rpt->pm;
  int32_t size[2] = {9, 9}, fractions[2] = {9, 9};
  uint8_t widget[716] = {};
  EXPECT_EQ(pm->slots.wdgt_size(pm, size, fractions, widget), 1);
  EXPECT_EQ(size[0], 0);
  EXPECT_EQ(size[1], 0);
  EXPECT_EQ(fractions[0], 0);
  EXPECT_EQ(fractions[1], 0);
  // Courier at 10 points: 6 points a character; the columns are 7.2 wide.
  int32_t fraction = -1;
  EXPECT_EQ(pm->slots.str_width(pm, &fraction, widget, reinterpret_cast<const uint8_t*>("ABCDE"), 5), 4);
  EXPECT_EQ(fraction, 16);
  EXPECT_EQ(pm->slots.str_width(pm, &fraction, widget, reinterpret_cast<const uint8_t*>("AB\0CD"), 0), 1);
  EXPECT_EQ(fraction, 66);
  EXPECT_EQ(write(rpt, {{PLB_CR_LINE_CNT, 3, ""}}), 1);
  EXPECT_EQ(pm->slots.reg_ctl(pm, 0, 2, 40, nullptr), 1);
  EXPECT_EQ(static_cast<PmPdfBlk*>(pm->priv)->region_start_line, 4u);
  EXPECT_EQ(end(rpt), 1);
}

}  // namespace
