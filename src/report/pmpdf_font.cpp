// Fonts, text metrics and colours of the PDF print manager
// (internal/pmpdf.h): the font a widget's font number, scale code and
// style flags choose, the user fonts of its resources, and the measures
// the drawing code takes of the current font.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "report/internal/pmpdf.h"
#include "screen/widgets.h"

namespace {

// Factors of the scale codes 1 to 28.
constexpr double kScaleFactors[] = {0.25, 0.33, 0.5, 0.66, 0.75, 0.8, 0.85, 0.9, 0.95, 1.0,
                                    1.05, 1.1,  1.15, 1.2, 1.25, 1.3, 1.4, 1.5, 1.75, 2.0,
                                    3.0,  4.0,  5.0,  6.0, 7.0,  8.0, 9.0, 10.0};
constexpr uint8_t kScaleGroupBox = 8;   // a group box's null scale
constexpr uint8_t kFontHelvetica = 2;   // a group box's null font
constexpr uint8_t kFontUser1 = 10;
constexpr uint8_t kFontUser2 = 11;
constexpr int kResUserFont = 8;         // font 10's resource, else kResUserFontAlt
constexpr int kResUserFontAlt = 5;

// The values from kCourier to kDingbats index the rows of kCandidates, so both must keep the same
// order. kUser has no row there and must be branched off before the table is read.
enum class Family : uint8_t { kCourier, kHelvetica, kTimes, kSymbol, kDingbats, kUser };

// A number without a case of its own, such as 0 or 1, falls to Courier, so every font number
// yields a family.
Family family_of(uint8_t font_no) {
  switch (font_no) {
    case 2:
    case 8: return Family::kHelvetica;
    case 3:
    case 9: return Family::kTimes;
    case 6: return Family::kSymbol;
    case 7: return Family::kDingbats;
    case 10:
    case 11: return Family::kUser;
    default: return Family::kCourier;
  }
}

// One candidate font: its name and whether it is to be embedded.
struct Candidate {
  const char* name;
  int embed;
};
// Candidates by family and style (0 plain, 1 bold, 2 italic, 3 both), at
// most six, ending at a null name.
using Candidates = Candidate[6];
// The null name ends a list early. A list that uses all six places, such as Symbol's bold italic,
// has no end mark and stops at the array's bound instead.
constexpr Candidate kNone{nullptr, 0};
constexpr Candidates kCandidates[][4] = {
    // Courier
    {{{"Courier", 0}, kNone},
     {{"Courier-Bold", 0}, kNone},
     {{"Courier-Oblique", 0}, kNone},
     {{"Courier-BoldOblique", 0}, kNone}},
    // Helvetica
    {{{"Helvetica", 0}, kNone},
     {{"Helvetica-Bold", 0}, kNone},
     {{"Helvetica-Oblique", 0}, kNone},
     {{"Helvetica-BoldOblique", 0}, kNone}},
    // Times
    {{{"Times-Roman", 0}, kNone},
     {{"Times-Bold", 0}, kNone},
     {{"Times-Italic", 0}, kNone},
     {{"Times-BoldItalic", 0}, kNone}},
    // Symbol
    {{{"Symbol", 0}, kNone},
     {{"Symbol-Bold", 1}, {"Symbol", 0}, kNone},
     {{"Symbol-Italic", 1}, {"Symbol-Oblique", 1}, {"Symbol", 0}, kNone},
     {{"Symbol-BoldItalic", 1},
      {"Symbol-BoldOblique", 1},
      {"Symbol-Italic", 1},
      {"Symbol-Oblique", 1},
      {"Symbol-Bold", 1},
      {"Symbol", 0}}},
    // ZapfDingbats
    {{{"ZapfDingbats", 0}, kNone},
     {{"ZapfDingbats-Bold", 0}, {"ZapfDingbats", 0}, kNone},
     {{"ZapfDingbats-Italic", 1}, {"ZapfDingbats-Oblique", 1}, {"ZapfDingbats", 1}, kNone},
     {{"ZapfDingbats-BoldItalic", 1},
      {"ZapfDingbats-BoldOblique", 1},
      {"ZapfDingbats-Italic", 1},
      {"ZapfDingbats-Oblique", 1},
      {"ZapfDingbats-Bold", 1},
      {"ZapfDingbats", 0}}},
};

}  // namespace

// Codes count from 1: code 1 gives 0.25, code 10 gives 1.0 and code 28 gives 10.0. Code 0 and
// codes above 28 fall outside the table and leave the size unscaled.
double translate_font_scale(uint8_t code) {
  return code >= 1 && code <= std::size(kScaleFactors) ? kScaleFactors[code - 1] : 1.0;
}

// Gives 1 with a non-empty text in `*out`, or 0 with `*out` empty, so a caller may test either.
// The slot number `n` is not checked against the widget, so it must be one that exists.
int get_resource(std::string* out, const PdfFontWidget* widget, int n) {
  out->clear();
  if (widget == nullptr || widget->resources == nullptr) return 0;
  WmResId id = wm_res_id_at(widget->resources + n * kWdgtResSlotSize);
  const uint8_t* rec = wm_get_cres_info(&id);
  if (rec == nullptr) return 0;
  const char* loc = reinterpret_cast<const char*>(rec + RES_DATA);
  // The length comes from the record itself, so it is capped at the room a record has after its
  // header; a larger value would read past it.
  uint32_t len = get_le32(rec + RES_DLEN);
  std::string text(loc, std::min<size_t>(len, kResMaxSize - RES_DATA));
  // The text ends at its first NUL even if the stored length counts further bytes.
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  switch (rec[RES_TYPE]) {
    // These types give the text as it stands, trailing blanks included; only type 6 trims it and
    // puts a directory in front.
    case 1:
    case 2:
    case 5: *out = text; break;
    case 6: {
      // A file of the application's resource directory, named only inside it.
      while (!text.empty() && text.back() == ' ') text.pop_back();
      // An absolute name or one holding two dots in a row is refused, so the joined path cannot
      // climb out of the directory. This also refuses a harmless name like "a..b".
      if (text.empty() || text[0] == '/' || text.find("..") != std::string::npos) return 0;
      // Each array is one byte longer than what is copied into it and starts zeroed, so both codes
      // end in a NUL.
      char ap[4] = {}, ver[3] = {};
      std::memcpy(ap, rec + RES_AP, 3);
      std::memcpy(ver, IS_ZUV_AP(ap) ? "00" : reinterpret_cast<const char*>(rec + RES_VER), 2);
      std::string dir = fm_src_path(ap, ver, PATH_TYPE_RESOURCE);
      if (dir.empty()) return 0;
      *out = dir + "/" + text;
      break;
    }
    default: return 0;
  }
  return out->empty() ? 0 : 1;
}

// An empty path means no user font was found. Font 10 tries the widget's main slot and then the
// alternative one; font 11 ignores the widget and takes its path from the environment.
std::string get_user_font(PmPdfBlk* blk, const PdfFontWidget* widget, uint8_t font_no) {
  (void)blk;
  std::string path;
  if (font_no == kFontUser1) {
    if (!get_resource(&path, widget, kResUserFont)) get_resource(&path, widget, kResUserFontAlt);
  } else if (font_no == kFontUser2) {
    const char* v = os_expand_env("KIVO_USER_FONT_2");
    if (v != nullptr) path = v;
  }
  return path;
}

namespace {

// find_font's look-up; `*first` tells whether the first name tried loaded
// (no name failed, so no error was raised).
int look_up_font(PmPdfBlk* blk, uint8_t font_no, char bold, char italic, const PdfFontWidget* widget, bool* first) {
  PdfKit* kit = blk->document.get();
  const Family family = family_of(font_no);
  const char* encoding = family == Family::kUser ? "host" : blk->encoding.c_str();
  int handle = -1;
  *first = false;
  if (family == Family::kUser) {
    std::string file = get_user_font(blk, widget, font_no);
    if (!file.empty()) handle = kit->findfont(file.c_str(), encoding, 1);
  } else {
    // Bold adds 1 and italic adds 2, matching the table's style order. Font 6 in italic gives
    // style 2 and tries Symbol-Italic, Symbol-Oblique and then Symbol.
    const int style = (bold == '1' ? 1 : 0) + (italic == '1' ? 2 : 0);
    for (const Candidate& c : kCandidates[int(family)][style]) {
      if (c.name == nullptr) break;
      handle = kit->findfont(c.name, encoding, c.embed);
      // Comparing addresses tells whether the hit is the list's first entry, which is what lets
      // drawn_font keep the handle.
      if (handle != -1) {
        *first = &c == &kCandidates[int(family)][style][0];
        break;
      }
    }
  }
  // Plain Courier is the last resort for built-in and user fonts alike. `*first` stays false here,
  // so this substitute is not kept. The handle can still be -1, which callers must allow for.
  if (handle == -1) handle = kit->findfont("Courier", encoding, 0);
  return handle;
}

// The font a widget is drawn in: a built-in family's font that loaded by
// its first name is looked up once and kept; a user font, or one found
// only by a later name, is looked up each time.
int drawn_font(PmPdfBlk* blk, uint8_t font_no, char bold, char italic, const PdfFontWidget* widget) {
  bool first = false;
  // The bound is tested before drawn_fonts is indexed. User fonts bypass the store because their
  // file can depend on the widget, not on the number alone.
  if (font_no >= std::size(blk->drawn_fonts) || family_of(font_no) == Family::kUser)
    return look_up_font(blk, font_no, bold, italic, widget, &first);
  // The slot holds the handle plus one, so that 0 can mean nothing kept yet: handle 0 is stored as
  // 1 and read back as 0.
  int32_t& kept = blk->drawn_fonts[font_no][(bold == '1' ? 1 : 0) + (italic == '1' ? 2 : 0)];
  if (kept > 0) return kept - 1;
  const int handle = look_up_font(blk, font_no, bold, italic, widget, &first);
  if (first && handle >= 0) kept = handle + 1;
  return handle;
}

// Null scale and font are replaced for group boxes only, and before the look-up. With a base size
// of 10, a group box with a null scale gets 0.9 times 10, that is 9.
PdfFontChoice choose(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic,
                     const PdfFontWidget* widget, bool drawn) {
  if (widget != nullptr && widget->widget_type == kWidgetGroupBox) {
    if (scale_is_null(scale)) scale = kScaleGroupBox;
    if (font_is_null(font_no)) font_no = kFontHelvetica;
  }
  const int handle =
      drawn ? drawn_font(blk, font_no, bold, italic, widget) : find_font(blk, font_no, bold, italic, widget);
  return PdfFontChoice{handle, translate_font_scale(scale) * blk->base_size};
}

void select(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic, char underline,
            const PdfFontWidget* widget, bool drawn) {
  PdfKit* kit = blk->document.get();
  // Underline is set on every selection, on or off, so that it does not carry over from the text
  // before.
  kit->set_parameter("underline", underline == '1' ? "true" : "false");
  const PdfFontChoice c = choose(blk, font_no, scale, bold, italic, widget, drawn);
  // Without a handle the document keeps the font it had, while current_font records -1.
  if (c.handle != -1) kit->setfont(c.handle, c.size);
  blk->current_font = c.handle;
  catch_errors(blk);
}

}  // namespace

// Neither reads nor fills the kept handles, so each call searches afresh; choose_drawn_font is the
// way through the store.
int find_font(PmPdfBlk* blk, uint8_t font_no, char bold, char italic, const PdfFontWidget* widget) {
  bool first = false;
  return look_up_font(blk, font_no, bold, italic, widget, &first);
}

PdfFontChoice choose_font(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic,
                          const PdfFontWidget* widget) {
  return choose(blk, font_no, scale, bold, italic, widget, false);
}

PdfFontChoice choose_drawn_font(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic,
                                const PdfFontWidget* widget) {
  return choose(blk, font_no, scale, bold, italic, widget, true);
}

void select_font(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic, char underline,
                 const PdfFontWidget* widget) {
  select(blk, font_no, scale, bold, italic, underline, widget, false);
}

void select_drawn_font(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic, char underline,
                       const PdfFontWidget* widget) {
  select(blk, font_no, scale, bold, italic, underline, widget, true);
}

// ----------------------------------------------------------------- metrics

double string_width(PmPdfBlk* blk, const char* text, size_t len) {
  PdfKit* kit = blk->document.get();
  double font = kit->get_value("font", 0);
  // A negative handle means no font is set, and the text then measures 0.
  if (font < 0) return 0;
  double w = kit->stringwidth2(text, len, int(font), kit->get_value("leading", 0));
  catch_errors(blk);
  return w;
}

double leading_height(PmPdfBlk* blk) { return blk->document->get_value("leading", 0); }
double string_height(PmPdfBlk* blk) { return leading_height(blk); }

namespace {
// A metric of the current font ("ascender", "descender", "capheight")
// times its size; 0 without a font.
double font_metric(PmPdfBlk* blk, const char* key) {
  PdfKit* kit = blk->document.get();
  double font = kit->get_value("font", 0);
  if (font < 0) return 0;
  double v = kit->get_value(key, font) * kit->get_value("fontsize", 0);
  catch_errors(blk);
  return v;
}
}  // namespace

double ascender_height(PmPdfBlk* blk) { return font_metric(blk, "ascender"); }
double descender_height(PmPdfBlk* blk) { return -font_metric(blk, "descender"); }
double cap_height(PmPdfBlk* blk) { return font_metric(blk, "capheight"); }

// The width is given as whole columns, with the rest in hundredths of a column in `*fraction`. A
// width of 25 with columns of 10 gives 2 and 50; both parts are cut, not rounded.
int str_width_cols(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic, char underline,
                   const PdfFontWidget* widget, const char* text, size_t len, int* fraction) {
  // A length of 0 asks for the text up to its NUL; a null text keeps length 0.
  if (len == 0 && text != nullptr) len = std::strlen(text);
  PdfKit* kit = blk->document.get();
  // The save must come before select_font, so that the restore gives the document back the font it
  // was drawing with.
  kit->save();
  select_font(blk, font_no, scale, bold, italic, underline, widget);
  double width = string_width(blk, text, len);
  kit->restore();
  catch_errors(blk);
  // Written as a negation so that a NaN width is caught along with zero and negative ones before
  // the division.
  if (!(blk->column_width > 0)) {
    *fraction = 0;
    return 0;
  }
  double cols = std::trunc(width / blk->column_width);
  *fraction = int(std::trunc((width - cols * blk->column_width) / blk->column_width * 100));
  return int(cols);
}

void set_stroke_color_pdf(PmPdfBlk* blk, PdfColor c) {
  PdfRgb rgb = translate_rgb(c);
  blk->document->setcolor("stroke", rgb.r, rgb.g, rgb.b);
  catch_errors(blk);
}

// Fill and stroke colours are separate in the document: this one leaves lines as they were, and
// set_stroke_color_pdf leaves filled areas.
void set_fill_color_pdf(PmPdfBlk* blk, PdfColor c) {
  PdfRgb rgb = translate_rgb(c);
  blk->document->setcolor("fill", rgb.r, rgb.g, rgb.b);
  catch_errors(blk);
}
