// The diagnostic grid of a PDF report and its two extra pages
// (internal/pmpdf.h): grid lines at the report's rows and columns with
// their labels, the page outline and margins, a ruler page with the
// report's measures and a font page with the character set and its metric
// lines. The grid leaves the text position and the font as it found them,
// so that the lines of the page go on where they were.
#include <cstdio>
#include <string>

#include "report/internal/pmpdf.h"

namespace {

// Colours of the grid lines.
constexpr PdfRgb kGridRowColor{0.9, 0.5, 0.9};
constexpr PdfRgb kGridColumnColor{0.9, 0.5, 0.3};
constexpr PdfRgb kGridSubdivision{0.9, 0.9, 0.9};

// Style bits.
constexpr uint16_t kGridRows = 1;
constexpr uint16_t kGridColumns = 2;
constexpr uint16_t kGridRowLabels = 4;
constexpr uint16_t kGridColumnLabels = 8;
// The two step bits add nothing on their own: they are tested inside draw_rows and draw_columns,
// which run for bits 1 and 2. A style of 17 (1 + 16) gives rows with subdivisions, 16 alone gives
// neither.
constexpr uint16_t kGridRowSteps = 16;
constexpr uint16_t kGridColumnSteps = 32;
constexpr uint16_t kGridPageMarks = 256;

// Ruler ticks: every 1/16 inch, short and long alternating, an inch tick.
constexpr double kTickStep = 4.5;
constexpr double kTickShort = 4.5;
constexpr double kTickLong = 9;
constexpr double kTickInch = 18;
// Ties the tick index to the unit: 16 ticks of 4.5 points make 72 points, one inch. Change it
// together with kTickStep.
constexpr int kTicksPerInch = 16;

constexpr int kFontPageFirst = 32;
constexpr int kFontPageLast = 255;
// Characters 32 to 255 are 224, so the font page gets four rows, starting at 32, 92, 152 and 212,
// the last with 44 characters.
constexpr int kFontPageRow = 60;

void stroke_color(PmPdfBlk* blk, PdfRgb c) { blk->document->setcolor("stroke", c.r, c.g, c.b); }
void fill_color(PmPdfBlk* blk, PdfRgb c) { blk->document->setcolor("fill", c.r, c.g, c.b); }

void stroke_line(PmPdfBlk* blk, double x1, double y1, double x2, double y2) {
  blk->document->moveto(x1, y1);
  blk->document->lineto(x2, y2);
  blk->document->stroke();
}

// The tick length of tick i of a ruler.
double tick_length(int i) {
  // The inch test has to come first, since multiples of 16 are even too and would otherwise get
  // the long tick. Ticks 0, 16 and 32 are 18 points long, tick 1 is 4.5 and tick 2 is 9.
  if (i % kTicksPerInch == 0) return kTickInch;
  return i % 2 == 0 ? kTickLong : kTickShort;
}

// The text position and the font the grid changes, put back at its end.
class GridKeep {
 public:
  explicit GridKeep(PmPdfBlk* blk) : blk_(blk) {
    PdfKit* kit = blk->document.get();
    x_ = kit->get_value("textx", 0);
    y_ = kit->get_value("texty", 0);
    font_ = kit->get_value("font", 0);
    // The size is asked for only when a font is current; a negative handle leaves 0 here, and the
    // destructor then sets no font.
    size_ = font_ >= 0 ? kit->get_value("fontsize", 0) : 0;
    kit->save();
  }
  ~GridKeep() {
    PdfKit* kit = blk_->document.get();
    // The restore matches the save of the constructor and comes first, so that it cannot undo the
    // font and text position set after it.
    kit->restore();
    if (font_ >= 0 && size_ > 0) kit->setfont(int(font_), size_);
    kit->set_text_pos(x_, y_);
    catch_errors(blk_);
  }
  // A copy would run the destructor a second time and restore twice for one save.
  GridKeep(const GridKeep&) = delete;
  GridKeep& operator=(const GridKeep&) = delete;

 private:
  PmPdfBlk* blk_;
  double x_ = 0, y_ = 0, font_ = -1, size_ = 0;
};

void draw_rows(PmPdfBlk* blk) {
  const double top = blk->page_height - blk->top_margin;
  // Starts one row above the top margin and goes down. With a page height of 792, a top margin of
  // 36 and rows of 12, the lines fall at 768, 756, 744 and so on. The 1e-6 keeps the line at the
  // bottom margin when the repeated subtraction has left y a hair below it.
  for (double y = top + blk->line_height; y >= blk->bottom_margin - 1e-6; y -= blk->line_height) {
    if (blk->grid_style & kGridRowSteps) {
      stroke_color(blk, kGridSubdivision);
      const double right = blk->left_margin + 40 * blk->column_width;
      // Lines one point apart fill the row above y, 40 columns wide. They are drawn before the row
      // line, which then covers the one at d = 0.
      for (double d = 0; d < blk->line_height; d += 1) stroke_line(blk, blk->left_margin, y + d, right, y + d);
    }
    stroke_color(blk, kGridRowColor);
    stroke_line(blk, 0, y, blk->page_width, y);
  }
}

void draw_columns(PmPdfBlk* blk) {
  const double right = blk->page_width - blk->right_margin;
  bool first = true;
  for (double x = blk->left_margin; x <= right + 1e-6; x += blk->column_width) {
    // The colour is set anew for each column because the subdivision below changes it. The line at
    // the left margin has a colour of its own, the later ones share that of the rows.
    stroke_color(blk, first ? kGridColumnColor : kGridRowColor);
    first = !first;
    stroke_line(blk, x, 0, x, blk->page_height);
    // Quarter lines are drawn only if the whole column fits before the right margin, so the last
    // line has none to its right.
    if ((blk->grid_style & kGridColumnSteps) && x + blk->column_width <= right + 1e-6) {
      stroke_color(blk, kGridSubdivision);
      // A column 8 points wide gets lines at 2, 4 and 6; its two edges belong to the outer loop.
      for (int q = 1; q < 4; ++q) {
        const double xq = x + q * blk->column_width / 4;
        stroke_line(blk, xq, 0, xq, blk->page_height);
      }
    }
  }
}

void draw_labels(PmPdfBlk* blk) {
  PdfKit* kit = blk->document.get();
  const double font = kit->get_value("font", 0);
  // With no current font there is nothing to write the labels in, so they are left out.
  if (font < 0) return;
  kit->setfont(int(font), blk->base_size / 2);
  fill_color(blk, {0, 0, 0});
  char label[64];
  if (blk->grid_style & kGridRowLabels) {
    int n = 0;
    // Numbering begins with 0 at the top margin, so the extra line draw_rows puts one row higher
    // has no label. The step and the end test must stay those of draw_rows, or the labels drift
    // off their lines.
    for (double y = blk->page_height - blk->top_margin; y >= blk->bottom_margin - 1e-6; y -= blk->line_height) {
      std::snprintf(label, sizeof label, "(%d,%g)", n++, y);
      kit->show_xy(label, 0, y);
    }
  }
  if (blk->grid_style & kGridColumnLabels) {
    unsigned n = 0;
    const double right = blk->page_width - blk->right_margin;
    for (double x = blk->left_margin; x <= right + 1e-6; x += blk->column_width) {
      std::snprintf(label, sizeof label, "(%02u,%g)", n++, x);
      // Saved and restored for each label, else the shifts and turns would add up from column to
      // column. The origin moves to the foot of the line before the turn; after it, x runs up the
      // page, so the label starts 2 points above the bottom edge.
      kit->save();
      kit->translate(x, 0);
      kit->rotate(90);
      kit->show_xy(label, 2, 0);
      kit->restore();
    }
  }
}

// A line of the ruler page, one leading below the one before.
void ruler_line(PmPdfBlk* blk, const char* text) { blk->document->continue_text(text); }

// The format decides how each argument is read, so a value must have the type it names; hence the
// int casts at the %d lines. Text beyond 127 characters is cut off.
template <typename... Args>
void ruler_value(PmPdfBlk* blk, const char* format, Args... args) {
  char line[128];
  std::snprintf(line, sizeof line, format, args...);
  ruler_line(blk, line);
}

}  // namespace

// Outlines the page in blue and the area inside the margins in red. The line width and stroke
// colour stay changed on return, which is why draw_grid sets its width again afterwards.
void draw_page_marks(PmPdfBlk* blk) {
  PdfKit* kit = blk->document.get();
  kit->setlinewidth(0.01);
  stroke_color(blk, PDF_COLOR_BLUE);
  kit->rect(0, 0, blk->page_width, blk->page_height);
  kit->stroke();
  stroke_color(blk, PDF_COLOR_RED);
  kit->rect(blk->left_margin, blk->bottom_margin, blk->page_width - blk->left_margin - blk->right_margin,
            blk->page_height - blk->top_margin - blk->bottom_margin);
  kit->stroke();
}

void draw_grid(PmPdfBlk* blk) {
  // The loops over rows and columns advance by these two measures and would not end with a step of
  // zero. Written as a negated comparison, the test turns away NaN as well.
  if (!(blk->line_height > 0) || !(blk->column_width > 0)) return;
  // It has to be a named object: its destructor puts the state back when the function ends, after
  // the last label.
  GridKeep keep(blk);
  blk->document->setlinewidth(0.1);
  if (blk->grid_style & kGridPageMarks) {
    draw_page_marks(blk);
    blk->document->setlinewidth(0.1);
  }
  if (blk->grid_style & kGridRows) draw_rows(blk);
  if (blk->grid_style & kGridColumns) draw_columns(blk);
  if (blk->grid_style & (kGridRowLabels | kGridColumnLabels)) draw_labels(blk);
}

// Draws a sample with its metric lines. The text is shown first, because the text position it
// leaves gives the right end of the lines. The caller selects the font beforehand and sets the
// text position again if more text is to follow.
void draw_metrics(PmPdfBlk* blk, const char* text, double x, double y) {
  PdfKit* kit = blk->document.get();
  kit->show_xy(text, x, y);
  const double end = kit->get_value("textx", 0);
  kit->setlinewidth(0.01);
  const struct {
    double y;
    PdfRgb color;
  } lines[] = {
      {y, PDF_COLOR_RED},
      {y + leading_height(blk), PDF_COLOR_BLACK},
      {y + cap_height(blk), PDF_COLOR_GREEN},
      {y + ascender_height(blk), PDF_COLOR_BLUE},
      {y - descender_height(blk), PDF_COLOR_DARK_ORANGE},
  };
  for (const auto& l : lines) {
    stroke_color(blk, l.color);
    stroke_line(blk, x, l.y, end, l.y);
  }
}

void draw_rulers(PmPdfBlk* blk) {
  PdfKit* kit = blk->document.get();
  // If no page opens, nothing is drawn, and the font page is skipped too.
  if (!start_page(blk)) return;
  kit->setlinewidth(0.5);
  stroke_color(blk, PDF_COLOR_BLACK);
  // 1. The rulers from one point, a third of the page long each.
  const double x0 = blk->page_width / 3;
  const double y0 = blk->page_height - blk->page_height / 3;
  const double across = blk->page_width / 3;
  const double down = blk->page_height / 3;
  stroke_line(blk, x0, y0, x0 + across, y0);
  // The ticks hang down from the horizontal ruler. Multiplying the index, rather than adding up
  // steps, keeps rounding from growing along the ruler. On a page 612 points wide the ruler is 204
  // long and has ticks 0 to 45.
  for (int i = 0; i * kTickStep <= across; ++i) stroke_line(blk, x0 + i * kTickStep, y0, x0 + i * kTickStep, y0 - tick_length(i));
  stroke_line(blk, x0, y0, x0, y0 - down);
  for (int i = 0; i * kTickStep <= down; ++i) stroke_line(blk, x0, y0 - i * kTickStep, x0 + tick_length(i), y0 - i * kTickStep);
  // 2. The default font's metrics.
  kit->setcolor("fill", 0, 0, 0);
  select_font(blk, blk->default_font, kScaleBase, '0', '0', '0', nullptr);
  const double leading = leading_height(blk);
  const double x = blk->left_margin;
  const double y = blk->page_height - blk->top_margin - leading;
  draw_metrics(blk, "  Tjf", x, y);
  // draw_metrics leaves the text position at the end of the sample. The lines below continue from
  // the current position, so it goes back to the left margin first.
  kit->set_text_pos(x, y - leading);
  // 3. The measures and how to ask for the grid.
  ruler_value(blk, "Page Height          %f", blk->page_height);
  ruler_value(blk, "Page Width           %f", blk->page_width);
  ruler_value(blk, "Font Height          %f", blk->base_size);
  ruler_value(blk, "Top Margin           %f", blk->top_margin);
  ruler_value(blk, "Left Margin          %f", blk->left_margin);
  ruler_value(blk, "Bottom Margin        %f", blk->bottom_margin);
  ruler_value(blk, "Right Margin         %f", blk->right_margin);
  ruler_value(blk, "Grid Height          %f", blk->line_height);
  ruler_value(blk, "Grid Width           %f", blk->column_width);
  ruler_value(blk, "Page Rows            %d", int(blk->lines_per_page));
  ruler_value(blk, "Page Columns         %d", int(blk->columns));
  ruler_value(blk, "Separator Bar Width  %f", blk->separator_width);
  ruler_value(blk, "3D Border Width      %f", blk->border_3d_width);
  ruler_value(blk, "Thin 2D Border Width %f", blk->thin_2d_width);
  ruler_value(blk, "Wide 2D Border Width %f", blk->wide_2d_width);
  ruler_value(blk, "Font Leading         %f", leading);
  ruler_value(blk, "Font Ascender        %f", ascender_height(blk));
  ruler_value(blk, "Font Descender       %f", descender_height(blk));
  ruler_value(blk, "Font CapHeight       %f", cap_height(blk));
  for (const char* line : {
           "(all values in 72nd's of an inch)",
           "",
           "The ruler lines printed on this page should measure",
           "accurately in 1/16th inch intervals",
           "",
           "Set KIVO_GRID_STYLE to control the grid drawn over each page",
           "valid values for KIVO_GRID_STYLE can be computed from:",
           "    0 - no grid, but print this page anyway",
           "    1 - draw horizontal lines at grid-height intervals",
           "    2 - draw vertical lines at grid-width intervals",
           "    4 - label horizontal lines",
           "    8 - label vertical lines",
           "   16 - subdivide grid height",
           "   32 - subdivide grid width",
           "   64 - outline all widgets",
           "  128 - draw grid behind page contents instead of over them",
           "  256 - draw page outline and margins on each page",
       })
    ruler_line(blk, line);
  ruler_value(blk, "  Current KIVO_GRID_STYLE = %d (0x%x)", int(blk->grid_style), unsigned(blk->grid_style));
  ruler_line(blk, "");
  ruler_line(blk, "   For example, to draw a precise horizontal grid, ");
  ruler_line(blk, "   set KIVO_GRID_STYLE to 17 (1 + 16)");
  catch_errors(blk);
  // 4. The page closed, with its grid over it.
  end_page(blk);
  // The font page opens a page of its own, so it must wait until the ruler page is closed.
  draw_fonts(blk);
}

void draw_fonts(PmPdfBlk* blk) {
  PdfKit* kit = blk->document.get();
  if (!start_page(blk)) return;
  select_font(blk, blk->default_font, kScaleBase, '0', '0', '0', nullptr);
  kit->setcolor("fill", 0, 0, 0);
  const double leading = leading_height(blk);
  const double x = blk->left_margin;
  double y = blk->page_height - blk->top_margin - leading;
  for (int first = kFontPageFirst; first <= kFontPageLast; first += kFontPageRow) {
    std::string row;
    // The second bound ends the last row at 255. The counter is an int, as a byte could never pass
    // 255 and the loop would not end. No row holds a zero byte, so passing it on as a C string
    // loses nothing.
    for (int c = first; c < first + kFontPageRow && c <= kFontPageLast; ++c) row += char(c);
    draw_metrics(blk, row.c_str(), x, y);
    // Two leadings a row leave room for the metric lines: the leading line of the next row lies
    // one leading below this baseline.
    y -= 2 * leading;
  }
  // Each name is written in the colour draw_metrics gives its line, so the two tables must be
  // changed together.
  const struct {
    const char* name;
    PdfRgb color;
  } legend[] = {
      {"leading", PDF_COLOR_BLACK},   {"asc_height", PDF_COLOR_BLUE},         {"caps_height", PDF_COLOR_GREEN},
      {"baseline", PDF_COLOR_RED},    {"desc_height", PDF_COLOR_DARK_ORANGE},
  };
  for (const auto& l : legend) {
    fill_color(blk, l.color);
    kit->show_xy(l.name, x, y);
    y -= leading;
  }
  catch_errors(blk);
  end_page(blk);
}
