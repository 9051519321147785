// The PDF report's set-up, page geometry and fonts, seen through the
// calls a recording kit gets.
#include "report/internal/pmpdf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "formats/rptwdgt.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "procrt/procrt.h"
#include "screen/widgets.h"
#include "support/child.h"
#include "support/pdfkit_record.h"
#include "support/tempdir.h"

namespace {

// Output callback for a kit's document: opaque is the std::string that collects the bytes, and
// returning len reports the whole chunk as taken.
size_t sink(void* opaque, const void* data, size_t len) {
  static_cast<std::string*>(opaque)->append(static_cast<const char*>(data), len);
  return len;
}

// A variable set for one test.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope, which lets a table of cases ask for "unset"
  // as well as for a text.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old text is copied before setenv runs, because the pointer getenv returned may not
    // survive a change of the environment.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Puts back the earlier state, including the absence of the variable. Declared before a Report,
  // a ScopedEnv is destroyed after it, so the setting covers the block's whole life.
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  // Tells a variable that was set to an empty text from one that was not set at all; old_ is empty
  // in both cases.
  bool had_ = false;
};

// A PDF report block over a recording kit whose document has begun.
struct Report {
  // The document's output. The kit keeps this member's address from begin_document on, so a Report
  // must not be moved or copied. Being declared before blk, it is also destroyed after it.
  std::string bytes;
  // Borrowed: blk owns the kit once the constructor has moved it there. Tests use this pointer to
  // read the recorded calls.
  RecordingPdfKit* kit;
  std::unique_ptr<PmPdfBlk> blk;
  Report(uint16_t columns, uint16_t lines) {
    // The recorder wraps a real kit, so font handles and metrics come from actual look-ups. Its
    // address has to be taken before the move into pmpdf_new leaves rec empty.
    auto rec = std::make_unique<RecordingPdfKit>(pdfkit_new("auto", "ISO-8859-15"));
    kit = rec.get();
    blk = pmpdf_new(std::move(rec), "auto", columns, lines, nullptr);
    kit->begin_document(sink, &bytes);
  }
};

// A control field: the text blank-filled to 100 characters.
std::string ctl(const std::string& text) { return text + std::string(kPmCtlLen - text.size(), ' '); }

// The report's print settings completed from blank form and printer
// controls; complete_initialization's result.
int initialize_plain(Report& r) {
  // PmPdfCtl holds bare pointers, so the text needs a name that lives through the call. One blank
  // field serves as both form and printer control.
  const std::string none = ctl("");
  return complete_initialization(r.blk.get(), PmPdfCtl{0, none.data(), none.data()});
}

// A form record: the values in form units at their offsets.
struct FormValues {
  // The defaults stand for a form that leaves everything open: with zero sizes, font 255 and
  // compress 255 the set-up keeps its own values, as the "compression byte 10" case shows with its
  // 792 x 612 page.
  double height = 0, width = 0, top = 0, bottom = 0, left = 0, right = 0, base = 0, lpi = 0;
  uint8_t font = 255, unit = 1, compress = 255;
  char grid = '0';
};
std::string form_record(const FormValues& v) {
  com_fill();  // the sign nibbles of packed values
  std::string rec(kFormRecSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(rec.data());
  // Stores one value as a packed decimal at its offset in the record. The conversion must return
  // 1, so a value that doesn't fit the field fails the test here rather than as an odd geometry
  // later.
  auto put = [&](int off, double value) {
    pd_ref r{p + off, kFormPackedLen, kFormPackedDec, 0};
    EXPECT_EQ(pd_from_float(&r, value), 1);
  };
  put(FORM_PAGE_HEIGHT, v.height);
  put(FORM_PAGE_WIDTH, v.width);
  put(FORM_TOP_MARGIN, v.top);
  put(FORM_BOTTOM_MARGIN, v.bottom);
  put(FORM_LEFT_MARGIN, v.left);
  put(FORM_RIGHT_MARGIN, v.right);
  put(FORM_BASE_SIZE, v.base);
  put(FORM_LPI, v.lpi);
  p[FORM_DFLT_FONT] = v.font;
  p[FORM_UNIT] = v.unit;
  p[FORM_GRID] = uint8_t(v.grid);
  p[FORM_COMPRESS] = v.compress;
  return rec;
}

// Each row of the table sets up a fresh block from one pair of controls, then compares the block's
// fields and the calls the kit recorded. Rows with form_kind 0 pass the form as keyword text, rows
// with 1 pass a binary form_record.
TEST(PmPdfSetupTest, TheFormAndPrinterControlsGiveThePageGeometry) {
  FormValues mm;
  mm.height = 297, mm.width = 210, mm.unit = kFormUnitMm;
  const double kMmH = 297 * kPointsPerMm, kMmW = 210 * kPointsPerMm;  // 841.89 x 595.28
  EXPECT_NEAR(kMmH, 841.89, 0.005);
  EXPECT_NEAR(kMmW, 595.28, 0.005);
  FormValues lpi8;  // 8 lines per inch, inches: stored as 8 x 72 / 72
  lpi8.lpi = 8;
  FormValues packed5;
  packed5.compress = 5;
  FormValues packed10;
  packed10.compress = 10;
  FormValues grid;
  grid.grid = '1';
  FormValues mm_base;  // a base size of 12 points stored as 12 x 2.8346457 / 72
  mm_base.unit = kFormUnitMm, mm_base.base = 12 * kPointsPerMm / 72;
  // Sizes in the control texts are inches, the expected ones points. By default the margins take
  // 72 points of the height and 36 of the width: (792 - 72) / 60 = 12 a line, (612 - 36) / 80 =
  // 7.2 a column. In "printer over form" the printer's width of 8 wins over the form's 11, while
  // the form's left margin of 1 inch stays: (576 - 72 - 18) / 80 = 6.075.
  struct Case {
    const char* what;
    uint8_t form_kind;
    std::string form, printer;
    uint16_t columns, lines;
    // Null leaves KIVO_GRID_STYLE unset, and a form that asks for a grid then gets style 143. The
    // variable's text may be hexadecimal or decimal.
    const char* grid_env;
    // The result expected of complete_initialization. Where it is 0, the numbers after it are
    // placeholders that are not compared.
    int ok;
    double height, width, line_height, column_width, lpi, left_margin;
    uint16_t lines_per_page, grid_style;
    int compress;  // the "compress" value handed to the kit, -1 none
  } cases[] = {
      {"defaults", 0, ctl(""), ctl(""), 80, 60, nullptr, 1, 792, 612, 12, 7.2, 6, 18, 60, 0, -1},
      {"legal", 0, ctl(""), ctl("page_height=14, page_width=8.5; lm=0.5"), 80, 60, nullptr, 1, 1008, 612, 936.0 / 60,
       (612 - 54) / 80.0, 72 / (936.0 / 60), 36, 60, 0, -1},
      {"height without lines", 0, ctl(""), ctl("height=11"), 80, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
      {"millimetre form", 1, form_record(mm), ctl(""), 80, 60, nullptr, 1, kMmH, kMmW, (kMmH - 72) / 60,
       (kMmW - 36) / 80, 72 / ((kMmH - 72) / 60), 18, 60, 0, -1},
      {"draw_grid=0", 0, ctl("draw_grid=0"), ctl(""), 80, 60, nullptr, 1, 792, 612, 12, 7.2, 6, 18, 60, 143, -1},
      {"dg without value", 0, ctl(""), ctl("  dg"), 80, 60, nullptr, 1, 792, 612, 12, 7.2, 6, 18, 60, 143, -1},
      {"printer over form", 0, ctl("width=11:lm=1"), ctl("width=8"), 80, 60, nullptr, 1, 792, 576, 12,
       (576 - 90) / 80.0, 6, 72, 60, 0, -1},
      {"heights matches height", 0, ctl("heights=5"), ctl(""), 80, 60, nullptr, 1, 360, 612, 288.0 / 60, 7.2,
       72 / (288.0 / 60), 18, 60, 0, -1},
      {"a keyword without a value", 0, ctl("height;width"), ctl(""), 80, 60, nullptr, 1, 792, 612, 12, 7.2, 6, 18, 60,
       0, -1},
      {"lines per inch, page height 0", 1, form_record(lpi8), ctl("height=0"), 80, 60, nullptr, 1, 9.0 * 60 + 72, 612,
       9, 7.2, 8, 18, 60, 0, -1},
      {"lines per inch, lines computed", 1, form_record(lpi8), ctl(""), 80, 0, nullptr, 1, 792, 612, 720.0 / 80, 7.2,
       8, 18, 80, 0, -1},
      {"compression 5", 1, form_record(packed5), ctl(""), 80, 60, nullptr, 1, 792, 612, 12, 7.2, 6, 18, 60, 0, 5},
      {"compression byte 10", 1, form_record(packed10), ctl(""), 80, 60, nullptr, 1, 792, 612, 12, 7.2, 6, 18, 60, 0,
       -1},
      {"grid from KIVO_GRID_STYLE", 1, form_record(grid), ctl(""), 80, 60, "0x8f", 1, 792, 612, 12, 7.2, 6, 18, 60,
       0x8f, -1},
      {"grid style 16", 1, form_record(grid), ctl(""), 80, 60, "16", 1, 792, 612, 12, 7.2, 6, 18, 60, 16, -1},
      {"grid default", 1, form_record(grid), ctl(""), 80, 60, nullptr, 1, 792, 612, 12, 7.2, 6, 18, 60, 143, -1},
      // Geometries that would divide by zero or leave no room fail.
      {"margins leave no height", 0, ctl("tm=6,bm=6"), ctl(""), 80, 60, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
      {"margins leave no width", 0, ctl("lm=5,rm=4"), ctl(""), 80, 60, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
      {"negative width", 0, ctl("width=-1"), ctl(""), 80, 60, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
      {"no columns", 0, ctl(""), ctl(""), 0, 60, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
      {"no line fits", 1, form_record(lpi8), ctl("height=1.1"), 80, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the block is created, so that both its creation and its set-up see the variable.
    ScopedEnv env("KIVO_GRID_STYLE", c.grid_env);
    Report r(c.columns, c.lines);
    // Borrows the two texts of the case, which outlive the block's use of them in this loop.
    PmPdfCtl in{c.form_kind, c.form.data(), c.printer.data()};
    ASSERT_EQ(complete_initialization(r.blk.get(), in), c.ok);
    if (!c.ok) {
      // A rejected geometry must be found before the kit is asked for a page; otherwise the
      // document would hold a page of a useless size.
      EXPECT_TRUE(r.kit->calls_of("begin_page").empty());
      EXPECT_EQ(r.blk->initialised, 0);
      EXPECT_EQ(complete_initialization(r.blk.get(), in), 0);  // and every later try
      continue;
    }
    PmPdfBlk& b = *r.blk;
    EXPECT_NEAR(b.page_height, c.height, 0.001);
    EXPECT_NEAR(b.page_width, c.width, 0.001);
    EXPECT_NEAR(b.line_height, c.line_height, 1e-9);
    EXPECT_NEAR(b.column_width, c.column_width, 1e-9);
    EXPECT_NEAR(b.lines_per_inch, c.lpi, 1e-9);
    EXPECT_NEAR(b.left_margin, c.left_margin, 1e-9);
    EXPECT_EQ(b.lines_per_page, c.lines_per_page);
    EXPECT_EQ(b.grid_style, c.grid_style);
    EXPECT_EQ(b.initialised, 1);
    char page[64];
    // The recorder's own notation: width before height, three decimals, then the kit's result. The
    // comparison with a list of one also proves that set-up begins exactly one page.
    std::snprintf(page, sizeof page, "begin_page(%.3f, %.3f) = 1", c.width, c.height);
    EXPECT_EQ(r.kit->calls_of("begin_page"), std::vector<std::string>{page});
    // Stays empty for -1, so the comparison then demands that set-up made no set_value call of any
    // kind. A stored 5 is handed on; 10 and the default 255 are not.
    std::vector<std::string> compress;
    if (c.compress >= 0) compress.push_back("set_value(\"compress\", " + std::to_string(c.compress) + ".000) = 1");
    EXPECT_EQ(r.kit->calls_of("set_value"), compress);
    // The base size: a fixed-pitch character fills one column, then the
    // font's leading at that size. A grid behind the page with labels
    // sets their half size and then the font it found.
    auto setfont = r.kit->calls_of("setfont");
    // Style 143 is 0x8F: it has the 0x80 bit and bits of 0x0C, so three setfont calls are due.
    // Style 16 is 0x10 and has neither, so only the base font's single call is.
    const bool labels_behind = (b.grid_style & 0x80) && (b.grid_style & 0x0C);
    ASSERT_EQ(setfont.size(), labels_behind ? 3u : 1u);
    if (labels_behind) {
      // The font set last must be the one set first, or the report's text would go on in the
      // labels' half size.
      EXPECT_EQ(setfont[2], setfont[0]);
    }
    char size[32];
    // A Courier character is 0.6 of its size wide, so a 7.2 point column gives 12.000 and the
    // legal page's 6.975 gives 11.625. The closing parenthesis ties the match to the call's last
    // argument.
    std::snprintf(size, sizeof size, "%.3f)", b.column_width / 0.6);
    EXPECT_NE(setfont[0].find(size), std::string::npos) << setfont[0];
    EXPECT_NEAR(b.base_size, b.column_width / 0.6, 1e-9);
    EXPECT_EQ(r.kit->take_error().error, 0u);
  }
}

TEST(PmPdfSetupTest, AFormBaseSizeAndFontAreReadBack) {
  FormValues v;
  // The base size makes a round trip: 10 x 2.8346 / 72 is 0.3937, kept as 0.394, and 0.394 x 72 /
  // 2.8346 reads back as 10.008. That rounding is why the check below allows 0.01.
  v.unit = kFormUnitMm, v.base = 10 * kPointsPerMm / 72, v.font = 3;
  std::string rec = form_record(v);
  std::string none = ctl("");
  Report r(80, 60);
  ASSERT_EQ(complete_initialization(r.blk.get(), PmPdfCtl{kFormKindRecord, rec.data(), none.data()}), 1);
  EXPECT_NEAR(r.blk->base_size, 10, 0.01);  // 0.394 mm stored, three decimals
  EXPECT_EQ(r.blk->default_font, 3);
  // The first look-up is the one set-up makes for the report's default font, here font 3 of the
  // form record rather than Courier.
  EXPECT_EQ(r.kit->calls_of("findfont")[0], "findfont(\"Times-Roman\", \"auto\", 0) = 0");
}

TEST(PmPdfGeometryTest, RowsAndColumnsMapToPointsByAnchor) {
  Report r(80, 60);
  ASSERT_EQ(initialize_plain(r), 1);
  // Taken from the kit instead of written as a number, since it depends on the font. It is
  // negative, measured downwards from the baseline, so adding it to a y lowers the point.
  const double descender = r.kit->get_value("descender", r.kit->get_value("font", 0));
  ASSERT_LT(descender, 0);
  struct Case {
    // Row 2 spans y 732 to 744 and column 3 spans x 32.4 to 39.6. Anchor 0 is the cell's upper
    // left, 1 its lower left, 2 its upper right and 4 its middle; 3 is the right edge at the lower
    // edge plus the descender. 9 gives the same point as 1.
    int anchor;
    double x, y;
  } cases[] = {
      // Row 2, column 3: lower edge 792 - (2 x 12 + 36), x (3 - 1) x 7.2 + 18.
      {0, 32.4, 744}, {1, 32.4, 732}, {2, 39.6, 744}, {3, 39.6, 732 + descender}, {4, 36.0, 738}, {9, 32.4, 732},
  };
  for (const Case& c : cases) {
    double x = 0, y = 0;
    rc_to_upos(r.blk.get(), &x, &y, 2, 3, c.anchor);
    EXPECT_NEAR(x, c.x, 1e-9) << c.anchor;
    EXPECT_NEAR(y, c.y, 1e-9) << c.anchor;
  }
  // The second argument is a percentage: half of a 7.2 point column is 3.6, a quarter of a 12
  // point line is 3.
  EXPECT_NEAR(compute_margin_width(r.blk.get(), 50), 3.6, 1e-9);
  EXPECT_NEAR(compute_margin_height(r.blk.get(), 25), 3, 1e-9);
  // The first page's text position is the upper left of the body.
  EXPECT_EQ(r.kit->calls_of("set_text_pos"), std::vector<std::string>{"set_text_pos(18.000, 756.000) = 1"});
  EXPECT_EQ(end_page(r.blk.get()), 1);
  // The second begin_page of the document: set-up already began the first page itself, which is
  // why a page can be ended above without a start_page before it.
  EXPECT_EQ(start_page(r.blk.get()), 1);
  EXPECT_EQ(r.kit->calls_of("begin_page").size(), 2u);
}

// Follows one kit error to both places it is reported: the PDF log and the system error text. The
// page size is forced by hand, so complete_initialization is left out; it would compute page_width
// anew.
TEST(PmPdfGeometryTest, AKitErrorIsRaisedAfterTheCallAsAnInternalError) {
  TempDir dir;
  ScopedEnv log("KIVO_PDF_LOG", dir.file("pdf.log").c_str());
  Report r(80, 60);
  // The Report was built with a null log, so the test opens one itself. The first argument names
  // the environment variable that holds the path, not the file, so the ScopedEnv above has to come
  // first.
  r.blk->log = alog_init_as_user("KIVO_PDF_LOG", "KIVO_PDF_MASK", 0xFFFFFFFF);
  ASSERT_NE(r.blk->log, nullptr);
  r.blk->page_width = 20000;  // beyond what a PDF page may be
  EXPECT_EQ(start_page(r.blk.get()), 0);
  alog_close(r.blk->log);
  // Only the start of the source position is compared, so the number after the colon may change
  // freely.
  EXPECT_NE(os_first_sys_err().find("(PMPDF.C:"), std::string::npos) << os_first_sys_err();
  EXPECT_NE(os_first_sys_err().find("invalid page size"), std::string::npos) << os_first_sys_err();
  EXPECT_NE(read_file(dir.file("pdf.log")).find("PDF Error invalid page size"), std::string::npos);
}

// Only a known encoding name gets through unchanged. An unset or empty variable, "host" and an
// unknown name all end as "auto".
TEST(PmPdfEncodingTest, AnUnknownReportEncodingBecomesWinAnsi) {
  struct Case {
    const char* value;
    const char* want;
  } cases[] = {{nullptr, "auto"}, {"", "auto"}, {"iso8859-15", "iso8859-15"}, {"host", "auto"}, {"klingon", "auto"}};
  for (const Case& c : cases) {
    ScopedEnv env("KIVO_PDF_ENCODING", c.value);
    EXPECT_EQ(pmpdf_report_encoding(nullptr), c.want) << (c.value ? c.value : "(unset)");
  }
}

TEST(PmPdfColorTest, ColoursBecomeKitComponentsAndTheEnvironmentSetsWidths) {
  PdfRgb g = translate_rgb(KIVO_COLOR_GRAY);
  EXPECT_NEAR(g.r, 128 / 255.0, 1e-12);
  EXPECT_EQ(translate_rgb(KIVO_COLOR_WHITE).b, 1.0);
  // The fourth member alone decides whether a colour is null; the red, green and blue values of a
  // null colour don't matter.
  EXPECT_TRUE(color_is_null(PdfColor{10, 20, 30, 0}));
  EXPECT_TRUE(color_not_null(KIVO_COLOR_BLACK));
  // These must be set before the Report is created, since pmpdf_new already reads them: the three
  // fields are checked below before any set-up has run. A width that is no number leaves the
  // default of 0.65.
  ScopedEnv a("KIVO_WIDTH_WDGT_SEP", "0.25");
  ScopedEnv b("KIVO_WIDTH_3D_BORDER", "junk");
  ScopedEnv c("KIVO_COLOR_3D_BORDER", "#FF8000");
  Report r(80, 60);
  EXPECT_EQ(r.blk->separator_width, 0.25);
  EXPECT_EQ(r.blk->border_3d_width, 0.65);
  EXPECT_EQ(r.blk->border_3d_color.g, 0x80);
  ASSERT_EQ(initialize_plain(r), 1);
  // Each component is divided by 255, so 51 becomes 0.200. The exact match also shows that set-up
  // set no colour through setcolor itself.
  set_fill_color_pdf(r.blk.get(), PdfColor{255, 0, 51, 1});
  EXPECT_EQ(r.kit->calls_of("setcolor"), std::vector<std::string>{"setcolor(\"fill\", 1.000, 0.000, 0.200) = 1"});
}

// ----------------------------------------------------------------- fonts

TEST(PmPdfFontTest, ScaleCodesGiveTheirFactors) {
  // Codes 1 to 28 select a factor. The codes just outside that range, 0 and 29, and the null code
  // 255 give 1.0, so text keeps the base size.
  struct Case {
    uint8_t code;
    double factor;
  } cases[] = {{1, 0.25}, {8, 0.9}, {10, 1.0}, {19, 1.75}, {28, 10.0}, {0, 1.0}, {29, 1.0}, {255, 1.0}};
  for (const Case& c : cases) EXPECT_EQ(translate_font_scale(c.code), c.factor) << int(c.code);
}

TEST(PmPdfFontTest, TheKitIsAskedForTheCandidatesInOrder) {
  // Eleven zeroed slots, enough for resources 0 to 10. A zero handle and number mean that the slot
  // holds no resource.
  uint8_t no_resources[11 * kWdgtResSlotSize] = {};
  PdfFontWidget group_box{kWidgetGroupBox, no_resources};
  PdfFontWidget plain{20, no_resources};
  // The number after "=" in a look-up is the kit's answer: -1 for a name it can't find, otherwise
  // a font handle. Courier answers 0 because set-up already found it; the first other font gets 1.
  // A missing bold name is followed by the family's plain name.
  struct Case {
    const char* what;
    uint8_t font, scale;
    char bold, italic;
    const PdfFontWidget* widget;
    std::vector<std::string> lookups;
    double factor;
  } cases[] = {
      {"Courier at the base size", 0, 10, '0', '0', nullptr, {"findfont(\"Courier\", \"auto\", 0) = 0"}, 1.0},
      {"Times bold italic", 3, 10, '1', '1', nullptr, {"findfont(\"Times-BoldItalic\", \"auto\", 0) = 1"}, 1.0},
      {"Symbol-Bold then Symbol",
       6,
       10,
       '1',
       '0',
       nullptr,
       {"findfont(\"Symbol-Bold\", \"auto\", 1) = -1", "findfont(\"Symbol\", \"auto\", 0) = 1"},
       1.0},
      {"a group box: Helvetica at 0.9", 255, 255, '0', '0', &group_box,
       {"findfont(\"Helvetica\", \"auto\", 0) = 1"}, 0.9},
      {"a null font of another widget: Courier", 255, 255, '0', '0', &plain,
       {"findfont(\"Courier\", \"auto\", 0) = 0"}, 1.0},
      {"font 10 without resources: Courier", 10, 10, '0', '0', &plain, {"findfont(\"Courier\", \"host\", 0) = 0"}, 1.0},
      {"font 8 italic, scale 3", 8, 3, '0', '1', nullptr, {"findfont(\"Helvetica-Oblique\", \"auto\", 0) = 1"}, 0.5},
      {"ZapfDingbats bold",
       7,
       10,
       '1',
       '0',
       nullptr,
       {"findfont(\"ZapfDingbats-Bold\", \"auto\", 0) = -1", "findfont(\"ZapfDingbats\", \"auto\", 0) = 1"},
       1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Report for each case starts the font handles over, which keeps the expected "= 1"
    // independent of the cases before.
    Report r(80, 60);
    ASSERT_EQ(initialize_plain(r), 1);
    // Drops what set-up recorded; its own findfont and setfont for Courier would otherwise lead
    // both lists.
    r.kit->clear();
    select_font(r.blk.get(), c.font, c.scale, c.bold, c.italic, '0', c.widget);
    EXPECT_EQ(r.kit->calls_of("findfont"), c.lookups);
    auto setfont = r.kit->calls_of("setfont");
    ASSERT_EQ(setfont.size(), 1u);
    char size[32];
    // The base size is 12 here, so a group box at 0.9 gets 10.800 and scale code 3, a factor of
    // 0.5, gets 6.000.
    std::snprintf(size, sizeof size, "%.3f) = 1", 12 * c.factor);
    EXPECT_NE(setfont[0].find(size), std::string::npos) << setfont[0];
    EXPECT_EQ(r.blk->current_font, r.kit->get_value("font", 0));
    // Holds for the cases with a failed first look-up too: a name that was replaced by a later one
    // must not leave an error pending in the kit.
    EXPECT_EQ(r.kit->take_error().error, 0u);
  }
}

TEST(PmPdfFontTest, UnderlineIsHandedToTheKit) {
  Report r(80, 60);
  ASSERT_EQ(initialize_plain(r), 1);
  // The character arguments are bold, italic and underline in that order, so the single '1' asks
  // for underlining alone.
  select_font(r.blk.get(), 1, 10, '0', '0', '1', nullptr);
  EXPECT_EQ(r.kit->calls_of("set_parameter").back(), "set_parameter(\"underline\", \"true\") = 1");
}

// A widget's text font is looked up once while it loads by its first
// name; one that falls back to a later name is looked up, and its missing
// name reported, at every selection.
TEST(PmPdfFontTest, DrawnFontsAreLookedUpOnceUnlessTheyFellBack) {
  struct Case {
    const char* what;
    uint8_t font;
    char bold;
    std::vector<std::string> lookups;  // of two selections
  } cases[] = {
      {"Courier bold", 1, '1', {"findfont(\"Courier-Bold\", \"auto\", 0) = 1"}},
      {"Symbol bold",
       6,
       '1',
       {"findfont(\"Symbol-Bold\", \"auto\", 1) = -1", "findfont(\"Symbol\", \"auto\", 0) = 1",
        "findfont(\"Symbol-Bold\", \"auto\", 1) = -1", "findfont(\"Symbol\", \"auto\", 0) = 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Report r(80, 60);
    ASSERT_EQ(initialize_plain(r), 1);
    r.kit->clear();
    for (int i = 0; i < 2; ++i) {
      select_drawn_font(r.blk.get(), c.font, 10, c.bold, '0', '0', nullptr);
      // Both rounds must end on handle 1: the fallback finds Symbol again under the handle it
      // already has.
      EXPECT_EQ(r.blk->current_font, 1);
    }
    EXPECT_EQ(r.kit->calls_of("findfont"), c.lookups);
    // Only the look-up is saved. The size and font are still set at every selection, since other
    // drawing may have changed them in between.
    EXPECT_EQ(r.kit->calls_of("setfont"), std::vector<std::string>(2, "setfont(1, 12.000) = 1"));
    r.kit->take_error();
  }
}

TEST(PmPdfFontTest, UserFontTwoNamesAFileThroughAVariable) {
  ScopedEnv dir("KIVO_TEST_FONT_DIR", "/usr/share/fonts/truetype/dejavu");
  ScopedEnv font("KIVO_USER_FONT_2", "$(KIVO_TEST_FONT_DIR)/DejaVuSans.ttf");
  Report r(80, 60);
  ASSERT_EQ(initialize_plain(r), 1);
  r.kit->clear();
  // Font 11 takes its file from KIVO_USER_FONT_2, with $(NAME) replaced from the environment. Bold
  // is asked for and makes no difference to the look-up: the file is used as named.
  select_font(r.blk.get(), 11, 10, '1', '0', '0', nullptr);
  EXPECT_EQ(r.kit->calls_of("findfont"),
            std::vector<std::string>{"findfont(\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\", \"host\", 1) = 1"});
  EXPECT_EQ(r.blk->current_font, 1);
}

// Resource records the window manager's look-up answers, by number.
std::vector<std::vector<uint8_t>> g_res;
// Resource numbers count from 1, so number 1 is g_res[0], and 0 or a number past the end answers
// null. The result points into g_res, which therefore must not change while a record is in use.
uint8_t* fake_cres(const WmResId& id) {
  return id.number >= 1 && id.number <= g_res.size() ? g_res[id.number - 1].data() : nullptr;
}
// The remaining look-ups answer 0, so fake_cres is the sole source of resources.
int fake_none(const WmResId&, uint8_t*) { return 0; }
int fake_get(const WmResId&, uint8_t*, uint32_t) { return 0; }

// Builds a zero-filled record: ap fills three characters and ver two, without terminators, and the
// length of loc is stored beside its text. loc must fit between RES_DATA and the record's end.
std::vector<uint8_t> res_record(uint8_t kind, const char* ap, const char* ver, const std::string& loc) {
  std::vector<uint8_t> rec(kResMaxSize, 0);
  rec[RES_TYPE] = kind;
  put_le32(rec.data() + RES_DLEN, uint32_t(loc.size()));
  std::memcpy(rec.data() + RES_AP, ap, 3);
  std::memcpy(rec.data() + RES_VER, ver, 2);
  std::memcpy(rec.data() + RES_DATA, loc.data(), loc.size());
  return rec;
}

TEST(PmPdfFontTest, WidgetResourcesGiveTheUserFontOfFontTen) {
  // Static, so the table's address stays valid for whoever holds it, even past the end of the
  // test.
  static const WmResFns fns{fake_none, fake_cres, fake_get, nullptr, nullptr};
  // A kind 5 record gives a complete path. A kind 6 record gives a name inside the resource
  // directory of its application and version, so the third record, whose name climbs out of it,
  // has to yield nothing.
  g_res = {res_record(5, "0XY", "01", "/fonts/inline.ttf"), res_record(6, "0LA", "07", "logo.ttf"),
           res_record(6, "0XY", "01", "../etc/passwd"), res_record(3, "0XY", "01", "x")};
  wm_on_resources(&fns);
  // Resource slots: a u32 handle, u16 number and type 1, resource n at 8 x n.
  auto widget_with = [](uint16_t res8, uint16_t res5) {
    std::vector<uint8_t> area(11 * kWdgtResSlotSize, 0);
    auto slot = [&](int n, uint16_t number) {
      // Number 0 leaves the slot zeroed, which is how a case says that the widget lacks this
      // resource.
      if (number == 0) return;
      put_le32(area.data() + n * kWdgtResSlotSize, 1);
      put_le16(area.data() + n * kWdgtResSlotSize + 4, number);
      area[size_t(n * kWdgtResSlotSize + 6)] = kWmResModule;
    };
    slot(8, res8);
    slot(5, res5);
    return area;
  };
  // May come back empty; the expected path of that case is then empty as well, since there is no
  // directory to put the name in.
  std::string sys_dir = fm_src_path("0LA", "00", PATH_TYPE_RESOURCE);
  struct Case {
    uint16_t res8, res5;
    std::string want;
  } cases[] = {
      {1, 2, "/fonts/inline.ttf"},                        // resource 8 first
      {0, 1, "/fonts/inline.ttf"},                        // else resource 5
      {2, 0, sys_dir.empty() ? "" : sys_dir + "/logo.ttf"},  // a system application's files are version 00's
      {3, 0, ""},                                         // never outside the resource directory
      {4, 0, ""},                                         // a kind that names no file
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> area = widget_with(c.res8, c.res5);
    PdfFontWidget w{20, area.data()};
    EXPECT_EQ(get_user_font(nullptr, &w, 10), c.want) << c.res8 << "/" << c.res5;
  }
  // The look-up table is shared by the whole process, so later tests would get the fakes. It is
  // replaced before g_res is emptied, as fake_cres reads from it.
  procrt_install();  // the process runtime's look-ups again
  g_res.clear();
}

// The str_width slot measures in the font the 716-byte widget record
// names, inside a saved state; the kit's answer of 25 points at a column
// width of 7.2 is 3 columns and 47 hundredths.
TEST(PmPdfFontTest, TheStrWidthSlotMeasuresInTheWidgetsFont) {
  static const WmResFns fns{fake_none, fake_cres, fake_get, nullptr, nullptr};
  g_res = {res_record(5, "0XY", "01", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")};
  wm_on_resources(&fns);
  // A widget record: font number, scale code, bold, italic and underline,
  // resource 8 the first resource record.
  auto widget = [](uint8_t font, uint8_t scale, char bold, char italic, char uline, bool res8) {
    // Starts from zeros, so without res8 the resource slots are empty. A blank for bold, italic or
    // underline counts as off, just as '0' does elsewhere.
    std::vector<uint8_t> w(RWDGT_SIZE, 0);
    w[wdef::font_family] = font;
    w[wdef::font_size] = scale;
    w[wdef::bold] = uint8_t(bold);
    w[wdef::italic] = uint8_t(italic);
    w[wdef::wtype] = 20;
    w[RWDGT_ULINE] = uint8_t(uline);
    if (res8) {
      uint8_t* slot = w.data() + wdef::res + 8 * wdef::kResSlotSize;
      put_le32(slot + wdef::res_handle, 1);
      put_le16(slot + wdef::res_number, 1);
      slot[wdef::res_type] = kWmResModule;
    }
    return w;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> widget;  // empty: no widget record
    std::vector<std::string> lookups;
    const char* size;
    const char* underline;
  } cases[] = {
      {"no widget: the default font", {}, {"findfont(\"Courier\", \"auto\", 0) = 0"}, "12.000", "false"},
      {"Times bold italic at 0.5",
       widget(3, 3, '1', '1', ' ', false),
       {"findfont(\"Times-BoldItalic\", \"auto\", 0) = 1"},
       "6.000",
       "false"},
      {"Helvetica underlined, null scale",
       widget(2, 255, ' ', ' ', '1', false),
       {"findfont(\"Helvetica\", \"auto\", 0) = 1"},
       "12.000",
       "true"},
      {"font 10 from resource 8",
       widget(10, 10, ' ', ' ', ' ', true),
       {"findfont(\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\", \"host\", 1) = 1"},
       "12.000",
       "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Report r(80, 60);
    pm_blk pm;
    pm_blank(&pm);
    // The print manager block only borrows the PDF block, which r still owns; the pointer is taken
    // out again at the end of the round.
    pm.priv = r.blk.get();
    // 25 points at 7.2 a column: three columns take 21.6, and the remaining 3.4 / 7.2 is 0.472,
    // reported as 47.
    r.kit->answer_stringwidth(25);
    int32_t fraction = -1;
    const uint8_t* rec = c.widget.empty() ? nullptr : c.widget.data();
    // The length 0 means that the text ends at its null byte: the recorded stringwidth2 call below
    // carries 7, the length of "Revenue".
    EXPECT_EQ(pdf_str_width(&pm, &fraction, rec, reinterpret_cast<const uint8_t*>("Revenue"), 0), 3);
    EXPECT_EQ(fraction, 47);
    EXPECT_EQ(r.blk->initialised, 1);  // the slot ran the set-up
    auto finds = r.kit->calls_of("findfont");
    ASSERT_GE(finds.size(), 1u);
    finds.erase(finds.begin());  // the set-up's default font
    EXPECT_EQ(finds, c.lookups);
    // The last setfont recorded is still the measuring one, because restore brings the report's
    // font back without another setfont call. Scale code 3 halves 12 to 6.000, and the null code
    // 255 keeps 12.000.
    EXPECT_NE(r.kit->calls_of("setfont").back().find(std::string(c.size) + ")"), std::string::npos)
        << r.kit->calls_of("setfont").back();
    EXPECT_EQ(r.kit->calls_of("set_parameter").back(),
              std::string("set_parameter(\"underline\", \"") + c.underline + "\") = 1");
    EXPECT_EQ(r.kit->calls_of("stringwidth2").back().find("stringwidth2(\"Revenue\", 7,"), 0u)
        << r.kit->calls_of("stringwidth2").back();
    // Measured inside a saved state: the report's font is back.
    EXPECT_EQ(r.kit->calls_of("save").size(), 1u);
    EXPECT_EQ(r.kit->calls_of("restore").size(), 1u);
    EXPECT_EQ(r.kit->get_value("font", 0), 0);
    EXPECT_EQ(r.kit->take_error().error, 0u);
    pm.priv = nullptr;
  }
  procrt_install();
  g_res.clear();
}

TEST(PmPdfFontTest, MetricsAndColumnsOfAText) {
  Report r(80, 60);
  ASSERT_EQ(initialize_plain(r), 1);
  EXPECT_NEAR(string_width(r.blk.get(), "ABCDE", 5), 5 * 12 * 0.6, 1e-9);  // Courier: 0.6 of the size
  EXPECT_NEAR(leading_height(r.blk.get()), 12, 1e-9);
  // Given as a positive height, although the kit's own "descender" value is negative.
  EXPECT_GT(descender_height(r.blk.get()), 0);
  EXPECT_GT(ascender_height(r.blk.get()), cap_height(r.blk.get()) - 1e-9);
  // Fixed only now: the width of "ABCDE" above comes from Courier's real metrics and should not
  // see this answer.
  r.kit->answer_stringwidth(25);
  int fraction = -1;
  EXPECT_EQ(str_width_cols(r.blk.get(), 2, 10, '0', '0', '0', nullptr, "Revenue", 0, &fraction), 3);
  EXPECT_EQ(fraction, 47);
  // The report's own font is back after the measure.
  EXPECT_EQ(r.kit->calls_of("save").size(), 1u);
  EXPECT_EQ(r.kit->calls_of("restore").size(), 1u);
  EXPECT_EQ(r.kit->get_value("font", 0), 0);
}

}  // namespace

namespace {

// A PDF report drawn through the block on the libharu kit into its file:
// the page the printer control asks for, the rows where the geometry puts
// them, the default font only.
TEST(PmPdfDocumentTest, ALegalPageReportIsAValidPdfOfCourierText) {
  TempDir dir;
  std::string path = dir.file("PRTFI000.pdf");
  ScopedEnv log("KIVO_PDF_LOG", dir.file("pdf.log").c_str());
  ScopedEnv mask("KIVO_PDF_MASK", "3");
  // Both variables must be set by now, since pmpdf_log_open finds the log through them.
  auto blk = pmpdf_new(pdfkit_new("auto", "ISO-8859-15"), "auto", 80, 60, pmpdf_log_open());
  ASSERT_NE(blk->log, nullptr);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  // The document has to be begun before complete_initialization, because set-up already begins the
  // first page in it.
  ASSERT_EQ(pmpdf_begin(blk.get(), fd, path, "PRTFI000"), 1);
  std::string form = ctl(""), printer = ctl("page_height=14, page_width=8.5; lm=0.5");
  ASSERT_EQ(complete_initialization(blk.get(), PmPdfCtl{0, form.data(), printer.data()}), 1);
  const char* lines[] = {"ORDERS BY CUSTOMER", "", "Customer 0001      12.50", "Customer 0002     100.00"};
  int row = 1;
  for (const char* line : lines) {
    double x = 0, y = 0;
    // Anchor 3 gives a y raised or lowered to suit text but an x at the cell's right edge, so one
    // column width is taken off below to start the line at its left edge.
    rc_to_upos(blk.get(), &x, &y, row++, 1, 3);
    blk->document->show_xy(line, x - blk->column_width, y);
  }
  ASSERT_EQ(end_page(blk.get()), 1);
  int err = -1;
  ASSERT_EQ(pmpdf_finish(blk.get(), &err), 1);
  EXPECT_EQ(err, 0);
  // An exact match: the log holds one line for the start and one for the end of the document, and
  // nothing from the drawing between them.
  EXPECT_EQ(read_file(dir.file("pdf.log")), "creating PRTFI000\nclosing PDF file\n");
  ChildResult check = run_child({"/usr/bin/qpdf", "--check", path});
  EXPECT_EQ(check.status, 0) << check.out;
  std::string info = run_child({"/usr/bin/pdfinfo", path}).out;
  EXPECT_NE(info.find("612 x 1008 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Kivo"), std::string::npos) << info;
  std::string fonts = run_child({"/usr/bin/pdffonts", path}).out;
  EXPECT_NE(fonts.find("\nCourier "), std::string::npos) << fonts;
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 3) << fonts;  // two heading lines and Courier
  std::string text = run_child({"/usr/bin/pdftotext", "-layout", path, "-"}).out;
  EXPECT_NE(text.find("ORDERS BY CUSTOMER\n\nCustomer 0001      12.50\nCustomer 0002     100.00"), std::string::npos)
      << text;
}

}  // namespace

namespace {

// Linux's /dev/full accepts being opened but fails each write with ENOSPC. Drawing and ending the
// page still succeed; the failure is reported by pmpdf_finish, so a caller must check its result
// before treating the file as complete.
TEST(PmPdfDocumentTest, AFileThatCannotBeWrittenWholeFailsTheEnd) {
  auto blk = pmpdf_new(pdfkit_new("auto", "ISO-8859-15"), "auto", 80, 60, nullptr);
  int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pmpdf_begin(blk.get(), fd, "/dev/full", "PRTFI001"), 1);
  std::string none = ctl("");
  ASSERT_EQ(complete_initialization(blk.get(), PmPdfCtl{0, none.data(), none.data()}), 1);
  blk->document->show("a line");
  ASSERT_EQ(end_page(blk.get()), 1);
  // Starts at 0, where the successful document test starts at -1, so in both tests pmpdf_finish
  // must store the value itself to pass.
  int err = 0;
  EXPECT_EQ(pmpdf_finish(blk.get(), &err), 0);
  EXPECT_EQ(err, ENOSPC);
  // The output is given up on failure too, so the block keeps no handle to a file that could not
  // be completed.
  EXPECT_EQ(blk->out, nullptr);
}

}  // namespace
