// The PDF print manager's slots: the lines of a report, its regions and
// the measures the report manager asks for (internal/pmpdf.h; the end is
// pmpdf_end.cpp). Every run of a line's text is drawn as a widget
// (make_fake, draw_wdgt), then the line's own widgets. A text is measured
// in its widget's font.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "filemgr/descriptors.h"
#include "formats/rptwdgt.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "report/internal/pmpdf.h"
#include "report/internal/rmwdgt.h"
#include "screen/widgets.h"

namespace {

constexpr uint32_t kLogSteps = 1;  // mask bit of the report's steps
constexpr const char* kModule = "PMPDF.C";
// Size-to-content codes of a widget.
enum : uint8_t {
  kFitWidth = 1,
  kFitHeight = 2,
  kFitBoth = 3,
  kFitNeither = 4,
  kFitHeightFraction = 5,
  kFitHeightFraction2 = 6,
};

PmPdfBlk* priv_of(pm_blk* pm) { return static_cast<PmPdfBlk*>(pm->priv); }

// The default font at scale code 10.
void select_default_font(PmPdfBlk* blk) {
  select_font(blk, blk->default_font, kScaleBase, '0', '0', '0', nullptr);
}

// The next page: the current one closed, the next opened, the default font.
void next_page(PmPdfBlk* blk, bool grid) {
  end_page(blk);
  start_page(blk);
  if (grid && (blk->grid_style & 0x80)) draw_grid(blk);
  select_default_font(blk);
}

// One line down from the text position's line start.
void line_down(PmPdfBlk* blk) {
  blk->document->continue_text("");
  catch_errors(blk);
}

void carriage_control(pm_blk* pm, PmPdfBlk* blk, const PLB* line) {
  switch (line->cr_ctl) {
    case PLB_CR_CTL_FF:
      pm->line_no = 0;
      pm->pg_no += 1;
      if (!blk->first_page_pending) next_page(blk, true);
      alog_log(blk->log, kLogSteps, "pdf_write: PLB_CR_CTL_FF - new line_no 0, new pg_no %d\n", int(pm->pg_no));
      break;
    case PLB_CR_LINE_CNT:
      for (int i = 0; i < line->cr_ctl_cnt; ++i) line_down(blk);
      pm->line_no += line->cr_ctl_cnt;
      alog_log(blk->log, kLogSteps, "pdf_write: PLB_CR_LINE_CNT - cr_ctl_cnt %d, new line_no %d\n",
               int(line->cr_ctl_cnt), int(pm->line_no));
      break;
    case PLB_CR_LINE_POS:
      alog_log(blk->log, kLogSteps, "pdf_write: PLB_CR_LINE_POS - cur line_no %d, cr_ctl_cnt %d\n", int(pm->line_no),
               int(line->cr_ctl_cnt));
      while (pm->line_no < line->cr_ctl_cnt) {
        line_down(blk);
        pm->line_no += 1;
      }
      break;
    default:
      alog_log(blk->log, kLogSteps, "pdf_write: default case\n");
      break;
  }
  blk->first_page_pending = 0;
}

// One run of a line, columns `from` to `to` (from 1), drawn as its text
// run widget at row line_no. A plain run's trailing blanks are left out:
// nothing of them would show.
void draw_run(pm_blk* pm, PmPdfBlk* blk, const PLB* line, size_t from, size_t to, const PlbSpan* span) {
  to = std::min<size_t>(to, line->len);
  if (from < 1 || from > to) return;
  size_t n = to - from + 1;
  if (span == nullptr)
    while (n > 0 && line->text[from - 1 + n - 1] == ' ') --n;
  if (n == 0) return;
  uint8_t widget[RWDGT_SIZE];
  make_fake(blk, widget, pm->line_no, int(from), uint16_t(n), span != nullptr ? span->attr : 0,
            span != nullptr ? span->colour : 0);
  draw_wdgt(blk, widget, kDrawModeLine, pm->line_no, std::string_view(line->text + from - 1, n));
}

// The text runs of a line: the characters before, inside and after its
// attribute spans, in order; a span that starts before the end of the one
// before it starts after it.
void paint_row_text(pm_blk* pm, PmPdfBlk* blk, const PLB* line) {
  alog_log(blk->log, kLogSteps, "pdf_write: text = %.*s\n", int(line->len), line->text);
  size_t col = 1;
  for (uint8_t i = 0; line->spans != nullptr && i < line->span_cnt; ++i) {
    const PlbSpan& span = line->spans[i];
    if (span.len == 0) continue;
    const size_t start = std::max<size_t>(span.start, col);
    const size_t end = size_t(span.start) + span.len - 1;
    if (end < start) continue;
    if (start > col) draw_run(pm, blk, line, col, start - 1, nullptr);
    draw_run(pm, blk, line, start, end, &span);
    col = end + 1;
  }
  if (col <= line->len) draw_run(pm, blk, line, col, line->len, nullptr);
}

// The widgets of the line: every record of the buffer's widget file,
// read from its first by the fast sequential read, whose type is not null
// and whose row is the line's row in its region; an unreadable file ends
// the loop.
void draw_line_widgets(pm_blk* pm, PmPdfBlk* blk, const PLB* line) {
  const int row = pm->line_no - int(blk->region_start_line) + 1;
  rwdgt_each_of_row(line->wdgt_arb, row, [&](uint8_t* w) {
    alog_log(blk->log, kLogSteps, "pdf_write: widget at row %d\n", row);
    draw_wdgt(blk, w, kDrawModeLine, pm->line_no, "");
  });
}

}  // namespace

int ensure_setup(pm_blk* pm, PmPdfBlk* blk) {
  if (blk->initialised) return 1;
  if (pm->status != 0) return 0;
  if (complete_initialization(pm, blk)) return 1;
  pm->status = kPmStatusWrite | EINVAL;
  return 0;
}

int pdf_write(pm_blk* pm, PLB* line) {
  PmPdfBlk* blk = priv_of(pm);
  if (blk == nullptr || !ensure_setup(pm, blk)) return 0;
  carriage_control(pm, blk, line);
  if (blk->own_paging && pm->line_no > blk->lines_per_page) {
    pm->line_no = 0;
    pm->pg_no += 1;
    next_page(blk, false);
  }
  if (line->text == nullptr || line->len == 0) return 1;
  paint_row_text(pm, blk, line);
  draw_line_widgets(pm, blk, line);
  return 1;
}

void make_fake(PmPdfBlk* blk, uint8_t* widget, int row, int col, uint16_t len, uint32_t attr, uint8_t colour) {
  std::memset(widget, 0, RWDGT_SIZE);
  uint8_t* d = widget + RWDGT_DEF;
  put_le32(d + RWD_KIND, uint32_t(kWdgtKindRun));
  d[RWD_WTYPE] = kWidgetLabel;
  d[RWD_BORDER] = kBorderNone;
  d[RWD_FONT] = blk->default_font;
  d[RWD_FONT_SCALE] = kScaleBase;
  d[RWD_ITALIC] = '0';
  d[RWD_HIDDEN] = '0';
  d[RWD_SEP_LEFT] = '0';
  d[RWD_SEP_RIGHT] = '0';
  put_le32(d + RWD_ROWS, 1);
  put_le32(d + RWD_COLS, len);
  put_le32(widget + RWDGT_SNAP_LEN, len);  // the data length; the data is the run's text
  put_le32(widget + RWDGT_ROW, uint32_t(row));
  put_le32(widget + RWDGT_COL, uint32_t(col));
  d[RWD_HTEXT_POS] = 2;
  d[RWD_VTEXT_POS] = kPdfNull;
  d[RWD_JUSTIFY] = kPdfNull;
  d[RWD_VALIGN] = 1;
  d[RWD_BOLD] = (attr & kPlbBright) ? '1' : '0';
  widget[RWDGT_ULINE] = (attr & kPlbUnderline) ? '1' : '0';
  rm_color_token_to_rgb(d + RWD_COLOUR1, colour >> 4);
  const int background = rm_color_token_to_rgb(d + RWD_COLOUR2, colour & 0x0F);
  d[RWD_BG_FLAG] = background ? '1' : '0';
}

int pdf_reg_ctl(pm_blk* pm, uint8_t advance, uint32_t lines, uint16_t width, const uint8_t* region) {
  PmPdfBlk* blk = priv_of(pm);
  if (blk == nullptr || !ensure_setup(pm, blk)) return 1;
  blk->region_start_line = uint32_t(pm->line_no) + 1;
  alog_log(blk->log, kLogSteps, "reg_ctl: reg_start_line = %d, rows = %d, cols = %d, advance = %d\n",
           int(blk->region_start_line), int(lines), int(width), int(advance));
  // The region's own widget: a copy with no item, aligned to the top, at
  // its row in the region.
  if (region != nullptr && int32_t(get_le32(region + +RWDGT_DEF + RWD_KIND)) != -1) {
    uint8_t w[RWDGT_SIZE];
    std::memcpy(w, region, RWDGT_SIZE);
    put_le32(w + RWDGT_ITEM, 0);
    w[+RWDGT_DEF + RWD_VALIGN] = 2;
    draw_wdgt(blk, w, kDrawModeRegion, int(get_le32(w + RWDGT_ROW) + blk->region_start_line), "");
  }
  return 1;
}

int pdf_wdgt_size(pm_blk* pm, int32_t* size, int32_t* fractions, const uint8_t* widget) {
  PmPdfBlk* blk = priv_of(pm);
  const uint8_t code = widget[+RWDGT_DEF + RWD_FIT_SIZE];
  if (code == kFitNeither) os_fault(kModule, __LINE__, "pdf_wdgt_size - size_to_content = FIT_NEITHER");
  if (blk == nullptr || !ensure_setup(pm, blk)) return 0;
  std::string text;
  get_wdgt_txt(blk, &text, widget, "");
  int32_t rows = 0, cols = 0;
  wdgt_size(widget, &rows, &cols);
  PdfBox outer{}, inner{};
  compute_exterior(blk, &outer, 1, 1, widget);
  compute_interior(blk, &inner, widget, outer);
  const char* name = reinterpret_cast<const char*>(widget + RWDGT_NAME);
  const int number = int(get_le32(widget + RWDGT_ID));
  alog_log(blk->log, kLogSteps, "%.30s (%04d) - pdf_wdgt_size-= (%f, %f) (%f, %f)\n", name, number, outer.left,
           outer.top, outer.width, outer.height);
  alog_log(blk->log, kLogSteps, "  size_to_content = %d\n", int(code));
  // The content: the text and the image laid out in the inner box.
  const PdfTextSize content = measure_label(blk, widget, inner, text);
  double need_w = 0, need_h = 0;
  if (content.width != 0 && content.height != 0) {
    need_w = content.width + (outer.width - inner.width);
    need_h = content.height + (outer.height - inner.height);
  }
  alog_log(blk->log, kLogSteps, "%.30s (%04d) - pdf_wdgt_size+= (%f, %f) (%f, %f)\n", name, number, outer.left,
           outer.top, need_w, need_h);
  int32_t row_frac = 0, col_frac = 0;
  auto whole_and_hundredths = [](double need, double unit, int32_t* whole, int32_t* frac) {
    const double n = std::trunc(need / unit);
    *whole = int32_t(n);
    *frac = int32_t(std::trunc((need - n * unit) / unit * 100));
  };
  auto rounded_up = [](double need, double unit) {
    const double n = std::trunc(need / unit);
    return int32_t(n * unit < need ? n + 1 : n);
  };
  switch (code) {
    case kFitWidth: whole_and_hundredths(need_w, blk->column_width, &cols, &col_frac); break;
    case kFitHeight: rows = rounded_up(need_h, blk->line_height); break;
    case kFitBoth:
      rows = rounded_up(need_h, blk->line_height);
      whole_and_hundredths(need_w, blk->column_width, &cols, &col_frac);
      break;
    case kFitHeightFraction:
    case kFitHeightFraction2: whole_and_hundredths(need_h, blk->line_height, &rows, &row_frac); break;
    default: break;
  }
  if (rows == 0 && row_frac > 0) rows = 1, row_frac -= 100;
  if (cols == 0 && col_frac > 0) cols = 1, col_frac -= 100;
  size[0] = rows;
  size[1] = cols;
  fractions[0] = row_frac;
  fractions[1] = col_frac;
  return 1;
}

// The text is measured in the widget's font: its font number, scale code,
// bold, italic and underline flags, and for a user font its resources. A
// null widget record measures in the default font.
int pdf_str_width(pm_blk* pm, int32_t* fraction, const uint8_t* widget, const uint8_t* text, uint8_t len) {
  *fraction = 0;
  PmPdfBlk* blk = priv_of(pm);
  if (blk == nullptr || !ensure_setup(pm, blk)) return 0;
  int frac = 0;
  int cols = 0;
  const char* chars = reinterpret_cast<const char*>(text);
  if (widget == nullptr) {
    cols = str_width_cols(blk, blk->default_font, kScaleBase, '0', '0', '0', nullptr, chars, len, &frac);
  } else {
    const uint8_t* def = widget + RWDGT_DEF;
    const PdfFontWidget w{def[RWD_WTYPE], def + RWD_RES};
    cols = str_width_cols(blk, def[RWD_FONT], def[RWD_FONT_SCALE], char(def[RWD_BOLD]), char(def[RWD_ITALIC]),
                          char(widget[RWDGT_ULINE]), &w, chars, len, &frac);
  }
  *fraction = frac;
  return cols;
}
