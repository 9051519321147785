// A whole session prints a report image to PDF: PV PDFTOP
// (tests/data/pdfimage-run.txt) runs the OUTPUT process PV PDFIMAGE, which
// asks for the format "PDF" and reads the order 0002; the output executor
// runs its detail frame once, which writes the image's rows into the
// report, each run of cells with one characteristic a span. The session
// leaves a PDF whose runs are drawn as widgets: the underlined
// "ORDERS", the bright order text in Courier-Bold, "PAID" white on blue.
//
// Regenerate the golden text after a deliberate change: run the case with
// KIVO_WRITE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child.h"
#include "support/session.h"
#include "support/tempdir.h"
#include "report_fixture.h"

namespace {

// A binary PPM (P6) page: width, height and the RGB bytes.
struct PdfSessionPixmap {
  int width = 0, height = 0;
  std::string rgb;
  bool read(const std::string& bytes) {
    size_t at = 0;
    auto token = [&]() {
      while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      const size_t from = at;
      while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      return bytes.substr(from, at - from);
    };
    if (token() != "P6") return false;
    width = std::stoi(token());
    height = std::stoi(token());
    if (token() != "255") return false;
    ++at;
    rgb = bytes.substr(at);
    return rgb.size() == size_t(width) * height * 3;
  }
  // The pixel at (x, y), y from the top: red, green, blue.
  std::array<int, 3> at(int x, int y) const {
    const size_t i = (size_t(y) * width + x) * 3;
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
  }
};

TEST(PdfSession, AReportImagesCharacteristicsAreDrawnAsWidgets) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "pdfimage-run.txt"}), "");
  // Kept where it is made (mode KEEP), 80 columns: 7.2 points a column,
  // rows of 12 points on a letter page.
  ASSERT_EQ(load_description(s, pdfimage_process_text({{"PRINT REPORT", "49"}, {"PRINT MODE", "3"}})), "");
  ChildResult setup = s.start("subr", "pv_setup", {}, "PVX");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  ChildResult r = s.start("subr", "pv_pdftop", {}, "PVX");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  SCOPED_TRACE(r.err);
  const std::string path = s.find("PRTFI000.pdf");
  ASSERT_NE(path, "");
  ChildResult check = run_child({"/usr/bin/qpdf", "--check", path});
  EXPECT_EQ(check.status, 0) << check.out;
  const std::string fonts = run_child({"/usr/bin/pdffonts", path}).out;
  EXPECT_NE(fonts.find("\nCourier "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("\nCourier-Bold "), std::string::npos) << fonts;
  const std::string text = run_child({"/usr/bin/pdftotext", "-layout", path, "-"}).out;
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden("pdf-session.txt"), text);
  EXPECT_EQ(text, read_file(golden("pdf-session.txt")));
  // The page at 144 dots an inch, two pixels a point. Row n's upper edge
  // is 36 + 12 (n - 1) points from the top, column c's left edge 18 + 7.2
  // (c - 1) points from the left.
  TempDir dir;
  ASSERT_EQ(run_child({"/usr/bin/pdftoppm", "-r", "144", "-f", "1", "-l", "1", path, dir.file("page")}).status, 0);
  std::string ppm = read_file(dir.file("page-1.ppm"));
  PdfSessionPixmap page;
  ASSERT_TRUE(page.read(ppm));
  ASSERT_EQ(page.width, 1224);
  // "PAID" (row 3, columns 1 to 4): blue behind it, white letters on it.
  int blue = 0, white = 0, cells = 0;
  for (int y = 2 * 60 + 2; y < 2 * 72 - 2; ++y)
    for (int x = 2 * 18 + 2; x < int(2 * (18 + 28.8)) - 2; ++x, ++cells) {
      const auto p = page.at(x, y);
      if (p[0] < 40 && p[1] < 40 && p[2] > 215) ++blue;
      if (p[0] > 215 && p[1] > 215 && p[2] > 215) ++white;
    }
  EXPECT_GT(blue, cells / 3) << blue << " of " << cells;
  EXPECT_GT(white, cells / 20) << white << " of " << cells;
  // Under "ORDERS" (row 1, columns 1 to 6) a dark line across the run;
  // under "AND" (columns 8 to 10), not underlined, none.
  auto dark_columns = [&](double from_col, double to_col) {
    int dark = 0, all = 0;
    for (int x = int(2 * (18 + 7.2 * (from_col - 1))) + 1; x < int(2 * (18 + 7.2 * to_col)) - 1; ++x, ++all) {
      bool any = false;
      // Between the baseline and the row's lower edge.
      for (int y = 2 * 36 + 2 * 10 + 1; y < 2 * 48; ++y) {
        const auto p = page.at(x, y);
        if (p[0] + p[1] + p[2] < 3 * 128) any = true;
      }
      if (any) ++dark;
    }
    return std::pair<int, int>{dark, all};
  };
  const auto [under, under_all] = dark_columns(1, 6);
  EXPECT_GT(under, under_all * 9 / 10) << under << " of " << under_all;
  const auto [plain, plain_all] = dark_columns(8, 10);
  EXPECT_LT(plain, plain_all / 2) << plain << " of " << plain_all;
}

// The same report spooled: the session leaves the PDF and its job file
// PRTFI000.cfg ("-format=PDF"), and the print script gets both; with the
// print on screen asked for and DISPLAY set (no graphical client), the
// display script gets the PDF too. The first page rendered at 50 dots an
// inch in gray is not blank: dark pixels in the heading's band and below.
TEST(PdfSession, ASpooledReportGoesToThePrintAndDisplayScripts) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "pdfimage-run.txt"}), "");
  // SPOOL, SAVE, on the screen first and printed.
  ASSERT_EQ(load_description(s, pdfimage_process_text({{"PRINT MODE", "2"},
                                                       {"PRINT DISPOSITION", "2"},
                                                       {"PRINT ON SCREEN", "49"},
                                                       {"PRINT REPORT", "49"}})),
            "");
  for (const char* script : {"kivo_print", "kivo_display"}) {
    write_file(s.dir.file(script), read_file(std::string(KIVO_SOURCE_DIR "/tools/scripts/") + script));
    chmod(s.dir.file(script).c_str(), 0700);
  }
  ChildResult setup = s.start("subr", "pv_setup", {}, "PVX");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  const std::string log = s.dir.file("script.log");
  ChildResult r = s.start("subr", "pv_pdftop", {{"KIVO_SCRIPT_LOG", log}, {"DISPLAY", ":99"}}, "PVX");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  SCOPED_TRACE(r.err);
  const std::string path = s.find("PRTFI000.pdf");
  ASSERT_NE(path, "");
  const std::string job = path.substr(0, path.size() - 4) + ".cfg";
  EXPECT_NE(read_file(job).find("\n-format=PDF\n"), std::string::npos) << read_file(job);
  EXPECT_NE(read_file(job).find("-mode=SPOOL\n"), std::string::npos) << read_file(job);
  ChildResult check = run_child({"/usr/bin/qpdf", "--check", path});
  EXPECT_EQ(check.status, 0) << check.out;
  // The display script runs in the background: wait for its lines.
  const std::string printed = "kivo_print\n-config=" + job + "\n" + path + "\n";
  const std::string shown = "kivo_display\n" + path + "\n";
  std::string both;
  for (int i = 0; i < 1000 && both.size() < printed.size() + shown.size(); ++i) {
    both = read_file(log);
    if (both.size() < printed.size() + shown.size()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(both == printed + shown || both == shown + printed) << both;
  // Row n's band is 36 + 12 (n - 1) to 48 + 12 (n - 1) points from the top.
  const std::vector<int> dark = pdf_page_dark_pixels(path, 1, {{36, 48}, {48, 72}});
  ASSERT_EQ(dark.size(), 2u);
  EXPECT_GT(dark[0], 0);  // the heading "ORDERS"
  EXPECT_GT(dark[1], 0);  // the order's rows
}

}  // namespace

namespace {

// A 4 x 2 PNG, its pixels red and blue.
const char kPdfWidgetsPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x02\x08\x02\x00"
    "\x00\x00\xf0\xca\xea\x34\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\x60\x60\xf8\x8f\x84\x90\x38\x00\x5f\xba"
    "\x07\xf9\x49\xd0\xee\xe2\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// The image of tests/data/pdfwidgets-run.txt printed by a whole session:
// a widget of every type the PDF print manager draws. The PDF passes
// qpdf; its text (the labels, the group box title, the rich text) equals
// the golden; the label's image and the picture item's are the two
// images; and the rows whose widgets draw no text (line, bar, check mark,
// toggles) show ink, an empty row below them none.
TEST(PdfSession, AnImageWithAWidgetOfEveryTypePrintsThemAll) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  ASSERT_EQ(load_data_dir(s.dir.path(), golden("pdfwidgets-run.txt")), "");
  // The application's resource directory beside its design files.
  const std::string res_dir = s.dir.file("01/0XY/Resource");
  ASSERT_EQ(mkdir(res_dir.c_str(), 0700), 0);
  write_file(res_dir + "/logo.png", std::string(kPdfWidgetsPng, sizeof kPdfWidgetsPng - 1));
  ChildResult r = s.run({"-a=0XY", "-t=output", "-p=widgets_pdf", "-d=XDB"}, "");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos) << r.err;
  const std::string path = s.find("PRTFI000.pdf");
  ASSERT_NE(path, "") << r.err;
  const ChildResult check = run_child({"/usr/bin/qpdf", "--check", path});
  EXPECT_EQ(check.status, 0) << check.out;
  const std::string text = run_child({"/usr/bin/pdftotext", "-layout", path, "-"}).out;
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden("pdf-widgets.txt"), text);
  EXPECT_EQ(text, read_file(golden("pdf-widgets.txt")));
  // pdfimages lists the images drawn after its two heading lines.
  const std::string images = run_child({"/usr/bin/pdfimages", "-list", path}).out;
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 4) << images;
  // Row n's band is 36 + 12 (n - 1) to 48 + 12 (n - 1) points from the
  // top: rows 5 (the line, inside the group box), 7 (the bar), 8 (the
  // check mark), 9 (the toggles); row 12 is empty.
  const std::vector<int> dark =
      pdf_page_dark_pixels(path, 1, {{84, 96}, {108, 120}, {120, 132}, {132, 144}, {168, 180}});
  ASSERT_EQ(dark.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_GT(dark[i], 0) << i;
  EXPECT_EQ(dark[4], 0);
}

}  // namespace
