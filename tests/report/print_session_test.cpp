// A whole session prints a report: PV TOP (tests/data/prtview-run.txt)
// runs the OUTPUT process PV REPORT, whose report the stand-in's control
// makes through rm_create, writes through the print manager's write slot
// and ends with rm_cleanup. The session leaves the print file and its job
// file, equal to tests/data/print-session.prt and print-session.cfg, and
// the print script's log of its two arguments.
//
// Regenerate the goldens after a deliberate change of the format: run the
// case with KIVO_WRITE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "report/internal/pmpdf.h"
#include "support/child.h"
#include "support/session.h"
#include "report_fixture.h"

namespace {

// Two pages: a heading, two detail lines (the first key underlined), a
// total in bold on the second page.
const char kLines[] =
    "F0 ORDERS BY CUSTOMER\n"
    "L2 0001 FIRST\t256:1:4\n"
    "L1 0002 SECOND\n"
    "F0 PAGE 2\n"
    "L1 TOTAL 2\t64:1:5\n";


void check_golden(const std::string& name, const std::string& got) {
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden(name), got);
  EXPECT_EQ(got, read_file(golden(name))) << name;
}

// The words of a PDF with their places: "page x y word" a line, x and y
// of each word's upper left corner (pdftotext -bbox, y from the top) to
// 0.01 point.
std::string word_positions(const std::string& pdf) {
  const std::string html = run_child({"/usr/bin/pdftotext", "-bbox", pdf, "-"}).out;
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">([^<]*)</word>)re");
  std::string out;
  int page = 0;
  std::istringstream in(html);
  for (std::string row; std::getline(in, row);) {
    if (row.find("<page ") != std::string::npos) ++page;
    std::smatch m;
    if (!std::regex_search(row, m, word)) continue;
    char line[160];
    std::snprintf(line, sizeof line, "%d %.2f %.2f %s\n", page, std::stod(m.str(1)), std::stod(m.str(2)),
                  m.str(3).c_str());
    out += line;
  }
  return out;
}

class PrintSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt"}), "");
    write_file(s.dir.file("report.lines"), kLines);
    write_file(s.dir.file("kivo_print"), read_file(KIVO_SOURCE_DIR "/tools/scripts/kivo_print"));
    chmod(s.dir.file("kivo_print").c_str(), 0700);
  }
  ChildResult print(const std::string& settings) {
    return s.start("subr", "pv_top",
                   {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")},
                    {"KIVO_STANDIN_REPORT", "LINES=" + s.dir.file("report.lines") + ";WIDTH=40;SET=" + settings}},
                   "PVX");
  }
  Session s;
};

TEST_F(PrintSession, TheReportIsPrintedAndHandedToTheScript) {
  // SPOOL, SAVE, 2 copies, print '1', notify, priority NORMAL.
  ChildResult r = print("49:#2|60:#2|16:#2|17:#0|62:1|18:1|50:NORMAL");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("report cleanup 1"), std::string::npos) << r.err;
  SCOPED_TRACE(r.err);
  EXPECT_EQ(read_file(s.dir.file("run.out")), "after report\n");
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "") << r.err;
  check_golden("print-session.prt", read_file(path));
  std::string job = read_file(path + ".cfg");
  // The user's name is the session's own: the golden holds "-user=USER".
  const size_t user = job.find("\n-user=");
  ASSERT_NE(user, std::string::npos) << job;
  job.replace(user + 7, job.find('\n', user + 1) - user - 7, "USER");
  check_golden("print-session.cfg", job);
  EXPECT_EQ(read_file(s.dir.file("script.log")), "kivo_print\n-config=" + path + ".cfg\n" + path + "\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The user's folder is private (a session without a user id prints into
  // PRINT itself).
  const std::string folder = path.substr(0, path.rfind('/'));
  if (folder.substr(folder.rfind('/') + 1) != "PRINT") {
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

TEST_F(PrintSession, KeepLeavesTheFilesAndRunsNothing) {
  ChildResult r = print("49:#3|62:1");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "") << r.err;
  EXPECT_EQ(read_file(path + ".cfg").substr(0, 11), "-mode=KEEP\n");
  EXPECT_EQ(read_file(s.dir.file("script.log")), "");
}

TEST_F(PrintSession, NotPrintedLeavesNoFile) {
  ChildResult r = print("62:0");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.find("PRTFI000"), "");
  EXPECT_EQ(s.find("PRTFI000.cfg"), "");
  EXPECT_EQ(read_file(s.dir.file("script.log")), "");
}

// A PDF report: the legal page of the PRINTER control, the lines' runs in
// Courier (bright ones in Courier-Bold) on their rows, one page per form
// feed after the first, left in a 0600 PRTFI000.pdf (no job file or script
// until the PDF report is handed on).
TEST_F(PrintSession, APdfReportIsLeftAsAPdfFile) {
  ChildResult r = s.start("subr", "pv_top",
                          {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")},
                           {"KIVO_STANDIN_REPORT", "LINES=" + s.dir.file("report.lines") +
                                                       ";WIDTH=40;PRTCTL=page_height=14, page_width=8.5, lm=0.5"
                                                       ";SET=39:PDF|62:1|49:#3"}},
                          "PVX");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("report cleanup 1"), std::string::npos) << r.err;
  const std::string path = s.find("PRTFI000.pdf");
  ASSERT_NE(path, "") << r.err;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(s.find("PRTFI000"), "");  // no text file beside it
  ChildResult check = run_child({"/usr/bin/qpdf", "--check", path});
  EXPECT_EQ(check.status, 0) << check.out;
  const std::string info = run_child({"/usr/bin/pdfinfo", path}).out;
  EXPECT_NE(info.find("612 x 1008 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  // The bright total in Courier-Bold, the rest in Courier.
  const std::string fonts = run_child({"/usr/bin/pdffonts", path}).out;
  EXPECT_NE(fonts.find("\nCourier "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("\nCourier-Bold "), std::string::npos) << fonts;
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 4) << fonts;
  check_golden("print-session.pdf.txt", run_child({"/usr/bin/pdftotext", "-layout", path, "-"}).out);
  // Where the words stand: 80 columns of 6.975 points from the left margin
  // of 36, rows of 15.6 points below the top margin of 36, each run's
  // text centred in its row.
  check_golden("print-session.pdf.pos", word_positions(path));
  EXPECT_EQ(read_file(s.dir.file("script.log")), "");
}

// A PDF report of the process's settings and the given control items,
// left (KEEP) in the session's print folder.
ChildResult print_pdf(Session& s, const std::string& lines, const std::string& items) {
  write_file(s.dir.file("pdf.lines"), lines);
  return s.start("subr", "pv_top",
                 {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")},
                  {"KIVO_STANDIN_REPORT",
                   "LINES=" + s.dir.file("pdf.lines") + ";WIDTH=40;" + items + "SET=39:PDF|62:1|49:#3"}},
                 "PVX");
}

// The PDF a session that ended its report whole left, checked by qpdf:
// its path ("" when there is none).
std::string left_pdf(Session& s, const ChildResult& r) {
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("report cleanup 1"), std::string::npos) << r.err;
  const std::string path = s.find("PRTFI000.pdf");
  EXPECT_NE(path, "") << r.err;
  if (path.empty()) return path;
  ChildResult check = run_child({"/usr/bin/qpdf", "--check", path});
  EXPECT_EQ(check.status, 0) << check.out;
  return path;
}

// A FORM record in millimetres (form kind 1) gives an A4 page, width
// first.
TEST_F(PrintSession, AMillimetreFormRecordGivesAnA4Pdf) {
  com_fill();  // the sign nibbles of packed values
  uint8_t rec[kFormRecSize] = {};
  const struct {
    int off;
    double value;
  } values[] = {{FORM_PAGE_HEIGHT, 297}, {FORM_PAGE_WIDTH, 210}, {FORM_TOP_MARGIN, 0},  {FORM_BOTTOM_MARGIN, 0},
                {FORM_LEFT_MARGIN, 0},   {FORM_RIGHT_MARGIN, 0}, {FORM_BASE_SIZE, 0}, {FORM_LPI, 0}};
  for (const auto& v : values) {
    pd_ref r{rec + v.off, kFormPackedLen, kFormPackedDec, 0};
    ASSERT_EQ(pd_from_float(&r, v.value), 1);
  }
  rec[FORM_DFLT_FONT] = kPdfNull;
  rec[FORM_UNIT] = kFormUnitMm;
  rec[FORM_COMPRESS] = 255;
  write_file(s.dir.file("a4.form"), std::string(reinterpret_cast<const char*>(rec), sizeof rec));
  const std::string path = left_pdf(s, print_pdf(s, kLines, "FORMREC=" + s.dir.file("a4.form") + ";"));
  ASSERT_NE(path, "");
  const std::string info = run_child({"/usr/bin/pdfinfo", path}).out;
  EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(run_child({"/usr/bin/pdftotext", "-layout", path, "-"}).out.find("ORDERS BY CUSTOMER"), std::string::npos);
}

// A report without lines: one page, holding a blank.
TEST_F(PrintSession, APdfReportWithoutLinesHasOnePage) {
  const std::string path = left_pdf(s, print_pdf(s, "", ""));
  ASSERT_NE(path, "");
  const std::string info = run_child({"/usr/bin/pdfinfo", path}).out;
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
  std::string text = run_child({"/usr/bin/pdftotext", "-layout", path, "-"}).out;
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
  EXPECT_EQ(text, "\f");
}

// Margins that leave the page no height fail the PDF set-up: every line
// is refused, the end fails and no PDF is left to hand on.
TEST_F(PrintSession, APdfControlThatFailsTheSetUpLeavesNoPdf) {
  ChildResult r = s.start("subr", "pv_top",
                          {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")},
                           {"KIVO_PDF_LOG", s.dir.file("pdf.log")},
                           {"KIVO_PDF_MASK", "3"},
                           {"KIVO_STANDIN_REPORT", "LINES=" + s.dir.file("report.lines") +
                                                       ";WIDTH=40;PRTCTL=tm=6, bm=6;SET=39:PDF|62:1|49:#3"}},
                          "PVX");
  EXPECT_NE(r.err.find("prt_buf - pm_write failed"), std::string::npos) << r.err;
  // The write status with EINVAL: the set-up failed.
  char status[48];
  std::snprintf(status, sizeof status, "pm cleanup failed(0x%x)", 0x40000u | unsigned(EINVAL));
  EXPECT_NE(r.err.find(status), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("report cleanup 0"), std::string::npos) << r.err;
  EXPECT_EQ(s.find("PRTFI000.pdf"), "");
  EXPECT_EQ(read_file(s.dir.file("script.log")), "");
  // The module's log says why, once.
  const std::string log = read_file(s.dir.file("pdf.log"));
  const std::string why = "complete_initialization: the vertical geometry cannot be completed";
  EXPECT_NE(log.find(why), std::string::npos) << log;
  EXPECT_EQ(log.find(why, log.find(why) + 1), std::string::npos) << log;
}

}  // namespace
