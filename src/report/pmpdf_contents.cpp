// Widget contents of the PDF report (internal/pmpdf.h): a widget's text,
// and what its inner box shows by widget type: a label laid out by its
// alignments, a group box title, a line, a bar, a check mark, a toggle or
// a rich text box.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/rptwdgt.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "report/internal/pmpdf.h"
#include "report/internal/rmbuf.h"

namespace {

constexpr const char* kModule = "PMPDF.C";
constexpr uint8_t kWidgetPicture = 3;
constexpr uint8_t kWidgetFilledLabel = 1;
constexpr uint8_t kWidgetCheck = 40;
constexpr uint8_t kWidgetToggle = 43;
constexpr uint8_t kWidgetBarFirst = 30, kWidgetBarLast = 33;
constexpr double kLineWidthUnit = 0.01;

const uint8_t* def(const uint8_t* w) { return w + RWDGT_DEF; }
int32_t i32(const uint8_t* p) { return int32_t(get_le32(p)); }

std::string_view trimmed(std::string_view t) {
  const size_t nul = t.find('\0');
  if (nul != std::string_view::npos) t = t.substr(0, nul);
  const size_t end = t.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : t.substr(0, end + 1);
}

std::string_view label_text(const uint8_t* w) {
  return trimmed(std::string_view(reinterpret_cast<const char*>(def(w) + RWD_TEXT), kRwdTextLen));
}

// The widget's data text: its snapshot, data length long.
std::string_view data_text(const uint8_t* w) {
  const uint8_t* snap = rm_snap_handles().find(get_le32(w + RWDGT_SNAP));
  if (snap == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(snap), get_le32(w + RWDGT_SNAP_LEN));
}

bool has_item(const uint8_t* w) { return rm_snap_handles().find(get_le32(w + RWDGT_ITEM)) != nullptr; }

// A widget colour, `dflt` for a null one.
PdfColor or_default(PdfColor c, PdfColor dflt) { return color_is_null(c) ? dflt : c; }

void select_widget_font(PmPdfBlk* blk, const uint8_t* w) {
  const uint8_t* d = def(w);
  const PdfFontWidget fw{d[RWD_WTYPE], d + RWD_RES};
  uint8_t font = d[RWD_FONT];
  if (font_is_null(font) && d[RWD_WTYPE] != kWidgetGroupBox) font = blk->default_font;
  select_font(blk, font, d[RWD_FONT_SCALE], char(d[RWD_BOLD]), char(d[RWD_ITALIC]), char(w[RWDGT_ULINE]), &fw);
}

// ----------------------------------------------------------------- label layout

// The text placed in the inner box by the widget's alignments: the package
// is the text's measured box (no image is drawn yet); vertical alignment
// null is centred for type 2, top for the others.
void draw_label(PmPdfBlk* blk, const uint8_t* w, const PdfBox& inner, std::string_view text) {
  if (text.empty()) return;
  const uint8_t* d = def(w);
  const int mode = get_justify(blk, w);
  const PdfTextSize size = computeShortestBox(blk, inner, w, text, mode, false);
  const double th = std::min(size.height, inner.height), tw = std::min(size.width, inner.width);
  uint8_t valign = d[RWD_VALIGN];
  if (loc_type_is_null(valign)) valign = d[RWD_WTYPE] == kWidgetText ? 1 : 2;
  const uint8_t halign = d[RWD_JUSTIFY];
  PdfBox place = inner;
  if (valign == 3) place.top -= inner.height - th;
  else if (valign == 1) place.top -= (inner.height - th) / 2;
  if (halign == 3) place.left += inner.width - tw;
  else if (halign == 1) place.left += (inner.width - tw) / 2;
  place.width = tw;
  place.height = th;
  PdfKit* kit = blk->document.get();
  kit->save();
  kit->rect(inner.left, inner.top - inner.height, inner.width, inner.height);
  kit->clip();
  draw_text_box(blk, w, place, text, mode);
  kit->restore();
  catch_errors(blk);
}

// ----------------------------------------------------------------- types

void draw_line(PmPdfBlk* blk, const uint8_t* w, const PdfBox& box) {
  const uint8_t* d = def(w);
  PdfKit* kit = blk->document.get();
  const double width =
      d[RWD_LINE_WIDTH] != 0 ? d[RWD_LINE_WIDTH] * kLineWidthUnit * blk->line_height : kLineWidthUnit;
  kit->save();
  kit->setlinewidth(width);
  std::string dashes = parse_macro_tag(w, "@SSP=");
  if (!dashes.empty()) {
    std::vector<double> lengths;
    size_t at = 0;
    while (at <= dashes.size()) {
      size_t comma = dashes.find(',', at);
      if (comma == std::string::npos) comma = dashes.size();
      const double v = std::atof(dashes.substr(at, comma - at).c_str());
      lengths.push_back(v == 0 ? kLineWidthUnit : v * width);
      at = comma + 1;
    }
    double phase = 0;
    const std::string ph = parse_macro_tag(w, "@SSPO=");
    if (!ph.empty()) phase = std::trunc(std::atof(ph.c_str()) * width);
    kit->setdashpattern(lengths.data(), lengths.size(), phase);
    if (const size_t dropped = kit->dash_values_dropped())
      alog_log(blk->log, 2, "line widget: %zu dash lengths beyond 8 left out\n", dropped);
  }
  const auto cap = int8_t(d[RWD_LINE_CAP]);
  kit->setlinecap(cap < 0 ? 1 : cap);
  set_stroke_color_pdf(blk, wdgt_color(w, RWD_COLOUR_BORDER));
  kit->moveto(box.left, box.top);
  kit->lineto(box.left + box.width, box.top - box.height);
  kit->stroke();
  kit->restore();
  catch_errors(blk);
}

// A bar: the value's share of the range from the minimum, at most the
// inner width less the inset, never below 0.
void draw_bar(PmPdfBlk* blk, const uint8_t* w, const PdfBox& box, double inset, std::string_view text) {
  const double value = std::atof(std::string(text).c_str());
  const double min = i32(def(w) + RWD_MIN), max = i32(def(w) + RWD_MAX);
  double fill = max == min ? 0 : (value - min) / (max - min) * box.width;
  fill = std::clamp(fill, 0.0, std::max(0.0, box.width - inset));
  PdfKit* kit = blk->document.get();
  kit->save();
  set_fill_color_pdf(blk, wdgt_color(w, RWD_COLOUR1));
  kit->rect(box.left + inset, box.top - box.height + inset, fill, box.height - 2 * inset);
  kit->fill();
  kit->restore();
  catch_errors(blk);
}

void draw_toggle(PmPdfBlk* blk, const uint8_t* w, const PdfBox& box, std::string_view text) {
  const PdfLabelGap none;
  PdfBox inner = box;
  const PdfShades shades = derive_border_shades(blk, wdgt_color(w, RWD_COLOUR_BORDER));
  if (text.substr(0, 1) == "1") {
    const double width = draw_bevel_sunken(blk, box, shades, none);
    inner = PdfBox{box.top - width, box.left + width, box.height - 2 * width, box.width - 2 * width};
    const PdfColor bg = or_default(wdgt_color(w, RWD_COLOUR2), KIVO_COLOR_WHITE);
    fill_bg(blk, &bg, inner);
  } else if (text.substr(0, 1) == "0") {
    const double width = draw_bevel_raised(blk, box, shades, none);
    inner = PdfBox{box.top - width, box.left + width, box.height - 2 * width, box.width - 2 * width};
    const PdfColor alt = wdgt_color(w, RWD_COLOUR_ALT);
    if (color_not_null(alt)) {
      fill_bg(blk, &alt, inner);
    } else {
      PdfKit* kit = blk->document.get();
      kit->save();
      kit->setcolor("fill", PDF_COLOR_GRAY.r, PDF_COLOR_GRAY.g, PDF_COLOR_GRAY.b);
      kit->rect(inner.left, inner.top - inner.height, inner.width, inner.height);
      kit->fill();
      kit->restore();
      catch_errors(blk);
    }
  } else {
    const PdfColor black = KIVO_COLOR_BLACK;
    fill_bg(blk, &black, box);
  }
}

// The copy a region control draws as a picture: alignments from its fit
// byte, horizontal first.
void region_alignment(uint8_t fit, uint8_t* halign, uint8_t* valign) {
  // centre 1, right 3, left 2; centre 1, top 2, bottom 3
  static constexpr uint8_t kAlign[12][2] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 2}, {3, 1},
                                            {1, 3}, {2, 1}, {3, 2}, {2, 2}, {3, 3}, {2, 3}};
  if (fit < 2 || fit > 11) return;
  *halign = kAlign[fit][0];
  *valign = kAlign[fit][1];
}

}  // namespace

// ----------------------------------------------------------------- text

void translate_txt(std::string* out, const char* in, size_t len, bool paragraph) {
  out->clear();
  for (size_t i = 0; i < len; ++i) {
    char c = in[i];
    if (c == '\0' || c == '\1') c = ' ';
    if (paragraph) {
      if (c == char(com->com_end_parag)) c = '\n';
      else if (c == char(com->com_hard_blank)) c = ' ';
      else if (c == ' ' && i > 0 && in[i - 1] == ' ') continue;
    }
    out->push_back(c);
  }
}

int get_justify(PmPdfBlk* blk, const uint8_t* widget) {
  (void)blk;
  (void)widget;
  return kTextLeft;
}

size_t get_wdgt_txt(PmPdfBlk* blk, std::string* out, const uint8_t* w, std::string_view data) {
  out->clear();
  std::string_view text;
  if (!has_item(w)) {
    text = !data.empty() ? data : data_text(w);
    if (text.empty()) text = label_text(w);
  } else if (get_le32(w + RWDGT_SNAP_LEN) == 0) {
    os_fault(kModule, __LINE__, "Found an item-widget without external form");
    text = label_text(w);
  } else if (def(w)[RWD_WTYPE] == kWidgetPicture) {
    return 0;
  } else {
    text = trimmed(data_text(w));
  }
  translate_txt(out, text.data(), text.size(), (get_justify(blk, w) & kTextParagraph) != 0);
  return out->size();
}

std::string parse_macro_tag(const uint8_t* w, const char* macro) {
  const std::string_view label = label_text(w);
  const std::string_view tag =
      trimmed(std::string_view(reinterpret_cast<const char*>(def(w) + RWD_TAG), kRwdTagLen));
  for (std::string_view from : {label, tag}) {
    const size_t at = from.find(macro);
    if (at == std::string_view::npos) continue;
    const size_t start = at + std::strlen(macro);
    const size_t end = from.find('@', start);
    return std::string(from.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  }
  return "";
}

// ----------------------------------------------------------------- contents

void draw_checkbox(PmPdfBlk* blk, const PdfBox& box) {
  PdfKit* kit = blk->document.get();
  const double font = kit->get_value("font", 0);
  const double cap = font >= 0 ? kit->get_value("capheight", font) : 0;
  kit->moveto(box.left + box.width / 5, box.top - 0.75 * box.height);
  kit->lineto(box.left + box.width / 2, box.top - box.height);
  kit->lineto(box.left + box.width - box.width / 5, box.top - box.height + cap * box.height);
  kit->stroke();
  catch_errors(blk);
}

void draw_box_label(PmPdfBlk* blk, const uint8_t* w, const PdfBox& box, double inset, std::string_view title) {
  if (trimmed(title).empty()) return;
  const uint8_t* d = def(w);
  PdfKit* kit = blk->document.get();
  const double tx = kit->get_value("textx", 0), ty = kit->get_value("texty", 0);
  set_fill_color_pdf(blk, wdgt_color(w, RWD_COLOUR1));
  select_widget_font(blk, w);
  const double title_w = string_width(blk, title.data(), title.size());
  const double dot = string_width(blk, ".", 1);
  const double asc = ascender_height(blk);
  const uint8_t halign = d[RWD_JUSTIFY], valign = d[RWD_VALIGN];
  double x = box.left + dot;
  if (halign == 1) x = (box.width - title_w) / 2 + box.left + inset;
  else if (halign == 3 || halign == 5) x = box.left + box.width - title_w + inset - dot;
  double y = box.top - asc;
  if (valign == 1) y = box.top - (box.height - asc) / 2 - asc + inset;
  else if (valign == 3) y = box.top - box.height;
  kit->set_text_pos(x, y);
  kit->show2(title.data(), title.size());
  kit->set_text_pos(tx, ty);
  select_font(blk, blk->default_font, kScaleBase, '0', '0', '0', nullptr);
  catch_errors(blk);
}

void draw_widget_contents(PmPdfBlk* blk, const uint8_t* widget, const PdfBox& inner, double inset, int mode,
                          std::string_view text) {
  const uint8_t* w = widget;
  uint8_t copy[RWDGT_SIZE];
  if (mode == kDrawModeRegion && widget_type_is_null(def(widget)[RWD_WTYPE])) {
    std::memcpy(copy, widget, RWDGT_SIZE);
    uint8_t* d = copy + RWDGT_DEF;
    d[RWD_WTYPE] = kWidgetPicture;
    region_alignment(d[RWD_IMG_FIT], &d[RWD_JUSTIFY], &d[RWD_VALIGN]);
    w = copy;
  }
  const uint8_t type = def(w)[RWD_WTYPE];
  switch (type) {
    case kWidgetFilledLabel: {
      const PdfColor bg = wdgt_color(w, RWD_COLOUR2);
      fill_bg(blk, &bg, inner);
      draw_label(blk, w, inner, text);
      break;
    }
    case kWidgetText:
    case kWidgetPicture:
    case kWidgetLabel: draw_label(blk, w, inner, text); break;
    case kWidgetGroupBox: draw_box_label(blk, w, inner, inset, label_text(w)); break;
    case kWidgetLine: draw_line(blk, w, inner); break;
    case kWidgetCheck:
      if (has_item(w) && text.substr(0, 1) == "1") {
        set_stroke_color_pdf(blk, wdgt_color(w, RWD_COLOUR1));
        draw_checkbox(blk, inner);
      }
      break;
    case kWidgetToggle:
      if (has_item(w)) draw_toggle(blk, w, inner, text);
      break;
    case kWidgetRichText: {
      PdfKit* kit = blk->document.get();
      kit->save();
      kit->rect(inner.left, inner.top - inner.height, inner.width, inner.height);
      kit->clip();
      draw_text_box(blk, w, inner, text, get_justify(blk, w));
      kit->restore();
      catch_errors(blk);
      break;
    }
    default:
      if (type >= kWidgetBarFirst && type <= kWidgetBarLast && has_item(w)) draw_bar(blk, w, inner, inset, text);
      break;
  }
}
