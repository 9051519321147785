// The end of a PDF report: its job file, the print and display scripts,
// KEEP and a detached session, and the diagnostic pages a grid style
// adds, read back with qpdf and poppler.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "formats/formats.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "report/internal/pmpdf.h"
#include "report/pm.h"
#include "report/rm.h"
#include "support/child.h"
#include "support/fmdata.h"
#include "support/session.h"
#include "support/tempdir.h"
#include "report_fixture.h"

namespace {

// A form record asking for the grid, with the style from the environment.
void pdf_end_grid_form(rpt_blk* rpt);

class PdfHandOn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    setenv("KIVO_PRT_FI_DIR", data.dir.file("prt").c_str(), 1);
    setenv("KIVO_SCRIPT_LOG", data.dir.file("script.log").c_str(), 1);
    unsetenv("KIVO_PDF_LOG");
    unsetenv("KIVO_GRID_STYLE");
    unsetenv("DISPLAY");
    for (const char* script : {"kivo_print", "kivo_display"}) {
      write_file(data.dir.file(script), read_file(std::string(KIVO_SOURCE_DIR "/tools/scripts/") + script));
      chmod(data.dir.file(script).c_str(), 0700);
    }
    ASSERT_EQ(rm_init(), 1);
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, "ORDERS", 6);
    com->com_detached = 0;
    com->com_conn = 0;
  }
  void TearDown() override {
    unsetenv("KIVO_PRT_FI_DIR");
    unsetenv("KIVO_SCRIPT_LOG");
    unsetenv("KIVO_GRID_STYLE");
    unsetenv("DISPLAY");
    com->com_detached = 0;
  }
  // A "PDF" report of 40 columns with two lines; the printer control and
  // the print file's name as given.
  rpt_blk* report(const std::string& printer_ctl = "", const char* file_name = "        ",
                  void (*form)(rpt_blk*) = nullptr) {
    char fmt[10];
    std::memset(fmt, ' ', sizeof fmt);
    std::memcpy(fmt, "PDF", 3);
    rpt_blk* rpt = rm_create(name, file_name, 40, path, fmt, nullptr);
    EXPECT_EQ(rpt->status, RPT_OK);
    std::memcpy(rpt->pm->prt_ctl, printer_ctl.data(), printer_ctl.size());
    if (form != nullptr) form(rpt);
    for (const char* text : {"ORDERS BY CUSTOMER", "0001 FIRST          12.50"}) {
      std::string line = text;
      line.resize(40, ' ');
      PLB plb{line.data(), nullptr, nullptr, 40, nullptr, 0, PLB_CR_LINE_CNT, 1, nullptr, nullptr};
      EXPECT_EQ(rpt->pm->slots.write(rpt->pm, &plb), 1);
    }
    return rpt;
  }
  // The print settings of the end: mode, disposition, print and screen
  // flags, the format "PDF".
  int end(rpt_blk* rpt, uint8_t mode, uint8_t disp, char print, char on_screen) {
    rpt->prt_set[kPdf1Mode] = mode;
    rpt->prt_set[kPdf1Disp] = disp;
    rpt->prt_set[kPdf1Print] = uint8_t(print);
    rpt->prt_set[kPdf1OnScreen] = uint8_t(on_screen);
    std::memcpy(rpt->prt_set + kPdf1Format, "PDF       ", 10);
    return rm_cleanup(nullptr, rpt);
  }
  std::string pdf() const {
    std::string p(path, kPmPathLen);
    p.erase(p.find_last_not_of(' ') + 1);
    return p;
  }
  std::string job() const { return pdf_job_path(pdf()); }
  std::string log() const { return read_file(data.dir.file("script.log")); }
  bool exists(const std::string& p) const { return access(p.c_str(), F_OK) == 0; }
  // The display script runs in the background: waits until the log holds
  // `lines` lines (at most ten seconds).
  std::string log_when(size_t lines) const {
    for (int i = 0; i < 1000; ++i) {
      const std::string l = log();
      if (size_t(std::count(l.begin(), l.end(), '\n')) >= lines) return l;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return log();
  }
  FmDataDir data;
  char name[30];
  char path[kPmPathLen];
};

std::string pdf_end_tool(const std::vector<std::string>& argv) { return run_child(argv).out; }

void pdf_end_golden(const std::string& name, const std::string& got) {
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden(name), got);
  EXPECT_EQ(got, read_file(golden(name))) << name;
}

int pdf_end_pages(const std::string& file) {
  const std::string info = pdf_end_tool({"/usr/bin/pdfinfo", file});
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Mode and disposition 0 are written empty, not normalised; the job file
// sits beside the PDF as PRTFI000.cfg, private, and the print script gets
// it with the PDF.
TEST_F(PdfHandOn, TheJobFileKeepsModeAndDispositionAsGivenAndThePdfIsPrinted) {
  rpt_blk* rpt = report();
  EXPECT_EQ(end(rpt, 0, 0, '1', '0'), 1);
  EXPECT_EQ(job(), data.dir.file("prt/PRTFI000.cfg"));
  struct stat st {};
  ASSERT_EQ(stat(job().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::string text = read_file(job());
  const size_t user = text.find("-user=");
  ASSERT_NE(user, std::string::npos) << text;
  text.replace(user + 6, text.find('\n', user) - user - 6, "USER");
  const size_t date = text.find("-date=");
  ASSERT_NE(date, std::string::npos) << text;
  text.replace(date + 6, text.find('\n', date) - date - 6, "DATE");
  pdf_end_golden("pdf-end.cfg", text);
  EXPECT_EQ(log(), "kivo_print\n-config=" + job() + "\n" + pdf() + "\n");
  ChildResult check = run_child({"/usr/bin/qpdf", "--check", pdf()});
  EXPECT_EQ(check.status, 0) << check.out;
}

// KEEP writes the job file and runs nothing; a print flag off neither.
TEST_F(PdfHandOn, KeepWritesTheJobFileAndRunsNothing) {
  rpt_blk* rpt = report();
  EXPECT_EQ(end(rpt, PM_MODE_KEEP, PM_DISP_SAVE, '1', '0'), 1);
  EXPECT_TRUE(exists(pdf()));
  EXPECT_EQ(lines_of(read_file(job()), "")[0], "-mode=KEEP");
  EXPECT_FALSE(exists(data.dir.file("script.log")));
  rpt = report();
  EXPECT_EQ(end(rpt, PM_MODE_SPOOL, PM_DISP_SAVE, '0', '0'), 1);
  EXPECT_TRUE(exists(pdf()));
  EXPECT_FALSE(exists(job()));
  EXPECT_FALSE(exists(data.dir.file("script.log")));
}

// A job file that cannot be made (a link planted at its name) leaves the
// status word 0x20000 | errno, is not followed, and the PDF is printed.
TEST_F(PdfHandOn, AFailedJobFileLeavesItsStatusAndStillPrints) {
  rpt_blk* rpt = report();
  const std::string target = data.dir.file("victim");
  write_file(target, "untouched");
  ASSERT_EQ(symlink(target.c_str(), job().c_str()), 0);
  // The print manager's own end, so that its status can be read before
  // the report releases it.
  pm_blk* pm = rpt->pm;
  pm->mode = PM_MODE_SPOOL;
  pm->disp = PM_DISP_SAVE;
  pm->print = 1;
  std::memcpy(pm->format, "PDF       ", 10);
  EXPECT_EQ(pm->slots.cleanup(nullptr, pm), 1);
  EXPECT_EQ(pm->status, kPmStatusJobFile | uint32_t(EEXIST));
  pm->slots.cleanup = [](PCB*, pm_blk*) { return 1; };
  EXPECT_EQ(rm_cleanup(nullptr, rpt), 1);
  EXPECT_EQ(read_file(target), "untouched");
  EXPECT_EQ(log(), "kivo_print\n-config=" + job() + "\n" + pdf() + "\n");
}

// Without a client: with DISPLAY the display script gets "-delete" and the
// path when the report is not to be printed, the path alone when it is;
// a path holding a blank and ";" arrives whole at both scripts. Without
// DISPLAY, or in a detached session, nothing is shown.
TEST_F(PdfHandOn, TheDisplayScriptShowsTheReportWithoutAClient) {
  setenv("DISPLAY", ":99", 1);
  rpt_blk* rpt = report("", "A B;X   ");
  EXPECT_EQ(end(rpt, PM_MODE_KEEP, PM_DISP_SAVE, '0', '1'), 1);
  EXPECT_EQ(pdf(), data.dir.file("prt/A B;X000.pdf"));
  EXPECT_EQ(log_when(3), "kivo_display\n-delete\n" + pdf() + "\n");
  unlink(data.dir.file("script.log").c_str());
  rpt = report("", "A B;X   ");
  EXPECT_EQ(end(rpt, PM_MODE_SPOOL, PM_DISP_SAVE, '1', '1'), 1);
  const std::string printed = "kivo_print\n-config=" + job() + "\n" + pdf() + "\n";
  const std::string shown = "kivo_display\n" + pdf() + "\n";
  const std::string both = log_when(5);
  EXPECT_TRUE(both == shown + printed || both == printed + shown) << both;
  unlink(data.dir.file("script.log").c_str());
  com->com_detached = 1;
  rpt = report();
  EXPECT_EQ(end(rpt, PM_MODE_KEEP, PM_DISP_SAVE, '0', '1'), 1);
  com->com_detached = 0;
  unsetenv("DISPLAY");
  rpt = report();
  EXPECT_EQ(end(rpt, PM_MODE_KEEP, PM_DISP_SAVE, '0', '1'), 1);
  EXPECT_TRUE(exists(pdf()));
  // A last report shown: its line is the only one in the log.
  setenv("DISPLAY", ":99", 1);
  rpt = report();
  EXPECT_EQ(end(rpt, PM_MODE_KEEP, PM_DISP_SAVE, '0', '1'), 1);
  EXPECT_EQ(log_when(3), "kivo_display\n-delete\n" + pdf() + "\n");
}

void pdf_end_grid_form(rpt_blk* rpt) {
  uint8_t rec[kFormRecSize] = {};
  for (int off : {FORM_PAGE_HEIGHT, FORM_PAGE_WIDTH, FORM_TOP_MARGIN, FORM_BOTTOM_MARGIN, FORM_LEFT_MARGIN,
                  FORM_RIGHT_MARGIN, FORM_BASE_SIZE, FORM_LPI}) {
    pd_ref z{rec + off, kFormPackedLen, kFormPackedDec, 0};
    EXPECT_EQ(pd_from_float(&z, 0), 1);
  }
  rec[FORM_DFLT_FONT] = kPdfNull;
  rec[FORM_COMPRESS] = 0;
  rec[FORM_GRID] = '1';
  std::memcpy(rpt->pm->form_ctl, rec, sizeof rec);
  rpt->pm->form_kind = kFormKindRecord;
}

// The content streams of a PDF, uncompressed.
std::string pdf_end_contents(const std::string& file) {
  return run_child({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", "--decode-level=all", file, "-"}).out;
}

// Style 143 ("dg"): the ruler and font pages at the end, the ruler page's
// text as golden; style 256 from a form record: the outline and margins
// and the two pages; style 0 from a form record: neither.
TEST_F(PdfHandOn, TheGridStyleAddsTheRulerAndFontPages) {
  rpt_blk* rpt = report("dg");
  EXPECT_EQ(end(rpt, PM_MODE_KEEP, PM_DISP_SAVE, '1', '0'), 1);
  ChildResult check = run_child({"/usr/bin/qpdf", "--check", pdf()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(pdf_end_pages(pdf()), 3);
  pdf_end_golden("pdf-ruler.txt", pdf_end_tool({"/usr/bin/pdftotext", "-layout", "-f", "2", "-l", "2", pdf(), "-"}));
  const std::string labels = pdf_end_tool({"/usr/bin/pdftotext", "-f", "1", "-l", "1", pdf(), "-"});
  EXPECT_NE(labels.find("(0,756)"), std::string::npos) << labels;  // the top margin's line labelled
  EXPECT_EQ(pdf_end_contents(pdf()).find("0 0 612 792 re"), std::string::npos);

  setenv("KIVO_GRID_STYLE", "256", 1);
  rpt = report("", "        ", pdf_end_grid_form);
  EXPECT_EQ(end(rpt, PM_MODE_KEEP, PM_DISP_SAVE, '1', '0'), 1);
  EXPECT_EQ(pdf_end_pages(pdf()), 3);
  const std::string contents = pdf_end_contents(pdf());
  EXPECT_NE(contents.find("0 0 612 792 re"), std::string::npos);
  EXPECT_NE(contents.find("18 36 576 720 re"), std::string::npos);

  setenv("KIVO_GRID_STYLE", "0", 1);
  rpt = report("", "        ", pdf_end_grid_form);
  EXPECT_EQ(end(rpt, PM_MODE_KEEP, PM_DISP_SAVE, '1', '0'), 1);
  EXPECT_EQ(pdf_end_pages(pdf()), 1);
  EXPECT_EQ(pdf_end_contents(pdf()).find("0 0 612 792 re"), std::string::npos);
}

}  // namespace
