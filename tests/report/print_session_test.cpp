// A whole session prints a report: PV PRINTTOP (tests/data/pvprint-run.txt)
// runs the OUTPUT process PV PRINT over PVORD's six orders, its print
// settings the test's: a heading, a line an order (its key underlined),
// the footing (bright) on a page of its own. The session leaves the print
// file and its job file, equal to tests/data/print-session.prt and
// print-session.cfg, and the print script's log of its two arguments; as
// a PDF, a PDF of the PRINTER's or the FORM's page.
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

using PrintSettings = std::vector<std::pair<std::string, std::string>>;

// PV PRINT with the print settings `settings`.
std::string pv_print_text(const PrintSettings& settings) {
  return output_process_text("PV PRINT", "desc=\"Orders printed\" save=0 stamp=9000,231 pcf=PVX:PVORD", settings);
}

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
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt", "rptstart-run.txt",
                      "pvprint-run.txt"}),
              "");
    install_kivo_print(s.dir.path());
  }
  // PV PRINTTOP with PV PRINT's `settings` (and the further description
  // `more`), over the six orders.
  ChildResult print(const PrintSettings& settings, const std::string& more = "", Env env = {}) {
    if (load_description(s, pv_print_text(settings) + more) != "") return ChildResult{1, "", "PV PRINT not loaded"};
    ChildResult setup = s.start("subr", "pv_setup", {}, "PVX");
    if (setup.status != 0) return setup;
    env.emplace("KIVO_SCRIPT_LOG", s.dir.file("script.log"));
    return s.start("subr", "pv_printtop", env, "PVX");
  }
  Session s;
};

TEST_F(PrintSession, TheReportIsPrintedAndHandedToTheScript) {
  ChildResult r = print({{"PRINT MODE", "2"},
                         {"PRINT DISPOSITION", "2"},
                         {"PRINT COPIES", "2"},
                         {"PRINT REPORT", "49"},
                         {"PRINT NOTIFY", "1"},
                         {"PRINT PRIORITY", "NORMAL"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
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
  ChildResult r = print({{"PRINT MODE", "3"}, {"PRINT REPORT", "49"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "") << r.err;
  EXPECT_EQ(read_file(path + ".cfg").substr(0, 11), "-mode=KEEP\n");
  EXPECT_EQ(read_file(s.dir.file("script.log")), "");
}

TEST_F(PrintSession, NotPrintedLeavesNoFile) {
  ChildResult r = print({{"PRINT REPORT", "48"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.find("PRTFI000"), "");
  EXPECT_EQ(s.find("PRTFI000.cfg"), "");
  EXPECT_EQ(read_file(s.dir.file("script.log")), "");
}

// A PDF report kept (KEEP) where it is made, with `more` settings.
PrintSettings pdf_settings(PrintSettings more = {}) {
  more.insert(more.begin(), {{"PRINT FORMAT", "PDF"}, {"PRINT REPORT", "49"}, {"PRINT MODE", "3"}});
  return more;
}

// A PDF report: the legal page of the PRINTER's control (PRTLEGAL), the
// lines' runs in Courier (bright ones in Courier-Bold) on their rows, one
// page per form feed, left in a 0600 PRTFI000.pdf (no job
// file or script until the PDF report is handed on).
TEST_F(PrintSession, APdfReportIsLeftAsAPdfFile) {
  ChildResult r = print(pdf_settings({{"PRINT PRINTER", "PRTLEGAL"}}));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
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
  // The heading's page, the orders' page, the footing's page and the
  // blank page the report's closing form feed opens.
  EXPECT_NE(info.find("Pages:           4"), std::string::npos) << info;
  // The bright footing in Courier-Bold, the rest in Courier.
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

// The PDF a session that ended its report whole left, checked by qpdf:
// its path ("" when there is none).
std::string left_pdf(Session& s, const ChildResult& r) {
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string path = s.find("PRTFI000.pdf");
  EXPECT_NE(path, "") << r.err;
  if (path.empty()) return path;
  ChildResult check = run_child({"/usr/bin/qpdf", "--check", path});
  EXPECT_EQ(check.status, 0) << check.out;
  return path;
}

// A FORM whose control field is a form record in millimetres (form kind
// 1) gives an A4 page, width first.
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
  // The FORM "FORMA4" of 60 lines by 80 columns, its control field the
  // record's bytes.
  std::string form = "file FORM\nrec 0=\"FORMA4    \" 10=\"A4 in millimetres\" 120=u16:60 122=u16:80 124=u8:1 125=u8:1 126=u8:1";
  // The control field's place in the FORM record
  // (docs/formats/form-printer.md).
  constexpr size_t kFormCtlAt = 128;
  for (size_t i = 0; i < sizeof rec; ++i) form += " " + std::to_string(kFormCtlAt + i) + "=u8:" + std::to_string(rec[i]);
  const std::string path = left_pdf(s, print(pdf_settings({{"PRINT FORM", "FORMA4"}}), form + "\n"));
  ASSERT_NE(path, "");
  const std::string info = run_child({"/usr/bin/pdfinfo", path}).out;
  EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           4"), std::string::npos) << info;
  EXPECT_NE(run_child({"/usr/bin/pdftotext", "-layout", path, "-"}).out.find("ORDERS BY CUSTOMER"), std::string::npos);
}

// A report without lines: one page, holding a blank. PV BLANK has no
// principal file and one detail frame without an image.
TEST_F(PrintSession, APdfReportWithoutLinesHasOnePage) {
  ASSERT_EQ(load_description(s, output_process_text("PV BLANK", "desc=\"Prints nothing\" save=0 stamp=9000,232",
                                                    pdf_settings()) +
                                    "process PVX 01 SUBR \"PV BLANKTOP\" desc=\"Runs PV BLANK\" save=0 stamp=9000,233\n"
                                    "stmt PVX 01 SUBR \"PV BLANKTOP\" ep=1 OUTPUT PVX \"PV BLANK\" \"\" N 0\n"
                                    "stmt PVX 01 SUBR \"PV BLANKTOP\" ep=1 END\n"
                                    "file FRAME PVX 01\n"
                                    "rec 0=u8:3 1=\"PV BLANK\" 31=u8:0 32=u32:1 66=u8:1 67=1 68=u32:1 72=u32:1 "
                                    "76=u32:1 80=u32:40 84=u8:0 85=000 88=u8:0 89=0 90=00000 95=zero:2 97=00 "
                                    "99=u8:0 100=u8:0 101=00 128=u16:0 131=0 132=u32:0\n"),
            "");
  const std::string path = left_pdf(s, s.start("subr", "pv_blanktop", {}, "PVX"));
  ASSERT_NE(path, "");
  const std::string info = run_child({"/usr/bin/pdfinfo", path}).out;
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
  std::string text = run_child({"/usr/bin/pdftotext", "-layout", path, "-"}).out;
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
  EXPECT_EQ(text, "\f");
}

// Margins that leave the page no height (PRTBAD's control) fail the PDF
// set-up: every line is refused, the end fails and no PDF is left to hand
// on.
TEST_F(PrintSession, APdfControlThatFailsTheSetUpLeavesNoPdf) {
  ChildResult r = print(pdf_settings({{"PRINT PRINTER", "PRTBAD"}}), "",
                        {{"KIVO_PDF_LOG", s.dir.file("pdf.log")}, {"KIVO_PDF_MASK", "3"}});
  EXPECT_NE(r.err.find("prt_buf - pm_write failed"), std::string::npos) << r.err;
  // The write status with EINVAL: the set-up failed.
  char status[48];
  std::snprintf(status, sizeof status, "pm cleanup failed(0x%x)", 0x40000u | unsigned(EINVAL));
  EXPECT_NE(r.err.find(status), std::string::npos) << r.err;
  EXPECT_EQ(s.find("PRTFI000.pdf"), "");
  EXPECT_EQ(read_file(s.dir.file("script.log")), "");
  // The module's log says why, once.
  const std::string log = read_file(s.dir.file("pdf.log"));
  const std::string why = "complete_initialization: the vertical geometry cannot be completed";
  EXPECT_NE(log.find(why), std::string::npos) << log;
  EXPECT_EQ(log.find(why, log.find(why) + 1), std::string::npos) << log;
}

}  // namespace
