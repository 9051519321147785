// Widget boxes of the PDF report: boxes, shades, label gaps, separators
// and the eight border styles, seen through the calls a recording kit
// gets; each border also as a real page through qpdf.
//
// Regenerate the border golden (tests/data/pdf-borders.txt) after a
// deliberate change: run with KIVO_WRITE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/rptwdgt.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "report/internal/pmpdf.h"
#include "report/internal/rmbuf.h"
#include "support/child.h"
#include "support/pdfkit_record.h"
#include "support/tempdir.h"
#include "report_fixture.h"

namespace {

size_t box_test_sink(void* opaque, const void* data, size_t len) {
  static_cast<std::string*>(opaque)->append(static_cast<const char*>(data), len);
  return len;
}

// A set-up PDF report (letter, 80 columns of 7.2 points, 60 rows of 12)
// over a recording kit, its first page open.
struct BoxTestReport {
  std::string bytes;
  RecordingPdfKit* kit;
  std::unique_ptr<PmPdfBlk> blk;
  explicit BoxTestReport(uint16_t grid = 0) {
    auto rec = std::make_unique<RecordingPdfKit>(pdfkit_new("auto", "ISO-8859-15"));
    kit = rec.get();
    blk = pmpdf_new(std::move(rec), "auto", 80, 60, nullptr);
    kit->begin_document(box_test_sink, &bytes);
    const std::string none(kPmCtlLen, ' ');
    EXPECT_EQ(complete_initialization(blk.get(), PmPdfCtl{0, none.data(), none.data()}), 1);
    blk->grid_style = grid;
    kit->clear();
  }
  // The page closed and the document saved: qpdf --check's verdict.
  ChildResult check(const std::string& path) {
    EXPECT_EQ(end_page(blk.get()), 1);
    int err = 0;
    EXPECT_EQ(blk->document->close(), 1);
    (void)err;
    write_file(path, bytes);
    return run_child({"/usr/bin/qpdf", "--check", path});
  }
};

// A widget record of the given type, border, size and place.
std::vector<uint8_t> box_test_widget(uint8_t type, uint8_t border, int32_t rows, int32_t cols, uint32_t col = 1) {
  std::vector<uint8_t> w(RWDGT_SIZE, 0);
  uint8_t* d = w.data() + RWDGT_DEF;
  std::memset(d + RWD_TEXT, ' ', kRwdTextLen);
  d[RWD_WTYPE] = type;
  d[RWD_BORDER] = border;
  put_le32(d + RWD_ROWS, uint32_t(rows));
  put_le32(d + RWD_COLS, uint32_t(cols));
  d[RWD_FONT] = kPdfNull;
  d[RWD_FONT_SCALE] = kPdfNull;
  d[RWD_HIDDEN] = '0';
  d[RWD_SEP_LEFT] = '0';
  d[RWD_SEP_RIGHT] = '0';
  std::memcpy(w.data() + RWDGT_NAME, "BOXTEST", 7);
  put_le32(w.data() + RWDGT_COL, col);
  return w;
}

std::string rgb_of(PdfColor c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.present);
}

TEST(PdfWidgetShades, DarkerBrighterAndTheFourShades) {
  BoxTestReport r;
  const PdfColor null_colour{0, 0, 0, 0};
  struct Case {
    const char* what;
    PdfColor got;
    const char* want;
  } cases[] = {
      {"brighter (1, 0, 200)", brighter({1, 0, 200, 1}), "4,0,255,1"},
      {"brighter (2, 2, 100)", brighter({2, 2, 100, 1}), "4,4,142,1"},
      {"brighter null", brighter(null_colour), "178,178,178,1"},
      {"brighter black", brighter({0, 0, 0, 1}), "178,178,178,1"},
      {"brighter white", brighter({255, 255, 255, 1}), "255,255,255,1"},
      {"darker null", darker(null_colour), "3,3,3,1"},
      {"darker black", darker({0, 0, 0, 1}), "0,0,0,1"},
      {"darker (128, 10, 255)", darker({128, 10, 255, 1}), "89,7,178,1"},
  };
  for (const Case& c : cases) EXPECT_EQ(rgb_of(c.got), c.want) << c.what;
  // A null border colour takes the report's 3D colour (128, 128, 128).
  const PdfShades s = derive_border_shades(r.blk.get(), null_colour);
  EXPECT_EQ(rgb_of(s.base), "128,128,128,1");
  EXPECT_EQ(rgb_of(s.light), "182,182,182,1");
  EXPECT_EQ(rgb_of(s.dark), "89,89,89,1");
  EXPECT_EQ(rgb_of(s.darkest), "62,62,62,1");
  const PdfShades red = derive_border_shades(r.blk.get(), {200, 0, 0, 1});
  EXPECT_EQ(rgb_of(red.base), "200,0,0,1");
  EXPECT_EQ(rgb_of(red.light), "255,0,0,1");
  EXPECT_EQ(rgb_of(red.darkest), "98,0,0,1");
}

// The outer and inner boxes: row 3 (upper edge 792 - 36 - 2 x 12 = 732),
// column 2 (x 18 + 7.2).
TEST(PdfWidgetBoxes, OuterAndInnerBoxesOfWidgets) {
  BoxTestReport r;
  const double kTop = 732, kLeft = 25.2;
  // An item of 3 rows of 9 columns bound to the widget.
  std::vector<uint8_t> item(kCitmSize, 0);
  put_le32(item.data() + CITM_CNV + cnv_off::rows, 3);
  put_le32(item.data() + CITM_CNV + cnv_off::width, 9);
  const uint32_t item_handle = rm_snap_handles().put(item.data());
  struct Case {
    const char* what;
    std::vector<uint8_t> w;
    double top, left, height, width;               // outer
    double itop, ileft, iheight, iwidth;           // inner
  };
  std::vector<Case> cases;
  cases.push_back({"border 5, margins 0", box_test_widget(20, 5, 2, 10), kTop, kLeft, 24, 72, kTop, kLeft, 24, 72});
  {
    // A thin border, margins 0: 20 percent each side, then the 0.5 line.
    Case c{"thin border, margins 0", box_test_widget(20, 10, 2, 10), kTop, kLeft, 24, 72, 0, 0, 0, 0};
    c.itop = kTop - 2.4 - 0.5, c.ileft = kLeft + 1.44 + 0.5, c.iheight = 24 - 4.8 - 1, c.iwidth = 72 - 2.88 - 1;
    cases.push_back(c);
  }
  {
    Case c{"margins 50, 25, 10, 100", box_test_widget(20, 5, 2, 10), kTop, kLeft, 24, 72, 0, 0, 0, 0};
    uint8_t* m = c.w.data() + +RWDGT_DEF + RWD_MARGINS;
    m[0] = 50, m[1] = 25, m[2] = 10, m[3] = 100;
    c.itop = kTop - 6, c.ileft = kLeft + 0.72, c.iheight = 24 - 6 - 3, c.iwidth = 72 - 0.72 - 7.2;
    cases.push_back(c);
  }
  {
    // Offsets: top 50, left -50, height 25 (smaller), width -100 (wider).
    Case c{"offsets", box_test_widget(20, 5, 2, 10), kTop - 6, kLeft - 3.6, 24 - 3, 72 + 7.2, 0, 0, 0, 0};
    auto* o = reinterpret_cast<int8_t*>(c.w.data() + +RWDGT_DEF + RWD_OFFSETS);
    o[0] = 50, o[1] = -50, o[2] = 25, o[3] = -100;
    c.itop = c.top, c.ileft = c.left, c.iheight = c.height, c.iwidth = c.width;
    cases.push_back(c);
  }
  {
    Case c{"rows and columns from the item", box_test_widget(20, 5, 32767, 32767), kTop, kLeft, 36, 64.8, kTop,
           kLeft, 36, 64.8};
    put_le32(c.w.data() + RWDGT_ITEM, item_handle);
    cases.push_back(c);
  }
  cases.push_back({"a line widget loses a column and a row", box_test_widget(kWidgetLine, 5, 2, 10), kTop, kLeft, 12,
                   64.8, kTop, kLeft, 12, 64.8});
  cases.push_back({"a negative line widget gains one", box_test_widget(kWidgetLine, 5, -2, -10), kTop, kLeft, -12,
                   -64.8, kTop, kLeft, -12, -64.8});
  {
    // A 3D border: three times its width; margins of 20 percent.
    Case c{"etched, margins 0", box_test_widget(20, 30, 2, 10), kTop, kLeft, 24, 72, 0, 0, 0, 0};
    c.itop = kTop - 2.4 - 1.95, c.ileft = kLeft + 1.44 + 1.95, c.iheight = 24 - 4.8 - 3.9, c.iwidth = 72 - 2.88 - 3.9;
    cases.push_back(c);
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBox outer{}, inner{};
    compute_exterior(r.blk.get(), &outer, 3, 2, c.w.data());
    compute_interior(r.blk.get(), &inner, c.w.data(), outer);
    EXPECT_NEAR(outer.top, c.top, 1e-9);
    EXPECT_NEAR(outer.left, c.left, 1e-9);
    EXPECT_NEAR(outer.height, c.height, 1e-9);
    EXPECT_NEAR(outer.width, c.width, 1e-9);
    EXPECT_NEAR(inner.top, c.itop, 1e-9);
    EXPECT_NEAR(inner.left, c.ileft, 1e-9);
    EXPECT_NEAR(inner.height, c.iheight, 1e-9);
    EXPECT_NEAR(inner.width, c.iwidth, 1e-9);
  }
  rm_snap_handles().release(item_handle);
  // Border widths, with grid bit 64 for a borderless widget.
  EXPECT_DOUBLE_EQ(get_border_width(r.blk.get(), box_test_widget(20, 90, 1, 1).data()), 0.5);
  EXPECT_DOUBLE_EQ(get_border_width(r.blk.get(), box_test_widget(20, 20, 1, 1).data()), 1.0);
  EXPECT_DOUBLE_EQ(get_border_width(r.blk.get(), box_test_widget(20, 80, 1, 1).data()), 1.95);
  EXPECT_DOUBLE_EQ(get_border_width(r.blk.get(), box_test_widget(20, 5, 1, 1).data()), 0);
  r.blk->grid_style = 64;
  EXPECT_DOUBLE_EQ(get_border_width(r.blk.get(), box_test_widget(20, 5, 1, 1).data()), 0.5);
}

// The label gap of a group box: box 100 points wide, label 40, "." 2.
TEST(PdfWidgetBoxes, AGroupBoxLabelInterruptsItsBorderLine) {
  struct Case {
    const char* what;
    uint8_t halign, valign;
    double top_y;     // the top line's y
    const char* top;  // the segments of the top line
    const char* bottom;
  } cases[] = {
      {"centred on top", 1, 2, 694.75, "100.250-130.000 172.000-199.750", "100.250-199.750"},
      {"right on top", 3, 2, 694.75, "100.250-156.000 198.000-199.750", "100.250-199.750"},
      {"right (5) on top", 5, 2, 694.75, "100.250-156.000 198.000-199.750", "100.250-199.750"},
      {"left on top", 2, 255, 694.75, "100.250-102.000 144.000-199.750", "100.250-199.750"},
      {"left at the bottom", 0, 3, 699.75, "100.250-199.750", "100.250-102.000 144.000-199.750"},
      {"inside: no gap", 1, 1, 699.75, "100.250-199.750", "100.250-199.750"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxTestReport r;
    r.kit->answer_stringwidth_of("FRAME", 40);
    r.kit->answer_stringwidth_of(".", 2);
    std::vector<uint8_t> w = box_test_widget(kWidgetGroupBox, 10, 3, 10);
    w[+RWDGT_DEF + RWD_JUSTIFY] = c.halign;
    w[+RWDGT_DEF + RWD_VALIGN] = c.valign;
    const PdfBox box{700, 100, 50, 100};
    r.kit->clear();
    // Helvetica at 0.9 of 12: a label 10.8 high moves the top by 5.4 ...
    // here the leading answered 10 for round numbers.
    r.kit->answer_value("leading", 10);
    EXPECT_DOUBLE_EQ(draw_border(r.blk.get(), w.data(), box, 10, PdfColor{0, 0, 0, 0}, nullptr, "FRAME"), 0.5);
    // The horizontal lines, in drawing order: top, then bottom.
    std::vector<std::string> segs;
    const auto& calls = r.kit->calls();
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
      double x1, y1, x2, y2;
      if (std::sscanf(calls[i].c_str(), "moveto(%lf, %lf)", &x1, &y1) == 2 &&
          std::sscanf(calls[i + 1].c_str(), "lineto(%lf, %lf)", &x2, &y2) == 2 && y1 == y2) {
        char b[64];
        std::snprintf(b, sizeof b, "%.3f:%.3f-%.3f", y1, x1, x2);
        segs.push_back(b);
      }
    }
    std::string top, bottom;
    char ty[16];
    std::snprintf(ty, sizeof ty, "%.3f:", c.top_y);
    for (const std::string& s : segs) {
      std::string& side = s.rfind(ty, 0) == 0 ? top : bottom;
      side += (side.empty() ? "" : " ") + s.substr(s.find(':') + 1);
    }
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(bottom, c.bottom);
  }
}

// Separators half a column outside the box; a hidden widget draws nothing
// at all; the background is filled before the border is drawn again.
TEST(PdfWidgetBoxes, SeparatorsHiddenWidgetsAndTheBackground) {
  BoxTestReport r;
  std::vector<uint8_t> w = box_test_widget(20, 10, 1, 10, 5);
  w[+RWDGT_DEF + RWD_SEP_LEFT] = '1';
  w[+RWDGT_DEF + RWD_SEP_RIGHT] = '1';
  w[+RWDGT_DEF + RWD_BG_FLAG] = '1';
  const uint8_t green[4] = {0, 255, 0, 1};
  std::memcpy(w.data() + +RWDGT_DEF + RWD_COLOUR2, green, 4);
  draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
  const std::vector<std::string>& calls = r.kit->calls();
  auto at = [&](const std::string& call) {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i] == call) return int(i);
    return -1;
  };
  // Row 3, column 5: x 46.8 to 118.8, y 732 to 720.
  const int left_sep = at("moveto(43.200, 732.000) = 1");
  const int right_sep = at("moveto(122.400, 732.000) = 1");
  ASSERT_GE(left_sep, 0);
  ASSERT_GE(right_sep, 0);
  EXPECT_EQ(calls[size_t(left_sep) + 1], "lineto(43.200, 720.000) = 1");
  EXPECT_GE(at("setlinewidth(0.500) = 1"), 0);
  const int fill = at("rect(46.800, 720.000, 72.000, 12.000) = 1");
  ASSERT_GE(fill, 0);
  EXPECT_EQ(calls[size_t(fill) - 1], "setcolor(\"fill\", 0.000, 1.000, 0.000) = 1");
  // The border before the background and again over it.
  const int first_border = at("moveto(47.050, 731.750) = 1");
  ASSERT_GE(first_border, 0);
  EXPECT_LT(first_border, fill);
  int again = -1;
  for (size_t i = size_t(fill); i < calls.size(); ++i)
    if (calls[i] == "moveto(47.050, 731.750) = 1") again = int(i);
  EXPECT_GT(again, fill);
  // Mode 7 fills with the region background; a null colour fills nothing.
  r.kit->clear();
  const uint8_t blue[4] = {0, 0, 255, 1};
  std::memcpy(w.data() + +RWDGT_DEF + RWD_COLOUR_REGION, blue, 4);
  draw_wdgt(r.blk.get(), w.data(), kDrawModeRegion, 3, "");
  EXPECT_GE(at("setcolor(\"fill\", 0.000, 0.000, 1.000) = 1"), 0);
  r.kit->clear();
  std::memset(w.data() + +RWDGT_DEF + RWD_COLOUR2, 0, 4);
  draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
  EXPECT_TRUE(r.kit->calls_of("fill").empty());
  // Hidden: no call at all, not even the separators or the background.
  r.kit->clear();
  w[+RWDGT_DEF + RWD_HIDDEN] = '1';
  draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "TEXT");
  EXPECT_TRUE(r.kit->calls().empty());
  // fill_bg without a colour fills white.
  r.kit->clear();
  fill_bg(r.blk.get(), nullptr, PdfBox{700, 100, 10, 20});
  EXPECT_EQ(r.kit->calls_of("setcolor"), std::vector<std::string>{"setcolor(\"fill\", 1.000, 1.000, 1.000) = 1"});
}

// Every border style on one box (top 700, left 100, 50 high, 100 wide),
// the dashed simple border and the grid-64 outline of a borderless widget:
// the recorded calls equal the golden, and each page passes qpdf.
TEST(PdfWidgetBoxes, EveryBorderStyleDrawsItsGoldenLines) {
  TempDir dir;
  struct Case {
    uint8_t border;
    uint16_t grid;
    const char* what;
  } cases[] = {
      {10, 0, "simple thin"},     {20, 0, "simple wide"},      {90, 0, "simple dashed"},
      {30, 0, "etched sunken"},   {40, 0, "etched raised"},    {50, 0, "bevel sunken"},
      {60, 0, "bevel raised"},    {70, 0, "soft bevel raised"}, {80, 0, "soft bevel sunken"},
      {5, 64, "grid outline of a borderless widget"},
  };
  std::string got;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxTestReport r(c.grid);
    std::vector<uint8_t> w = box_test_widget(20, c.border, 1, 1);
    const uint8_t red[4] = {200, 0, 0, 1};
    std::memcpy(w.data() + +RWDGT_DEF + RWD_COLOUR_BORDER, red, 4);
    PdfBox inner{};
    const double width =
        draw_border(r.blk.get(), w.data(), PdfBox{700, 100, 50, 100}, c.border, wdgt_color(w.data(), RWD_COLOUR_BORDER),
                    &inner, "");
    char head[160];
    std::snprintf(head, sizeof head, "== %u %s: width %.3f, inner (%.3f, %.3f) (%.3f, %.3f)\n", c.border, c.what,
                  width, inner.left, inner.top, inner.width, inner.height);
    got += head;
    for (const std::string& call : r.kit->calls()) got += call + "\n";
    EXPECT_EQ(r.kit->take_error().error, 0u);
    ChildResult check = r.check(dir.file("border" + std::to_string(c.border) + ".pdf"));
    EXPECT_EQ(check.status, 0) << check.out;
  }
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) write_file(golden("pdf-borders.txt"), got);
  EXPECT_EQ(got, read_file(golden("pdf-borders.txt")));
}

}  // namespace
