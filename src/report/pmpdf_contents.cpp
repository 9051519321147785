// Widget contents of the PDF report (internal/pmpdf.h): a widget's text
// and image, and what its inner box shows by widget type: a label and its
// image laid out side by side or one above the other and placed by the
// alignments, a group box title, a line, a bar, a check mark, a toggle or
// a rich text box. A picture item's image is named by its data: only a
// file inside the application's resource directory is opened.
#include <limits.h>
#include <stdlib.h>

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
#include "report/internal/pmpdf.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmwdgt.h"

namespace {

constexpr const char* kModule = "PMPDF.C";
constexpr uint8_t kWidgetFilledLabel = 1;
constexpr uint8_t kWidgetCheck = 40;
constexpr uint8_t kWidgetToggle = 43;
constexpr uint8_t kWidgetBarFirst = 30, kWidgetBarLast = 33;
constexpr double kLineWidthUnit = 0.01;
constexpr uint32_t kLogImages = 1;  // mask bit of the images a widget loads

const uint8_t* def(const uint8_t* w) { return w + RWDGT_DEF; }
int32_t i32(const uint8_t* p) { return int32_t(get_le32(p)); }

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

constexpr double kTextImageGap = 1;  // points between a label's text and its image

// The layout of a label with its image inside the inner box: sizes, the
// package's place and the offsets of text and image from its upper left.
struct LabelLayout {
  int image = -1;
  PdfBox inner{};
  double img_w = 0, img_h = 0;
  PdfFit fit = PdfFit::kClip;
  PdfBox text_area{};
  double text_w = 0, text_h = 0;
  double gap_h = kTextImageGap, gap_v = kTextImageGap;
  double pkg_w = 0, pkg_h = 0, pkg_x = 0, pkg_y = 0;  // x, y: from the inner box's upper left
  double text_x = 0, text_y = 0, img_x = 0, img_y = 0;
};

// The arrangements of text and image (derive_icon_position).
enum class IconPos : uint8_t {
  kCentred,        // on each other
  kTextAbove,      // text above the image, centred horizontally
  kImageAbove,     // image above the text
  kTextLeftTop,    // text left of the image, aligned to the top
  kTextLeftBottom,
  kTextLeftCentre,
  kImageLeftCentre,  // image left of the text
  kImageLeftTop,
  kImageLeftBottom,
};

IconPos derive_icon_position(uint8_t fit, uint8_t h, uint8_t v) {
  if (fit == 1 || fit == 2) return IconPos::kCentred;
  if (h == 1 && v == 1) return IconPos::kCentred;
  if ((h == 1 || h == 3) && (v < 1 || v > 3)) return IconPos::kCentred;
  if (h == 1) return v == 2 ? IconPos::kTextAbove : IconPos::kImageAbove;
  if (h == 3) return v == 1 ? IconPos::kImageLeftCentre : v == 2 ? IconPos::kImageLeftTop : IconPos::kImageLeftBottom;
  if (v == 2) return IconPos::kTextLeftTop;
  if (v == 3) return IconPos::kTextLeftBottom;
  return IconPos::kTextLeftCentre;
}

// The package of text and image, and their offsets in it.
void arrange(LabelLayout* l, IconPos pos) {
  const double tw = l->text_w, th = l->text_h, iw = l->img_w, ih = l->img_h;
  switch (pos) {
    case IconPos::kCentred:
      l->pkg_w = std::max(tw, iw);
      l->pkg_h = std::max(th, ih);
      l->text_x = (l->pkg_w - tw) / 2, l->text_y = (l->pkg_h - th) / 2;
      l->img_x = (l->pkg_w - iw) / 2, l->img_y = (l->pkg_h - ih) / 2;
      break;
    case IconPos::kTextAbove:
    case IconPos::kImageAbove: {
      l->pkg_w = std::max(tw, iw);
      l->pkg_h = th + l->gap_v + ih;
      l->text_x = (l->pkg_w - tw) / 2, l->img_x = (l->pkg_w - iw) / 2;
      const bool text_first = pos == IconPos::kTextAbove;
      l->text_y = text_first ? 0 : ih + l->gap_v;
      l->img_y = text_first ? th + l->gap_v : 0;
      break;
    }
    default: {
      l->pkg_w = tw + l->gap_h + iw;
      l->pkg_h = std::max(th, ih);
      const bool text_first =
          pos == IconPos::kTextLeftTop || pos == IconPos::kTextLeftBottom || pos == IconPos::kTextLeftCentre;
      l->text_x = text_first ? 0 : iw + l->gap_h;
      l->img_x = text_first ? tw + l->gap_h : 0;
      const bool top = pos == IconPos::kTextLeftTop || pos == IconPos::kImageLeftTop;
      const bool bottom = pos == IconPos::kTextLeftBottom || pos == IconPos::kImageLeftBottom;
      l->text_y = top ? 0 : bottom ? l->pkg_h - th : (l->pkg_h - th) / 2;
      l->img_y = top ? 0 : bottom ? l->pkg_h - ih : (l->pkg_h - ih) / 2;
      break;
    }
  }
}

// The package placed by the alignments; vertical null is centred for a
// text widget, top for the others.
void layout_package(LabelLayout* l, const uint8_t* w) {
  const uint8_t* d = def(w);
  uint8_t valign = d[RWD_VALIGN];
  if (loc_type_is_null(valign)) valign = d[RWD_WTYPE] == kWidgetText ? 1 : 2;
  const uint8_t halign = d[RWD_JUSTIFY];
  l->pkg_y = valign == 3 ? l->inner.height - l->pkg_h : valign == 1 ? (l->inner.height - l->pkg_h) / 2 : 0;
  l->pkg_x = halign == 3 ? l->inner.width - l->pkg_w : halign == 1 ? (l->inner.width - l->pkg_w) / 2 : 0;
}

// The image's room in the text area taken away.
void subtractImage(LabelLayout* l, const uint8_t* w) {
  if (!(l->img_w > 0 && l->img_h > 0)) return;
  const uint8_t h = def(w)[RWD_HTEXT_POS], v = def(w)[RWD_VTEXT_POS];
  if (h != 1) l->text_area.width = std::max(0.0, l->text_area.width - (l->img_w + l->gap_h));
  if (v == 2 || v == 3) l->text_area.height = std::max(0.0, l->text_area.height - (l->img_h + l->gap_v));
}

// Drawn, text and image are clipped to the inner box; measured for sizing
// they are not, so that a widget can grow to its content.
void layout_widget(PmPdfBlk* blk, LabelLayout* l, const uint8_t* w, std::string_view text, bool clip) {
  const uint8_t* d = def(w);
  get_scaled_img_size(blk, w, l->image, l->inner, &l->img_w, &l->img_h, &l->fit);
  l->text_area = l->inner;
  subtractImage(l, w);
  if (!text.empty()) {
    // Drawn, the text's width places it only beside an image, by a centred
    // or right alignment or by its justification; measured, it sizes.
    const int just = get_justify(blk, w);
    const uint8_t halign = d[RWD_JUSTIFY];
    const bool width = !clip || l->image >= 0 || halign == 1 || halign == 3 || just != kTextLeft;
    const PdfTextSize size = computeShortestBox(blk, l->text_area, w, text, just, false, width);
    l->text_h = size.height;
    l->text_w = size.width;
  }
  // No text, or no image: nothing to keep apart.
  if (l->text_h == 0 || l->text_w == 0 || l->image < 0 || l->img_w == 0 || l->img_h == 0) l->gap_h = l->gap_v = 0;
  if (clip) {
    l->text_w = std::min(l->text_w, l->inner.width);
    l->text_h = std::min(l->text_h, l->inner.height);
    l->img_w = std::min(l->img_w, l->inner.width);
    l->img_h = std::min(l->img_h, l->inner.height);
  }
  if (l->image < 0) l->img_w = l->img_h = 0;
  arrange(l, derive_icon_position(d[RWD_IMG_FIT], d[RWD_HTEXT_POS], d[RWD_VTEXT_POS]));
  layout_package(l, w);
}

}  // namespace

PdfTextSize measure_label(PmPdfBlk* blk, const uint8_t* w, const PdfBox& inner, std::string_view text) {
  LabelLayout l;
  l.inner = inner;
  l.image = get_resource_img(blk, w, kResWidgetImage);
  layout_widget(blk, &l, w, text, false);
  PdfTextSize size;
  size.width = l.pkg_w;
  size.height = l.pkg_h;
  return size;
}

namespace {

// The label's text and its image laid out and drawn inside the inner box.
void draw_label_and_resource(PmPdfBlk* blk, const uint8_t* w, const PdfBox& inner, std::string_view text, int res) {
  LabelLayout l;
  l.inner = inner;
  l.image = get_resource_img(blk, w, res);
  if (text.empty() && l.image < 0) return;
  layout_widget(blk, &l, w, text, true);
  PdfKit* kit = blk->document.get();
  kit->save();
  kit->rect(inner.left, inner.top - inner.height, inner.width, inner.height);
  kit->clip();
  if (l.image >= 0 && l.img_w > 0 && l.img_h > 0) {
    const double x = inner.left + l.pkg_x + l.img_x;
    const double y = inner.top - (l.pkg_y + l.img_y + l.img_h);
    kit->fit_image(l.image, x, y, PdfFitBox{l.img_w, l.img_h, l.fit});
  }
  if (!text.empty()) {
    const PdfBox place{inner.top - (l.pkg_y + l.text_y), inner.left + l.pkg_x + l.text_x, l.text_h, l.text_w};
    draw_text_box(blk, w, place, text, get_justify(blk, w));
  }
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
  // A cap byte that names no cap (255 or the blank of a widget nobody
  // set) is the round cap.
  const auto cap = int8_t(d[RWD_LINE_CAP]);
  kit->setlinecap(cap < 0 || cap > 2 ? 1 : cap);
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

// ----------------------------------------------------------------- images

namespace {

// A picture item's image named by its data: a relative name under the
// application's resource directory, resolving inside it; empty otherwise
// (logged).
std::string picture_item_path(PmPdfBlk* blk, std::string_view name) {
  std::string rel(rwdgt_trimmed(name));
  std::replace(rel.begin(), rel.end(), '\\', '/');
  auto refuse = [&](const char* why) {
    alog_log(blk->log, kLogImages, "picture item image %s refused: %s\n", rel.c_str(), why);
    return std::string();
  };
  if (rel.empty()) return "";
  if (rel[0] == '/') return refuse("an absolute path");
  for (size_t at = 0; at <= rel.size();) {
    size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    if (rel.compare(at, end - at, "..") == 0) return refuse("a \"..\" in the path");
    at = end + 1;
  }
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, com->com_ap, 3);
  std::memcpy(ver, com->com_ver, 2);
  const std::string dir = fm_src_path(ap, ver, PATH_TYPE_RESOURCE);
  if (dir.empty()) return refuse("no resource directory");
  char real_dir[PATH_MAX], real_file[PATH_MAX];
  const std::string full = dir + "/" + rel;
  if (::realpath(dir.c_str(), real_dir) == nullptr || ::realpath(full.c_str(), real_file) == nullptr)
    return refuse("not found");
  const size_t n = std::strlen(real_dir);
  if (std::strncmp(real_file, real_dir, n) != 0 || real_file[n] != '/') return refuse("outside the resource directory");
  return real_file;
}

}  // namespace

int get_resource_img(PmPdfBlk* blk, const uint8_t* w, int n) {
  const uint8_t* d = def(w);
  std::string path;
  // A region's copy drawn as a picture has no item: its image is its
  // resource's.
  if (i32(d + RWD_KIND) == kWdgtKindItem && d[RWD_WTYPE] == kRwdPicture && rwdgt_has_item(w)) {
    alog_log(blk->log, kLogImages, "alpha item/picture widget\n");
    path = picture_item_path(blk, rwdgt_data_text(w));
  } else {
    const PdfFontWidget fw{d[RWD_WTYPE], d + RWD_RES};
    if (!get_resource(&path, &fw, n)) return -1;
    std::replace(path.begin(), path.end(), '\\', '/');
  }
  if (path.empty()) return -1;
  alog_log(blk->log, kLogImages, "res_loc = %*.*s\n", int(path.size()), int(path.size()), path.c_str());
  const int image = blk->document->open_image_file("auto", path.c_str());
  alog_log(blk->log, kLogImages, "image load of %s returned %d\n", path.c_str(), image);
  return image;
}

void get_img_size(PmPdfBlk* blk, int image, double* width, double* height) {
  *width = *height = 0;
  if (image < 0) return;
  *width = blk->document->get_value("imagewidth", image);
  *height = blk->document->get_value("imageheight", image);
  catch_errors(blk);
}

void get_scaled_img_size(PmPdfBlk* blk, const uint8_t* w, int image, const PdfBox& inner, double* width,
                         double* height, PdfFit* fit) {
  const uint8_t* d = def(w);
  double nw = 0, nh = 0;
  get_img_size(blk, image, &nw, &nh);
  const uint8_t scale = d[RWD_IMG_SCALE];
  *fit = PdfFit::kEntire;
  if (d[RWD_IMG_FIT] == 2) {
    *width = inner.width;
    *height = inner.height;
  } else if (d[RWD_IMG_FIT] == 1 && nw > 0 && nh > 0) {
    const double factor = scale_not_null(scale) ? translate_font_scale(scale) : 1.0;
    const double s = nh / nw > inner.height / inner.width ? inner.height / nh : inner.width / nw;
    *width = nw * s * factor;
    *height = nh * s * factor;
  } else if (scale_not_null(scale) && nh > 0) {
    const double text_h = d[RWD_WTYPE] == kRwdPicture ? inner.height : leading_height(blk);
    *height = translate_font_scale(scale) * text_h;
    *width = nw * *height / nh;
  } else {
    *fit = PdfFit::kClip;
    *width = nw;
    *height = nh;
  }
}

// ----------------------------------------------------------------- text

void translate_txt(std::string* out, const char* in, size_t len, bool paragraph) {
  if (!paragraph) {
    out->resize(len);
    char* o = out->data();
    for (size_t i = 0; i < len; ++i) {
      const char c = in[i];
      o[i] = static_cast<unsigned char>(c) <= 1 ? ' ' : c;  // codes 0 and 1
    }
    return;
  }
  out->clear();
  out->reserve(len);
  for (size_t i = 0; i < len; ++i) {
    char c = in[i];
    if (c == '\0' || c == '\1') c = ' ';
    if (c == char(com->com_end_parag)) c = '\n';
    else if (c == char(com->com_hard_blank)) c = ' ';
    else if (c == ' ' && i > 0 && in[i - 1] == ' ') continue;
    out->push_back(c);
  }
}

int get_justify(PmPdfBlk* blk, const uint8_t* widget) {
  (void)blk;
  const uint8_t* cnv = rwdgt_item_cnv(widget);
  if (cnv == nullptr || !is_elem_alp(cnv[cnv_off::type])) return kTextLeft;
  const uint8_t align = cnv[cnv_off::alp_align];
  if (!(align & kAlignJustify)) return kTextLeft;
  return kTextFull | ((align & kAlignWrap) ? kTextParagraph : 0);
}

size_t get_wdgt_txt(PmPdfBlk* blk, std::string* out, const uint8_t* w, std::string_view data) {
  out->clear();
  // The raw text's buffer is kept from call to call: a report asks for a
  // widget's text at every text run.
  thread_local std::string text;
  if (!rwdgt_raw_text(w, data, kModule, &text)) return 0;
  translate_txt(out, text.data(), text.size(), (get_justify(blk, w) & kTextParagraph) != 0);
  return out->size();
}

std::string parse_macro_tag(const uint8_t* w, const char* macro) {
  const std::string_view label = rwdgt_label_text(w);
  const std::string_view tag =
      rwdgt_trimmed(std::string_view(reinterpret_cast<const char*>(def(w) + RWD_TAG), kRwdTagLen));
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
  if (rwdgt_trimmed(title).empty()) return;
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
    d[RWD_WTYPE] = kRwdPicture;
    region_alignment(d[RWD_IMG_FIT], &d[RWD_JUSTIFY], &d[RWD_VALIGN]);
    w = copy;
  }
  const uint8_t type = def(w)[RWD_WTYPE];
  const int res = mode == kDrawModeRegion ? kResRegionImage : kResWidgetImage;
  switch (type) {
    case kWidgetFilledLabel: {
      const PdfColor bg = wdgt_color(w, RWD_COLOUR2);
      fill_bg(blk, &bg, inner);
      draw_label_and_resource(blk, w, inner, text, res);
      break;
    }
    case kWidgetText:
    case kRwdPicture:
    case kWidgetLabel: draw_label_and_resource(blk, w, inner, text, res); break;
    case kWidgetGroupBox: draw_box_label(blk, w, inner, inset, rwdgt_label_text(w)); break;
    case kWidgetLine: draw_line(blk, w, inner); break;
    case kWidgetCheck:
      if (rwdgt_has_item(w) && text.substr(0, 1) == "1") {
        set_stroke_color_pdf(blk, wdgt_color(w, RWD_COLOUR1));
        draw_checkbox(blk, inner);
      }
      break;
    case kWidgetToggle:
      if (rwdgt_has_item(w)) draw_toggle(blk, w, inner, text);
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
      if (type >= kWidgetBarFirst && type <= kWidgetBarLast && rwdgt_has_item(w)) draw_bar(blk, w, inner, inset, text);
      break;
  }
}
