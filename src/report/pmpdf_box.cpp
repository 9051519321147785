// Widget boxes of the PDF report (internal/pmpdf.h): the outer and inner
// box of a widget, its border in one of eight styles with shades derived
// from one colour, its separators and its background, and draw_wdgt, which
// draws a whole widget.
#include <algorithm>
#include <cstring>
#include <string>

#include "formats/formats.h"
#include "formats/rptwdgt.h"
#include "foundation/services.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "report/internal/pmpdf.h"
#include "report/internal/rmbuf.h"

namespace {

// One factor serves both directions: darker multiplies a channel by it and brighter divides by it.
constexpr double kDarkFactor = 0.7;
constexpr PdfColor kDarkestNull{3, 3, 3, 1};
constexpr PdfColor kBrightNull{178, 178, 178, 1};
constexpr double kDash = 1.5, kDashGap = 2.0;
constexpr int kCapButt = 0, kCapProjecting = 2;
constexpr double kDefaultMarginPercent = 20;

const uint8_t* def(const uint8_t* w) { return w + RWDGT_DEF; }
int32_t i32(const uint8_t* p) { return int32_t(get_le32(p)); }
bool flag_set(uint8_t c) { return c == '1'; }

// The widget's name and number for the log.
struct WdgtName {
  const char* name;
  int number;
};
WdgtName wdgt_name(const uint8_t* w) {
  return WdgtName{reinterpret_cast<const char*>(w + RWDGT_NAME), int(get_le32(w + RWDGT_ID))};
}

// The label text without trailing blanks.
std::string_view label_of(const uint8_t* w) {
  // The view is bounded by the field length, so a text that fills the field needs no NUL. It
  // points into the widget and must not outlive it; a text of blanks alone gives an empty view,
  // which draw_border takes as no label.
  std::string_view t(reinterpret_cast<const char*>(def(w) + RWD_TEXT), kRwdTextLen);
  const size_t nul = t.find('\0');
  if (nul != std::string_view::npos) t = t.substr(0, nul);
  const size_t end = t.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : t.substr(0, end + 1);
}

// The bound item's rows and columns; false when the widget has no item.
bool item_size(const uint8_t* w, int32_t* rows, int32_t* cols) {
  // Without an item both outputs stay as the caller set them. With one, rows are raised to at
  // least 1 while columns are passed on as stored.
  const uint8_t* itm = rm_snap_handles().find(get_le32(w + RWDGT_ITEM));
  if (itm == nullptr) return false;
  *rows = std::max<int32_t>(i32(itm + CITM_CNV + cnv_off::rows), 1);
  *cols = i32(itm + CITM_CNV + cnv_off::width);
  return true;
}

// The box made smaller by `by` on every side.
void inset_box(PdfBox* box, double by) {
  // y grows upwards, so the top edge moves in by subtraction. With top 100, height 50 and `by` 3
  // the box gets top 97 and height 44, its bottom rising from 50 to 53. Nothing stops a small box
  // from reaching a negative size.
  box->top -= by;
  box->left += by;
  box->height -= 2 * by;
  box->width -= 2 * by;
}

// Each line is a path of its own, stroked at once, so a colour set afterwards touches only later
// lines.
void stroke_line(PdfKit* kit, double x1, double y1, double x2, double y2) {
  kit->moveto(x1, y1);
  kit->lineto(x2, y2);
  kit->stroke();
}

// A horizontal line at y from x1 to x2, interrupted by the label gap when
// the gap is on `side`; offsets of the gap from the box's left edge.
void draw_horiz(PmPdfBlk* blk, const PdfBox& box, double y, double x1, double x2, const PdfLabelGap& gap,
                uint8_t side) {
  PdfKit* kit = blk->document.get();
  // The second test matters when `side` is kGapNone: a gap without a side would match it and split
  // the line at meaningless offsets.
  if (gap.side == side && side != kGapNone) {
    stroke_line(kit, x1, y, box.left + gap.start, y);
    stroke_line(kit, box.left + gap.end, y, x2, y);
  } else {
    stroke_line(kit, x1, y, x2, y);
  }
}

// Vertical lines take no gap, since a label interrupts only the top or bottom line.
void draw_vert(PmPdfBlk* blk, double x, double y1, double y2) { stroke_line(blk->document.get(), x, y1, x, y2); }

// The lines of a 3D border: the outer ones half a line inside the box, the
// inner ones a line further in; the line width and projecting caps set in
// a saved graphics state, which the painter restores.
struct Bounds3D {
  double t, b, l, r, t2, b2, l2, r2, w;
};
// Besides computing, this saves the graphics state, so each painter that calls it must finish with
// end_3d. For top 100, height 20 and line width 1 it gives t 99.5, t2 98.5, b 80.5 and b2 81.5.
Bounds3D compute_bounds3D(PmPdfBlk* blk, const PdfBox& box) {
  const double w = blk->border_3d_width;
  Bounds3D o{};
  o.w = w;
  // A stroke is centred on its path, so half a width inwards keeps its outer edge on the box's
  // edge.
  o.t = box.top - w / 2;
  o.b = box.top - box.height + w / 2;
  o.l = box.left + w / 2;
  o.r = box.left + box.width - w / 2;
  o.t2 = o.t - w;
  o.b2 = o.b + w;
  o.l2 = o.l + w;
  o.r2 = o.r - w;
  PdfKit* kit = blk->document.get();
  kit->save();
  kit->setlinewidth(w);
  // Projecting caps lengthen each line by half its width at both ends, which fills the corner
  // squares where two lines meet.
  kit->setlinecap(kCapProjecting);
  return o;
}

// What a 3D painter gives: the width of its two lines and the room beside
// them, as get_border_width counts it.
double end_3d(PmPdfBlk* blk) {
  // Undoes the save of compute_bounds3D, and with it the line width, the cap and the last shade.
  blk->document->restore();
  catch_errors(blk);
  return 3 * blk->border_3d_width;
}

// The eight lines of an etched border: `first` the shade of the inner top
// and left lines and the outer right and bottom ones, `second` the rest.
void etched_lines(PmPdfBlk* blk, const PdfBox& box, const Bounds3D& o, PdfColor first, PdfColor second,
                  const PdfLabelGap& gap, double inner_gap_shift) {
  // Only the inner top line uses the shifted copy; the other horizontal lines keep the gap as
  // given.
  PdfLabelGap inner = gap;
  inner.start -= inner_gap_shift;
  inner.end -= inner_gap_shift;
  set_stroke_color_pdf(blk, first);
  draw_vert(blk, o.l2, o.t2, o.b2);
  draw_horiz(blk, box, o.t2, o.l2, o.r2, inner, kGapTop);
  draw_vert(blk, o.r, o.t, o.b);
  draw_horiz(blk, box, o.b, o.l, o.r, gap, kGapBottom);
  // The order decides two corners: at the inner lower left and inner upper right, lines of both
  // shades overlap and the second one stays visible.
  set_stroke_color_pdf(blk, second);
  draw_vert(blk, o.l, o.t, o.b2);
  draw_horiz(blk, box, o.t, o.l, o.r2, gap, kGapTop);
  draw_vert(blk, o.r2, o.t, o.b2);
  draw_horiz(blk, box, o.b2, o.l, o.r2, gap, kGapBottom);
}

}  // namespace

PdfColor wdgt_color(const uint8_t* widget, size_t def_off) {
  const uint8_t* p = def(widget) + def_off;
  // Any non-zero fourth byte becomes 1, so the last component is a plain mark of whether a colour
  // is set.
  return PdfColor{p[0], p[1], p[2], uint8_t(p[3] != 0 ? 1 : 0)};
}

// ----------------------------------------------------------------- shades

PdfColor darker(PdfColor c) {
  if (color_is_null(c)) return kDarkestNull;
  // The product is cut to a whole number: 103 gives 72, and darkened again 50.
  auto ch = [](uint8_t v) { return uint8_t(std::max(0, int(v * kDarkFactor))); };
  return PdfColor{ch(c.r), ch(c.g), ch(c.b), 1};
}

PdfColor brighter(PdfColor c) {
  // Black needs its own answer because dividing zero channels would leave it black.
  if (color_is_null(c) || (c.r == 0 && c.g == 0 && c.b == 0)) return kBrightNull;
  auto ch = [](uint8_t v) {
    // 1 and 2 divided by 0.7 are cut back to 1 and 2 and would never get brighter; raised to 3
    // first, they give 4.
    const int raised = v == 1 || v == 2 ? 3 : v;
    // The limit must come before the narrowing: 200 gives 285, which a byte would wrap to 29.
    return uint8_t(std::min(255, int(raised / kDarkFactor)));
  };
  return PdfColor{ch(c.r), ch(c.g), ch(c.b), 1};
}

// A null border colour falls back to the block's 3D colour. The darkest shade is the base darkened
// twice: a channel of 103 gives light 147, dark 72 and darkest 50.
PdfShades derive_border_shades(const PmPdfBlk* blk, PdfColor border) {
  const PdfColor base = color_is_null(border) ? blk->border_3d_color : border;
  PdfShades s{};
  s.base = base;
  s.light = brighter(base);
  s.dark = darker(base);
  s.darkest = darker(s.dark);
  return s;
}

// ----------------------------------------------------------------- boxes

void wdgt_size(const uint8_t* widget, int32_t* rows_out, int32_t* cols_out) {
  int32_t rows = i32(def(widget) + RWD_ROWS), cols = i32(def(widget) + RWD_COLS);
  // Rows and columns are replaced independently, so a widget can fix one and take the other from
  // its item. Without an item, kWdgtSizeFromItem itself is passed on.
  if (rows == kWdgtSizeFromItem || cols == kWdgtSizeFromItem) {
    int32_t irows = 0, icols = 0;
    if (item_size(widget, &irows, &icols)) {
      if (rows == kWdgtSizeFromItem) rows = irows;
      if (cols == kWdgtSizeFromItem) cols = icols;
    }
  }
  *rows_out = rows;
  *cols_out = cols;
}

void compute_exterior(PmPdfBlk* blk, PdfBox* box, int row, int col, const uint8_t* widget) {
  int32_t rows = 0, cols = 0;
  wdgt_size(widget, &rows, &cols);
  if (def(widget)[RWD_WTYPE] == kWidgetLine) {
    // A line runs from its first cell to its last, one step fewer than the cells it covers, and
    // the sign keeps its direction: 5 becomes 4, -5 becomes -4. With 1 row and 5 columns the
    // height is 0 and the line is horizontal.
    cols += cols >= 0 ? -1 : 1;
    rows += rows >= 0 ? -1 : 1;
  }
  box->width = cols * blk->column_width;
  box->height = rows * blk->line_height;
  double x = 0, y = 0;
  rc_to_upos(blk, &x, &y, row, col, 0);
  box->top = y;
  box->left = x;
  // The bytes are signed percentages in the order top, left, height, width. With a line height of
  // 12, 50 in the first lowers the top by 6, and -50 in the third (stored as 206) adds 6 to the
  // height.
  const auto* off = reinterpret_cast<const int8_t*>(def(widget) + RWD_OFFSETS);
  if (off[0] != 0 || off[1] != 0 || off[2] != 0 || off[3] != 0) {
    box->top -= off[0] / 100.0 * blk->line_height;
    box->left += off[1] / 100.0 * blk->column_width;
    // A negative offset grows the box, a positive one shrinks it.
    box->height -= off[2] / 100.0 * blk->line_height;
    box->width -= off[3] / 100.0 * blk->column_width;
  }
}

// For the styles that have a painter this must agree with the width the painter returns, because
// compute_interior relies on it before anything is drawn.
double get_border_width(const PmPdfBlk* blk, const uint8_t* widget) {
  const uint8_t type = def(widget)[RWD_BORDER];
  switch (type) {
    case kBorderThin:
    case kBorderDashed: return blk->thin_2d_width;
    case kBorderWide: return blk->wide_2d_width;
    default: break;
  }
  // The range test needs the 3D styles to keep consecutive values from kBorderEtchedSunken to
  // kBorderSoftSunken.
  if (type >= kBorderEtchedSunken && type <= kBorderSoftSunken) return 3 * blk->border_3d_width;
  return (blk->grid_style & kGridOutline) ? blk->thin_2d_width : 0;
}

namespace {
// A margin byte's percent: 0 means 20 with a border width, else none.
double margin_percent(const PmPdfBlk* blk, const uint8_t* widget, int which) {
  // The margin bytes run top, bottom, left, right, unlike the order of the offsets in
  // compute_exterior.
  const uint8_t v = def(widget)[RWD_MARGINS + which];
  if (v != 0) return v;
  return get_border_width(blk, widget) > 0 ? kDefaultMarginPercent : 0;
}
}  // namespace

double get_top_margin(PmPdfBlk* blk, const uint8_t* w) { return compute_margin_height(blk, margin_percent(blk, w, 0)); }
double get_bottom_margin(PmPdfBlk* blk, const uint8_t* w) {
  return compute_margin_height(blk, margin_percent(blk, w, 1));
}
double get_left_margin(PmPdfBlk* blk, const uint8_t* w) { return compute_margin_width(blk, margin_percent(blk, w, 2)); }
double get_right_margin(PmPdfBlk* blk, const uint8_t* w) { return compute_margin_width(blk, margin_percent(blk, w, 3)); }

void apply_margins(PmPdfBlk* blk, PdfBox* box, const uint8_t* widget) {
  // Height and width lose both margins of their direction because the box is held by its upper
  // left corner. Top 100 and height 50 with margins 2 and 3 give top 98 and height 45, so the
  // bottom is at 53.
  const double top = get_top_margin(blk, widget), bottom = get_bottom_margin(blk, widget);
  const double left = get_left_margin(blk, widget), right = get_right_margin(blk, widget);
  box->top -= top;
  box->height -= top + bottom;
  box->left += left;
  box->width -= left + right;
}

void compute_interior(PmPdfBlk* blk, PdfBox* inner, const uint8_t* widget, const PdfBox& outer) {
  *inner = outer;
  apply_margins(blk, inner, widget);
  inset_box(inner, get_border_width(blk, widget));
}

// ----------------------------------------------------------------- borders

double draw_simple_border(PmPdfBlk* blk, const PdfBox& box, uint8_t type, PdfColor color, const PdfLabelGap& gap) {
  PdfKit* kit = blk->document.get();
  // Every type other than kBorderWide is drawn thin, the dashed grid outline of draw_border
  // included.
  const double lw = type == kBorderWide ? blk->wide_2d_width : blk->thin_2d_width;
  kit->save();
  set_stroke_color_pdf(blk, color_is_null(color) ? KIVO_COLOR_BLACK : color);
  kit->setlinewidth(lw);
  kit->setlinecap(kCapProjecting);
  // The pattern is set inside the saved state, so it ends with this border. Projecting caps also
  // apply to each dash, which makes the dashes a line width longer and the gaps as much shorter.
  if (type == kBorderDashed) kit->setdash(kDash, kDashGap);
  const double t = box.top - lw / 2, b = box.top - box.height + lw / 2;
  const double l = box.left + lw / 2, r = box.left + box.width - lw / 2;
  draw_horiz(blk, box, t, l, r, gap, kGapTop);
  draw_horiz(blk, box, b, l, r, gap, kGapBottom);
  draw_vert(blk, r, t, b);
  draw_vert(blk, l, t, b);
  kit->restore();
  catch_errors(blk);
  return lw;
}

double draw_etched_sunken_border(PmPdfBlk* blk, const PdfBox& box, const PdfShades& s, const PdfLabelGap& gap) {
  const Bounds3D o = compute_bounds3D(blk, box);
  // The light shade on the inner top and left and the outer right and bottom makes the groove; the
  // raised style passes the same two shades the other way round.
  etched_lines(blk, box, o, s.light, s.darkest, gap, 0);
  return end_3d(blk);
}

double draw_etched_raised_border(PmPdfBlk* blk, const PdfBox& box, const PdfShades& s, const PdfLabelGap& gap) {
  const Bounds3D o = compute_bounds3D(blk, box);
  // The last argument moves the gap of the inner top line one line width to the left.
  etched_lines(blk, box, o, s.darkest, s.light, gap, o.w);
  return end_3d(blk);
}

double draw_bevel_raised(PmPdfBlk* blk, const PdfBox& box, const PdfShades& s, const PdfLabelGap& gap) {
  const Bounds3D o = compute_bounds3D(blk, box);
  set_stroke_color_pdf(blk, s.base);
  draw_horiz(blk, box, o.t, o.l, o.r, gap, kGapTop);
  draw_vert(blk, o.l, o.t, o.b);
  set_stroke_color_pdf(blk, s.darkest);
  draw_horiz(blk, box, o.b, o.l, o.r, gap, kGapBottom);
  draw_vert(blk, o.r, o.t, o.b);
  set_stroke_color_pdf(blk, s.light);
  // The light lines run out to the outer bounds and cross lines already drawn, so they must follow
  // them. The dark lines come last and take the inner lower left and upper right corners.
  draw_horiz(blk, box, o.t2, o.l, o.r, gap, kGapTop);
  draw_vert(blk, o.l2, o.t, o.b);
  set_stroke_color_pdf(blk, s.dark);
  draw_horiz(blk, box, o.b2, o.l2, o.r2, gap, kGapBottom);
  draw_vert(blk, o.r2, o.t2, o.b2);
  return end_3d(blk);
}

double draw_bevel_sunken(PmPdfBlk* blk, const PdfBox& box, const PdfShades& s, const PdfLabelGap& gap) {
  const Bounds3D o = compute_bounds3D(blk, box);
  set_stroke_color_pdf(blk, s.light);
  draw_vert(blk, o.r, o.t, o.b);
  draw_horiz(blk, box, o.b, o.l2, o.r, gap, kGapBottom);
  // Drawn after the light lines, so the upper right corner shows the dark shade. In the same way
  // the darkest lines below cover the base ones at two inner corners.
  set_stroke_color_pdf(blk, s.dark);
  draw_vert(blk, o.l, o.t, o.b);
  draw_horiz(blk, box, o.t, o.l, o.r, gap, kGapTop);
  set_stroke_color_pdf(blk, s.base);
  draw_vert(blk, o.r2, o.t2, o.b2);
  draw_horiz(blk, box, o.b2, o.l2, o.r2, gap, kGapBottom);
  set_stroke_color_pdf(blk, s.darkest);
  draw_vert(blk, o.l2, o.t2, o.b2);
  draw_horiz(blk, box, o.t2, o.l2, o.r2, gap, kGapTop);
  return end_3d(blk);
}

double draw_soft_bevel(PmPdfBlk* blk, const PdfBox& box, uint8_t type, const PdfShades& s, const PdfLabelGap& gap) {
  // The shades are in drawing order: outer top and left, inner top and left, outer right and
  // bottom, and the short piece at the lower right. Any type but kBorderSoftRaised uses the sunken
  // row.
  const PdfColor raised[4] = {s.darkest, s.dark, s.light, s.base};
  const PdfColor sunken[4] = {s.base, s.light, s.darkest, s.dark};
  const PdfColor* shade = type == kBorderSoftRaised ? raised : sunken;
  const Bounds3D o = compute_bounds3D(blk, box);
  set_stroke_color_pdf(blk, shade[0]);
  draw_horiz(blk, box, o.t, o.l, o.r, gap, kGapTop);
  draw_vert(blk, o.l, o.t, o.b2);
  set_stroke_color_pdf(blk, shade[1]);
  draw_horiz(blk, box, o.t2, o.l2, o.r2, gap, kGapTop);
  // The last stretch of the outer left line takes the second shade, which is why the line above
  // stops at the inner bottom.
  draw_vert(blk, o.l, o.b2, o.b);
  draw_vert(blk, o.l2, o.t2, o.b2);
  set_stroke_color_pdf(blk, shade[2]);
  draw_vert(blk, o.r, o.t, o.b);
  draw_horiz(blk, box, o.b, o.l, o.r, gap, kGapBottom);
  set_stroke_color_pdf(blk, shade[3]);
  // The piece that follows is one line width long, and projecting caps would double it. It passes
  // kGapNone so that a bottom label never splits it.
  blk->document->setlinecap(kCapButt);
  draw_horiz(blk, box, o.b2, o.r2, o.r, gap, kGapNone);
  return end_3d(blk);
}

// The box is a copy because a group box title shrinks it; `inner` is derived from the shrunk box.
// draw_wdgt calls this twice, and the second call passes a null `inner` as it only repaints.
double draw_border(PmPdfBlk* blk, const uint8_t* widget, PdfBox box, uint8_t type, PdfColor color, PdfBox* inner,
                   std::string_view label) {
  const WdgtName n = wdgt_name(widget);
  alog_log(blk->log, kPdfLogWidgets, "%.30s (%04d) - draw_border   = (%f, %f) (%f, %f)\n", n.name, n.number, box.left,
           box.top, box.width, box.height);
  PdfLabelGap gap;
  const uint8_t* d = def(widget);
  if (d[RWD_WTYPE] == kWidgetGroupBox) {
    // In a byte only 255 passes this test, and a group box then gets the etched sunken style.
    if (type > 254) type = kBorderEtchedSunken;
    if (!label.empty()) {
      const PdfFontWidget fw{d[RWD_WTYPE], d + RWD_RES};
      // The font must be selected before the measuring below, as the gap is sized by the label's
      // width in that font.
      select_font(blk, d[RWD_FONT], d[RWD_FONT_SCALE], char(d[RWD_BOLD]), char(d[RWD_ITALIC]), char(widget[RWDGT_ULINE]),
                  &fw);
      const double label_w = string_width(blk, label.data(), label.size());
      const double label_h = leading_height(blk);
      const uint8_t valign = d[RWD_VALIGN];
      // The border line is moved to the middle of the title's height. For a height of 12 and a box
      // of top 100 and height 50, a bottom title raises the bottom from 50 to 56, while a top
      // title gives top 94 and leaves the bottom at 50. With 1 the line stays whole.
      if (valign == 3) {
        box.height -= label_h / 2;
        gap.side = kGapBottom;
      } else if (valign != 1) {
        box.top -= label_h / 2;
        box.height -= label_h / 2;
        gap.side = kGapTop;
      }
      if (gap.side != kGapNone) {
        // The width of a dot is the space beside the label. In a box 200 wide, with a label of 60
        // and a dot of 3, the gap runs from 70 to 133 centred, 134 to 197 at the right and 3 to 66
        // at the left.
        const double dot = string_width(blk, ".", 1);
        const uint8_t halign = d[RWD_JUSTIFY];
        if (halign == 1) {
          gap.start = (box.width - label_w) / 2;
          gap.end = gap.start + label_w + dot;
        } else if (halign == 3 || halign == 5) {
          gap.end = box.width - dot;
          gap.start = gap.end - (label_w + dot);
        } else {
          gap.start = dot;
          gap.end = dot + label_w + dot;
        }
      }
    }
  }
  double width = 0;
  // The shades of the 3D styles.
  const auto shades = [&] { return derive_border_shades(blk, color); };
  switch (type) {
    case kBorderThin:
    case kBorderWide:
    case kBorderDashed: width = draw_simple_border(blk, box, type, color, gap); break;
    case kBorderEtchedSunken: width = draw_etched_sunken_border(blk, box, shades(), gap); break;
    case kBorderEtchedRaised: width = draw_etched_raised_border(blk, box, shades(), gap); break;
    case kBorderBevelSunken: width = draw_bevel_sunken(blk, box, shades(), gap); break;
    case kBorderBevelRaised: width = draw_bevel_raised(blk, box, shades(), gap); break;
    case kBorderSoftRaised:
    case kBorderSoftSunken: width = draw_soft_bevel(blk, box, type, shades(), gap); break;
    default:
      // The outline's width is not counted: the function returns 0 and `inner` equals the box.
      if (blk->grid_style & kGridOutline) draw_simple_border(blk, box, kBorderDashed, color, gap);
      break;
  }
  if (inner != nullptr) {
    *inner = box;
    inset_box(inner, width);
  }
  return width;
}

// ----------------------------------------------------------------- separators and fills

void draw_widget_separators(PmPdfBlk* blk, const uint8_t* widget, const PdfBox& box) {
  const uint8_t left = def(widget)[RWD_SEP_LEFT], right = def(widget)[RWD_SEP_RIGHT];
  if (!flag_set(left) && !flag_set(right)) return;
  PdfKit* kit = blk->document.get();
  // The separators are strokes: black for both, so that what is drawn is
  // black whatever the stroke colour was.
  kit->setcolor("both", 0, 0, 0);
  // There is no save here, so this width and the black colour stay set after the call.
  kit->setlinewidth(blk->separator_width);
  const double bottom = box.top - box.height;
  // The line stands half a column outside the box, clear of its border.
  if (flag_set(left)) draw_vert(blk, box.left - blk->column_width / 2, box.top, bottom);
  if (flag_set(right)) draw_vert(blk, box.left + box.width + blk->column_width / 2, box.top, bottom);
  catch_errors(blk);
}

void fill_bg(PmPdfBlk* blk, const PdfColor* color, const PdfBox& box) {
  // A null pointer and a null colour differ: the pointer asks for white, the colour for no fill at
  // all.
  if (color != nullptr && color_is_null(*color)) return;
  PdfKit* kit = blk->document.get();
  kit->save();
  set_fill_color_pdf(blk, color != nullptr ? *color : KIVO_COLOR_WHITE);
  // The rectangle is given by its lower left corner, hence top less height.
  kit->rect(box.left, box.top - box.height, box.width, box.height);
  kit->fill();
  kit->restore();
  catch_errors(blk);
}

// ----------------------------------------------------------------- a widget

void draw_wdgt(PmPdfBlk* blk, const uint8_t* widget, int mode, int row, std::string_view data) {
  const uint8_t* d = def(widget);
  if (flag_set(d[RWD_HIDDEN])) return;
  // The text lives in the block's buffer, which the next widget drawn overwrites.
  std::string& text = blk->wdgt_text;
  get_wdgt_txt(blk, &text, widget, data);
  const std::string_view label = label_of(widget);
  PdfBox outer{}, inner{};
  compute_exterior(blk, &outer, row, int(get_le32(widget + RWDGT_COL)), widget);
  compute_interior(blk, &inner, widget, outer);
  const WdgtName n = wdgt_name(widget);
  alog_log(blk->log, kPdfLogWidgets, "%.30s (%04d) - draw_wdgt     = (%f, %f) (%f, %f)\n", n.name, n.number,
           outer.left, outer.top, outer.width, outer.height);
  const uint8_t type = d[RWD_BORDER];
  const PdfColor border = wdgt_color(widget, RWD_COLOUR_BORDER);
  double inset = 0;
  // draw_border replaces `inner` with the box less its border, so the box with margins from
  // compute_interior reaches the contents only for kBorderNone. `inset` is the border's width,
  // passed on to the contents.
  if (type != kBorderNone) inset = draw_border(blk, widget, outer, type, border, &inner, label);
  draw_widget_separators(blk, widget, outer);
  if (flag_set(d[RWD_BG_FLAG])) {
    const PdfColor bg = wdgt_color(widget, mode == kDrawModeRegion ? RWD_COLOUR_REGION : RWD_COLOUR2);
    fill_bg(blk, &bg, outer);
  }
  // The background fills the whole outer box and covers the border drawn above, so the border is
  // painted again. The first pass is still needed for `inner` and `inset`.
  draw_border(blk, widget, outer, type, border, nullptr, label);
  draw_widget_contents(blk, widget, inner, inset, mode, text);
  // Leaves black as the fill colour, so that what is drawn next does not inherit the widget's.
  set_fill_color_pdf(blk, KIVO_COLOR_BLACK);
}
