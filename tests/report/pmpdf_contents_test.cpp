// What a PDF widget's inner box shows by its type: bars, toggles, lines,
// check marks, group box titles, labels by their alignments, a region's
// own widget, the widgets of a print line; seen through a recording kit,
// each page also through qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/rptwdgt.h"
#include "filemgr/filemgr.h"
#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation_testseam.h"
#include "procrt/procrt.h"
#include "report/internal/pmpdf.h"
#include "report/internal/rmbuf.h"
#include "report/pm.h"
#include "screen/widgets.h"
#include "support/child.h"
#include "support/fmdata.h"
#include "support/pdfkit_record.h"
#include "support/tempdir.h"

namespace {

size_t contents_test_sink(void* opaque, const void* data, size_t len) {
  static_cast<std::string*>(opaque)->append(static_cast<const char*>(data), len);
  return len;
}

// A set-up PDF report (letter, 80 columns of 7.2 points, rows of 12) over
// a recording kit, its first page open.
struct ContentsTestReport {
  std::string bytes;
  RecordingPdfKit* kit;
  std::unique_ptr<PmPdfBlk> blk;
  ContentsTestReport() {
    auto rec = std::make_unique<RecordingPdfKit>(pdfkit_new("auto", "ISO-8859-15"));
    kit = rec.get();
    blk = pmpdf_new(std::move(rec), "auto", 80, 60, nullptr);
    kit->begin_document(contents_test_sink, &bytes);
    const std::string none(kPmCtlLen, ' ');
    EXPECT_EQ(complete_initialization(blk.get(), PmPdfCtl{0, none.data(), none.data()}), 1);
    kit->clear();
  }
  int check(const std::string& path) {
    EXPECT_EQ(end_page(blk.get()), 1);
    EXPECT_EQ(blk->document->close(), 1);
    write_file(path, bytes);
    return run_child({"/usr/bin/qpdf", "--check", path}).status;
  }
  bool called(const std::string& call) const {
    return std::find(kit->calls().begin(), kit->calls().end(), call) != kit->calls().end();
  }
};

// An item widget's data: an item record and its text kept under handles,
// released at the end.
struct ContentsTestItem {
  std::vector<uint8_t> item = std::vector<uint8_t>(kCitmSize, 0);
  std::string text;
  uint32_t item_handle = 0, text_handle = 0;
  explicit ContentsTestItem(const std::string& t) : text(t) {
    put_le32(item.data() + CITM_CNV + cnv_off::rows, 1);
    put_le32(item.data() + CITM_CNV + cnv_off::width, uint32_t(t.size()));
    item_handle = rm_snap_handles().put(item.data());
    text_handle = rm_snap_handles().put(reinterpret_cast<uint8_t*>(text.data()));
  }
  ~ContentsTestItem() {
    rm_snap_handles().release(item_handle);
    rm_snap_handles().release(text_handle);
  }
  void bind(std::vector<uint8_t>* w) const {
    put_le32(w->data() + RWDGT_ITEM, item_handle);
    put_le32(w->data() + RWDGT_SNAP, text_handle);
    put_le32(w->data() + RWDGT_SNAP_LEN, uint32_t(text.size()));
  }
};

// A widget of one row of ten columns at column 2, no border.
std::vector<uint8_t> contents_test_widget(uint8_t type, const std::string& label = "") {
  std::vector<uint8_t> w(RWDGT_SIZE, 0);
  uint8_t* d = w.data() + RWDGT_DEF;
  std::memset(d + RWD_TEXT, ' ', kRwdTextLen);
  std::memcpy(d + RWD_TEXT, label.data(), label.size());
  std::memset(d + RWD_TAG, ' ', kRwdTagLen);
  d[RWD_WTYPE] = type;
  d[RWD_BORDER] = kBorderNone;
  put_le32(d + RWD_KIND, 6);
  put_le32(d + RWD_ROWS, 1);
  put_le32(d + RWD_COLS, 10);
  d[RWD_FONT] = kPdfNull;
  d[RWD_FONT_SCALE] = kPdfNull;
  d[RWD_VALIGN] = kPdfNull;
  put_le32(w.data() + RWDGT_COL, 2);
  return w;
}

void set_i32(std::vector<uint8_t>* w, size_t def_off, int32_t v) {
  put_le32(w->data() + RWDGT_DEF + def_off, uint32_t(v));
}

// Bars: the value's share of the range from the minimum; the inner box of
// row 3, column 2 is x 25.2, y 720 to 732, 72 wide.
TEST(PdfWidgetContents, BarsFillTheirShareOfTheRange) {
  struct Case {
    const char* value;
    int32_t min, max;
    const char* rect;  // "" none drawn... a zero width
  } cases[] = {
      {"50", 0, 200, "rect(25.200, 720.000, 18.000, 12.000) = 1"},
      {"150", 100, 200, "rect(25.200, 720.000, 36.000, 12.000) = 1"},
      {"300", 0, 200, "rect(25.200, 720.000, 72.000, 12.000) = 1"},
      {"-5", 0, 200, "rect(25.200, 720.000, 0.000, 12.000) = 1"},
      {"7", 5, 5, "rect(25.200, 720.000, 0.000, 12.000) = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ContentsTestReport r;
    ContentsTestItem item(c.value);
    std::vector<uint8_t> w = contents_test_widget(30);
    set_i32(&w, RWD_MIN, c.min);
    set_i32(&w, RWD_MAX, c.max);
    item.bind(&w);
    draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
    EXPECT_EQ(r.kit->calls_of("rect"), std::vector<std::string>{c.rect});
  }
  // A bar without an item draws nothing.
  ContentsTestReport r;
  std::vector<uint8_t> w = contents_test_widget(31, "50");
  set_i32(&w, RWD_MAX, 100);
  draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
  EXPECT_TRUE(r.kit->calls_of("rect").empty());
}

// Toggles: "1" a sunken bevel filled with the background (white when
// null), "0" a raised one filled with the alternate colour (gray when
// null), anything else black.
TEST(PdfWidgetContents, TogglesByTheirValue) {
  TempDir dir;
  struct Case {
    const char* value;
    const char* fill;
    const char* first_shade;  // the first stroke colour of the bevel; "" none
  } cases[] = {
      {"1", "setcolor(\"fill\", 1.000, 1.000, 1.000) = 1", "setcolor(\"stroke\", 0.714, 0.714, 0.714) = 1"},
      {"0", "setcolor(\"fill\", 0.900, 0.900, 0.900) = 1", "setcolor(\"stroke\", 0.502, 0.502, 0.502) = 1"},
      {"X", "setcolor(\"fill\", 0.000, 0.000, 0.000) = 1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ContentsTestReport r;
    ContentsTestItem item(c.value);
    std::vector<uint8_t> w = contents_test_widget(43);
    item.bind(&w);
    draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
    EXPECT_TRUE(r.called(c.fill));
    const auto strokes = r.kit->calls_of("setcolor");
    if (*c.first_shade != '\0') {
      ASSERT_FALSE(strokes.empty());
      EXPECT_EQ(strokes[0], c.first_shade);
    }
    EXPECT_EQ(r.check(dir.file("toggle.pdf")), 0);
  }
}

// Lines: the dash lengths of "@SSP=" times the line width (0 as 0.01),
// the phase of "@SSPO=", from the label or else the tag field; a diagonal
// from the upper left corner.
TEST(PdfWidgetContents, LinesWithTheirDashMacros) {
  struct Case {
    const char* label;
    const char* tag;
    uint8_t width_byte;
    int8_t cap;
    const char* width;
    const char* dashes;  // "" none
    const char* cap_call;
  } cases[] = {
      {"@SSP=2,0,3", "", 0, 0, "setlinewidth(0.010) = 1", "setdashpattern({0.020 0.010 0.030}, 0.000) = 1",
       "setlinecap(0) = 1"},
      {"", "x@SSP=1,2@SSPO=250", 10, 2, "setlinewidth(1.200) = 1",
       "setdashpattern({1.200 2.400}, 300.000) = 1", "setlinecap(2) = 1"},
      {"PLAIN", "", 0, -1, "setlinewidth(0.010) = 1", "", "setlinecap(1) = 1"},
      {"CAP NOT SET", "", 0, ' ', "setlinewidth(0.010) = 1", "", "setlinecap(1) = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ContentsTestReport r;
    std::vector<uint8_t> w = contents_test_widget(kWidgetLine, c.label);
    std::memcpy(w.data() + RWDGT_DEF + RWD_TAG, c.tag, std::strlen(c.tag));
    w[+RWDGT_DEF + RWD_LINE_WIDTH] = c.width_byte;
    w[+RWDGT_DEF + RWD_LINE_CAP] = uint8_t(c.cap);
    set_i32(&w, RWD_ROWS, 3);
    const uint8_t red[4] = {255, 0, 0, 1};
    std::memcpy(w.data() + RWDGT_DEF + RWD_COLOUR_BORDER, red, 4);
    draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
    EXPECT_TRUE(r.called(c.width));
    const auto dash = r.kit->calls_of("setdashpattern");
    EXPECT_EQ(dash.size(), *c.dashes != '\0' ? 1u : 0u);
    if (!dash.empty()) {
      EXPECT_EQ(dash[0], c.dashes);
    }
    EXPECT_TRUE(r.called(c.cap_call));
    EXPECT_TRUE(r.called("setcolor(\"stroke\", 1.000, 0.000, 0.000) = 1"));
    // Rows 3 and columns 10 less one each: from (25.2, 732) to (90, 708).
    EXPECT_TRUE(r.called("moveto(25.200, 732.000) = 1"));
    EXPECT_TRUE(r.called("lineto(90.000, 708.000) = 1"));
  }
}

// A check mark when the item's data begins with "1"; a group box title by
// each alignment; an item widget without an external form raises the
// internal error and shows its label.
TEST(PdfWidgetContents, CheckMarksTitlesAndAnItemWithoutText) {
  {
    ContentsTestReport r;
    ContentsTestItem item("1");
    std::vector<uint8_t> w = contents_test_widget(40);
    item.bind(&w);
    draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
    // Box x 25.2, top 732, 72 by 12: from (39.6, 723) to (61.2, 720).
    EXPECT_TRUE(r.called("moveto(39.600, 723.000) = 1"));
    EXPECT_TRUE(r.called("lineto(61.200, 720.000) = 1"));
    ContentsTestItem zero("0");
    zero.bind(&w);
    r.kit->clear();
    draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
    EXPECT_TRUE(r.kit->calls_of("moveto").empty());
  }
  struct Title {
    uint8_t halign, valign;
    double x;
  } titles[] = {{1, 2, 25.2 + (72 - 24) / 2}, {3, 2, 25.2 + 72 - 24 - 2}, {2, 2, 25.2 + 2}};
  for (const Title& t : titles) {
    SCOPED_TRACE(int(t.halign));
    ContentsTestReport r;
    r.kit->answer_stringwidth_of("NAME", 24);
    r.kit->answer_stringwidth_of(".", 2);
    std::vector<uint8_t> w = contents_test_widget(kWidgetGroupBox, "NAME");
    w[+RWDGT_DEF + RWD_JUSTIFY] = t.halign;
    w[+RWDGT_DEF + RWD_VALIGN] = t.valign;
    draw_widget_contents(r.blk.get(), w.data(), PdfBox{732, 25.2, 12, 72}, 0, kDrawModeLine, "");
    const auto pos = r.kit->calls_of("set_text_pos");
    ASSERT_EQ(pos.size(), 2u);
    char want[32];
    std::snprintf(want, sizeof want, "set_text_pos(%.3f,", t.x);
    EXPECT_EQ(pos[0].substr(0, std::strlen(want)), want);
    EXPECT_EQ(r.kit->calls_of("show2"), std::vector<std::string>{"show2(\"NAME\", 4) = 1"});
  }
  ContentsTestReport r;
  ContentsTestItem item("");
  std::vector<uint8_t> w = contents_test_widget(20, "THE LABEL");
  item.bind(&w);
  os_reset_for_tests();
  draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
  EXPECT_NE(os_first_sys_err().find("(PMPDF.C:"), std::string::npos) << os_first_sys_err();
  EXPECT_NE(os_first_sys_err().find(") - Found an item-widget without external form"), std::string::npos);
  EXPECT_EQ(r.kit->calls_of("show2"), std::vector<std::string>{"show2(\"THE LABEL\", 9) = 1"});
}

// Labels placed in their inner box by the alignments: right, centred,
// bottom; a region's own widget of no type is a picture aligned by its
// fit byte (8: right, top), with the region background.
TEST(PdfWidgetContents, LabelsAndRegionsByTheirAlignments) {
  struct Case {
    uint8_t halign, valign;
    double x;
  } cases[] = {{3, 1, 25.2 + 72 - 14.4}, {1, 1, 25.2 + (72 - 14.4) / 2}, {2, 3, 25.2}, {0, 255, 25.2}};
  for (const Case& c : cases) {
    ContentsTestReport r;
    std::vector<uint8_t> w = contents_test_widget(20, "AB");
    w[+RWDGT_DEF + RWD_JUSTIFY] = c.halign;
    w[+RWDGT_DEF + RWD_VALIGN] = c.valign;
    draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
    const auto pos = r.kit->calls_of("set_text_pos");
    ASSERT_GE(pos.size(), 1u);
    char want[32];
    std::snprintf(want, sizeof want, "set_text_pos(%.3f,", c.x);
    EXPECT_EQ(pos[0].substr(0, std::strlen(want)), want) << int(c.halign);
  }
  // The region: row 2 of a region starting at line 5.
  ContentsTestReport r;
  pm_blk pm{};
  pm.priv = r.blk.get();
  pm.line_no = 4;
  std::vector<uint8_t> region = contents_test_widget(kPdfNull, "REGION");
  put_le32(region.data() + RWDGT_ROW, 2);
  region[+RWDGT_DEF + RWD_IMG_FIT] = 8;
  region[+RWDGT_DEF + RWD_BG_FLAG] = '1';
  const uint8_t yellow[4] = {255, 255, 0, 1};
  std::memcpy(region.data() + RWDGT_DEF + RWD_COLOUR_REGION, yellow, 4);
  EXPECT_EQ(pdf_reg_ctl(&pm, 0, 3, 10, region.data()), 1);
  // Row 5 + 2 = 7: upper edge 792 - 36 - 6 x 12 = 684.
  EXPECT_TRUE(std::find(r.kit->calls().begin(), r.kit->calls().end(),
                        "rect(25.200, 672.000, 72.000, 12.000) = 1") != r.kit->calls().end());
  EXPECT_TRUE(std::find(r.kit->calls().begin(), r.kit->calls().end(),
                        "setcolor(\"fill\", 1.000, 1.000, 0.000) = 1") != r.kit->calls().end());
  pm.priv = nullptr;
}

// A print line draws the widgets of its buffer's widget file whose row is
// the line's row in its region, and no others; a null type is skipped.
TEST(PdfWidgetContents, ALineDrawsTheWidgetsOfItsRowInTheRegion) {
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  ContentsTestReport r;
  ARB* widgets = rm_create_owdgt_arb(com->com_proc_scope);
  ASSERT_NE(widgets, nullptr);
  struct Row {
    uint32_t row;
    uint8_t type;
    const char* label;
  } rows[] = {{1, 20, "FIRST"}, {2, 20, "SECOND"}, {2, kPdfNull, "NULL TYPE"}, {3, 20, "THIRD"}};
  uint32_t col = 1;
  for (const Row& w : rows) {
    std::vector<uint8_t> rec = contents_test_widget(w.type, w.label);
    put_le32(rec.data() + RWDGT_ROW, w.row);
    put_le32(rec.data() + RWDGT_COL, col++);
    ASSERT_EQ(rm_rec_put(widgets, rec.data(), RWDGT_SIZE, false), 1);
  }
  pm_blk pm{};
  pm.priv = r.blk.get();
  r.blk->first_page_pending = 0;
  pm.line_no = 4;
  EXPECT_EQ(pdf_reg_ctl(&pm, 0, 3, 40, nullptr), 1);  // the region starts at line 5
  std::string text(40, ' ');
  PLB line{text.data(), widgets, nullptr, 40, nullptr, 0, PLB_CR_LINE_CNT, 2, nullptr, nullptr};
  r.kit->clear();
  EXPECT_EQ(pdf_write(&pm, &line), 1);  // line 6: the region's second row
  EXPECT_EQ(r.kit->calls_of("show2"), std::vector<std::string>{"show2(\"SECOND\", 6) = 1"});
  widgets->arb_mod = ARB_CLOSE_SCRATCH;
  fm_close(widgets);
  pm.priv = nullptr;
}

// Sizing a widget to its content: "ABCDE" in Courier at 12 points is 36
// points wide (5 columns of 7.2) and, on one line, a leading of 12 high;
// a thin border adds its margins and lines.
TEST(PdfWidgetContents, WidgetsSizedToTheirContent) {
  struct Case {
    uint8_t code;
    uint8_t border;
    const char* label;
    int32_t rows, cols, row_frac, col_frac;
  } cases[] = {
      {1, 5, "ABCDE", 1, 5, 0, 0},
      {1, 5, "ABC", 1, 3, 0, 0},
      {2, 5, "ABCDE", 1, 2, 0, 0},
      {3, 5, "ABCDE", 1, 5, 0, 0},
      {1, 10, "AB", 1, 2, 0, 55},   // 14.4 + 2 x (1.44 + 0.5) = 18.28: 2 columns and 53.9 hundredths
      {2, 10, "AB", 2, 2, 0, 0},    // 12 + 2 x (2.4 + 0.5) = 17.8: 2 rows
      {5, 5, "ABCDE", 1, 2, 0, 0},
      {6, 10, "AB", 1, 2, 48, 0},   // 17.8 / 12: 1 row and 48 hundredths
      {0, 5, "ABCDE", 1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.label);
    ContentsTestReport r;
    pm_blk pm{};
    pm.priv = r.blk.get();
    std::vector<uint8_t> w = contents_test_widget(20, c.label);
    set_i32(&w, RWD_COLS, 2);
    w[+RWDGT_DEF + RWD_FIT_SIZE] = c.code;
    w[+RWDGT_DEF + RWD_BORDER] = c.border;
    int32_t size[2] = {-9, -9}, fractions[2] = {-9, -9};
    EXPECT_EQ(pdf_wdgt_size(&pm, size, fractions, w.data()), 1);
    EXPECT_EQ(size[0], c.rows);
    EXPECT_EQ(size[1], c.cols);
    EXPECT_EQ(fractions[0], c.row_frac);
    if (c.col_frac != 0) {
      EXPECT_NEAR(fractions[1], c.col_frac, 2);
    } else {
      EXPECT_EQ(fractions[1], 0);
    }
    pm.priv = nullptr;
  }
  // Code 4 fits neither: the internal error.
  ContentsTestReport r;
  pm_blk pm{};
  pm.priv = r.blk.get();
  std::vector<uint8_t> w = contents_test_widget(20, "AB");
  w[+RWDGT_DEF + RWD_FIT_SIZE] = 4;
  os_reset_for_tests();
  int32_t size[2], fractions[2];
  pdf_wdgt_size(&pm, size, fractions, w.data());
  EXPECT_NE(os_first_sys_err().find("pdf_wdgt_size - size_to_content = FIT_NEITHER"), std::string::npos)
      << os_first_sys_err();
  pm.priv = nullptr;
}

// ----------------------------------------------------------------- images

// A 4 x 2 PNG.
const char kImagesTestPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x02\x08\x02\x00"
    "\x00\x00\xf0\xca\xea\x34\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\x60\x60\xf8\x8f\x84\x90\x38\x00\x5f\xba"
    "\x07\xf9\x49\xd0\xee\xe2\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// Resource records the window manager's look-up answers, by number.
std::vector<std::vector<uint8_t>> g_images_test_res;
uint8_t* images_test_cres(const WmResId& id) {
  return id.number >= 1 && id.number <= g_images_test_res.size() ? g_images_test_res[id.number - 1].data() : nullptr;
}
int images_test_none(const WmResId&, uint8_t*) { return 0; }
int images_test_get(const WmResId&, uint8_t*, uint32_t) { return 0; }

std::vector<uint8_t> images_test_record(const std::string& loc) {
  std::vector<uint8_t> rec(kResMaxSize, 0);
  rec[RES_TYPE] = 1;
  put_le32(rec.data() + RES_DLEN, uint32_t(loc.size()));
  std::memcpy(rec.data() + RES_AP, "0XY", 3);
  std::memcpy(rec.data() + RES_VER, "01", 2);
  std::memcpy(rec.data() + RES_DATA, loc.data(), loc.size());
  return rec;
}

// Resource n of a widget: the resource record `number`.
void images_test_slot(std::vector<uint8_t>* w, int n, uint16_t number) {
  uint8_t* slot = w->data() + RWDGT_DEF + RWD_RES + n * kWdgtResSlotSize;
  put_le32(slot, 1);
  put_le16(slot + 4, number);
  slot[6] = kWmResModule;
}

// A label with an image: the image's place and fit, and the text's x, by
// the text positions, fit modes and image scale; an image the kit cannot
// open is not drawn; a picture item's path outside the resource directory
// shows nothing. The inner box of row 3, column 2: x 25.2, y 720 to 732,
// 72 wide; "AB" is 14.4 wide and 12 high; the image 4 x 2.
TEST(PdfWidgetContents, LabelsWithTheirImages) {
  TempDir dir;
  const std::string png = dir.file("logo.png");
  write_file(png, std::string(kImagesTestPng, sizeof kImagesTestPng - 1));
  write_file(dir.file("not-an-image.png"), "text");
  static const WmResFns fns{images_test_none, images_test_cres, images_test_get, nullptr, nullptr};
  g_images_test_res = {images_test_record(png), images_test_record(dir.file("not-an-image.png")),
                       images_test_record("C:\\no\\such.png")};
  wm_on_resources(&fns);
  struct Case {
    const char* what;
    uint8_t htext, vtext, fit, scale;
    uint16_t res;
    const char* image;  // the fit_image call; "" none
    double text_x;      // 0: no text drawn
  } cases[] = {
      {"image left, text 1 point right, centred", 3, 1, 0, kPdfNull, 1,
       "fit_image(0, 25.200, 725.000, boxsize {4.000 2.000} position 0 fitmethod clip) = 1", 30.2},
      {"text left of the image at the top", 2, 2, 0, kPdfNull, 1,
       "fit_image(0, 40.600, 730.000, boxsize {4.000 2.000} position 0 fitmethod clip) = 1", 25.2},
      {"image above the text", 1, 3, 0, kPdfNull, 1,
       "fit_image(0, 30.400, 730.000, boxsize {4.000 2.000} position 0 fitmethod clip) = 1", 25.2},
      {"text above the image", 1, 2, 0, kPdfNull, 1,
       "fit_image(0, 30.400, 717.000, boxsize {4.000 2.000} position 0 fitmethod clip) = 1", 25.2},
      {"on each other", 1, 1, 0, kPdfNull, 1,
       "fit_image(0, 30.400, 725.000, boxsize {4.000 2.000} position 0 fitmethod clip) = 1", 25.2},
      {"text left of the image at the bottom", 2, 3, 0, kPdfNull, 1,
       "fit_image(0, 40.600, 720.000, boxsize {4.000 2.000} position 0 fitmethod clip) = 1", 25.2},
      {"text left of the image, centred", 2, 1, 0, kPdfNull, 1,
       "fit_image(0, 40.600, 725.000, boxsize {4.000 2.000} position 0 fitmethod clip) = 1", 25.2},
      {"image left of the text at the top", 3, 2, 0, kPdfNull, 1,
       "fit_image(0, 25.200, 730.000, boxsize {4.000 2.000} position 0 fitmethod clip) = 1", 30.2},
      {"image left of the text at the bottom", 3, 3, 0, kPdfNull, 1,
       "fit_image(0, 25.200, 720.000, boxsize {4.000 2.000} position 0 fitmethod clip) = 1", 30.2},
      {"a vertical position out of range puts them on each other", 3, 0, 0, kPdfNull, 1,
       "fit_image(0, 30.400, 725.000, boxsize {4.000 2.000} position 0 fitmethod clip) = 1", 25.2},
      {"fit mode 2 stretches over the box", 3, 1, 2, kPdfNull, 1,
       "fit_image(0, 25.200, 720.000, boxsize {72.000 12.000} position 0 fitmethod entire) = 1", 25.2 + (72 - 14.4) / 2},
      {"fit mode 1 fits the box height", 3, 1, 1, kPdfNull, 1,
       "fit_image(0, 25.200, 720.000, boxsize {24.000 12.000} position 0 fitmethod entire) = 1", 25.2 + (24 - 14.4) / 2},
      {"an image scale code against the leading", 3, 1, 0, kScaleBase, 1,
       "fit_image(0, 25.200, 720.000, boxsize {24.000 12.000} position 0 fitmethod entire) = 1", 25.2 + 24 + 1},
      {"an image the kit cannot open", 3, 1, 0, kPdfNull, 2, "", 25.2},
      {"a missing file after its backslashes", 3, 1, 0, kPdfNull, 3, "", 25.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentsTestReport r;
    std::vector<uint8_t> w = contents_test_widget(20, "AB");
    uint8_t* d = w.data() + RWDGT_DEF;
    d[RWD_HTEXT_POS] = c.htext;
    d[RWD_VTEXT_POS] = c.vtext;
    d[RWD_IMG_FIT] = c.fit;
    d[RWD_IMG_SCALE] = c.scale;
    d[RWD_VALIGN] = 2;
    images_test_slot(&w, kResWidgetImage, c.res);
    draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
    const auto fits = r.kit->calls_of("fit_image");
    if (*c.image == '\0') {
      EXPECT_TRUE(fits.empty());
    } else {
      EXPECT_EQ(fits, std::vector<std::string>{c.image});
    }
    const auto pos = r.kit->calls_of("set_text_pos");
    ASSERT_GE(pos.size(), 1u);
    char want[32];
    std::snprintf(want, sizeof want, "set_text_pos(%.3f,", c.text_x);
    EXPECT_EQ(pos[0].substr(0, std::strlen(want)), want);
    EXPECT_EQ(r.kit->take_error().error, 0u);
    EXPECT_EQ(r.check(dir.file("image.pdf")), 0);
    // pdfimages lists the images drawn, after its two heading lines.
    const std::string listed = run_child({"/usr/bin/pdfimages", "-list", dir.file("image.pdf")}).out;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), *c.image == '\0' ? 2 : 3) << listed;
  }
  // A picture item names its image by its data: only inside the
  // application's resource directory; a ".." or an absolute path shows no
  // image, and the item shows no text either.
  for (const char* name : {"../logo.png", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    ContentsTestReport r;
    ContentsTestItem item(name);
    std::vector<uint8_t> w = contents_test_widget(3, "LABEL");
    put_le32(w.data() + RWDGT_DEF + RWD_KIND, uint32_t(kWdgtKindItem));
    item.bind(&w);
    draw_wdgt(r.blk.get(), w.data(), kDrawModeLine, 3, "");
    EXPECT_TRUE(r.kit->calls_of("open_image_file").empty());
    EXPECT_TRUE(r.kit->calls_of("show2").empty());
  }
  procrt_install();
  g_images_test_res.clear();
}

// The text mode comes from the item's element: an alpha element that
// justifies gives 8, and as a paragraph 8 + 0x80, whose text turns the
// end-of-paragraph into LF and drops a blank after a blank; a number that
// keeps a trailing sign gets a blank in its sign's column unless it ends
// in "-".
TEST(PdfWidgetContents, TextModesAndTrailingSignsOfItems) {
  ContentsTestReport r;
  struct Case {
    uint8_t type, align, trail;
    std::string data;
    int mode;
    std::string text;
  } cases[] = {
      {kElemAlpha, 0, 0, "A  B", kTextLeft, "A  B"},
      {kElemAlpha, kAlignJustify, 0, "A  B", kTextFull, "A  B"},
      {kElemAlpha, kAlignJustify | kAlignWrap, 0, std::string("A  B") + char(com->com_end_parag) + "C", kTextFull | kTextParagraph,
       "A B\nC"},
      {kElemBinary, kAlignJustify, 1, "12.50", kTextLeft, "12.50 "},
      {kElemBinary, 0, 1, "12.50-", kTextLeft, "12.50-"},
      {kElemPacked, 0, 0, "12.50", kTextLeft, "12.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ContentsTestItem item(c.data);
    uint8_t* cnv = item.item.data() + CITM_CNV;
    cnv[cnv_off::type] = c.type;
    if (c.type == kElemAlpha) cnv[cnv_off::alp_align] = c.align;
    else cnv[cnv_off::num_trail_sign] = c.trail;
    std::vector<uint8_t> w = contents_test_widget(2, "LABEL");
    item.bind(&w);
    EXPECT_EQ(get_justify(r.blk.get(), w.data()), c.mode);
    std::string out;
    get_wdgt_txt(r.blk.get(), &out, w.data(), "");
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
