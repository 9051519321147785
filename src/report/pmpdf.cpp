// The PDF print manager: its private block, the set-up from the form and
// printer controls, and the page geometry (internal/pmpdf.h).
#include "report/internal/pmpdf.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dictionary/transfer.h"
#include "foundation/services.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/system.h"

namespace {

constexpr const char* kModule = "PMPDF.C";
constexpr uint32_t kLogSteps = 1;    // mask bit of the report's steps
constexpr uint32_t kLogErrors = 2;   // mask bit of the kit's errors

// A decimal number of an environment variable, else the default.
double env_number(const char* name, double dflt) {
  // Parsing starts at the first character, so leading blanks give the default, while text after
  // the number is ignored: "0.65pt" reads as 0.65. from_chars does not depend on the locale, so
  // the decimal sign is a point.
  const char* v = std::getenv(name);
  if (v == nullptr) return dflt;
  double out = 0;
  const char* end = v + std::strlen(v);
  auto [p, ec] = std::from_chars(v, end, out);
  return ec == std::errc() && p != v ? out : dflt;
}

// "#rrggbb": the colour; anything else leaves it as it is.
void env_color(const char* name, PdfColor* c) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '#' || std::strlen(v) != 7) return;
  uint8_t rgb[3];
  // Each pair of hex digits must be consumed in full, and *c is assigned after the third pair has
  // parsed, so a bad digit cannot leave a half-changed colour. "#ff8000" gives 255, 128, 0.
  for (int i = 0; i < 3; ++i) {
    auto [p, ec] = std::from_chars(v + 1 + 2 * i, v + 3 + 2 * i, rgb[i], 16);
    if (ec != std::errc() || p != v + 3 + 2 * i) return;
  }
  *c = PdfColor{rgb[0], rgb[1], rgb[2], 1};
}

// KIVO_GRID_STYLE read with base prefixes ("0x8f" is hexadecimal), else 143.
uint16_t env_grid_style() {
  const char* v = std::getenv("KIVO_GRID_STYLE");
  if (v == nullptr || *v == '\0') return kGridStyleDefault;
  char* end = nullptr;
  // Base 0 also makes a leading zero octal: "010" is 8. A value of 0 is accepted and means no
  // grid, as end_page tests for a style other than 0.
  long n = std::strtol(v, &end, 0);
  return *end == '\0' && n >= 0 && n <= 0xFFFF ? uint16_t(n) : kGridStyleDefault;
}

// The control-string keywords, in the order that decides: an item matches
// the first row one of whose keywords it begins with.
enum class CtlKey : uint8_t { kHeight, kWidth, kTop, kBottom, kLeft, kRight, kPitch, kPoint, kGrid };
struct CtlRow {
  const char* names[2];
  CtlKey key;
};
constexpr CtlRow kCtlRows[] = {
    {{"page_height", "height"}, CtlKey::kHeight}, {{"page_width", "width"}, CtlKey::kWidth},
    {{"top_margin", "tm"}, CtlKey::kTop},         {{"bottom_margin", "bm"}, CtlKey::kBottom},
    {{"left_margin", "lm"}, CtlKey::kLeft},       {{"right_margin", "rm"}, CtlKey::kRight},
    {{"pitch", "cpi"}, CtlKey::kPitch},           {{"point", "basesize"}, CtlKey::kPoint},
    {{"draw_grid", "dg"}, CtlKey::kGrid},
};

// The comparison covers just the keyword's own length and is case-sensitive, so "height=11" and
// "height = 11" both match the first row by its second name. Null means an unknown item, which
// apply_item ignores.
const CtlRow* ctl_row(const std::string& item) {
  for (const CtlRow& row : kCtlRows)
    for (const char* name : row.names)
      if (item.compare(0, std::strlen(name), name) == 0) return &row;
  return nullptr;
}

// One item of a control string.
void apply_item(PmPdfBlk* blk, const std::string& item) {
  const CtlRow* row = ctl_row(item);
  if (row == nullptr) return;
  // The grid keyword needs no '=': its presence sets the default style, and a value after it is
  // not read.
  if (row->key == CtlKey::kGrid) {
    blk->grid_style = kGridStyleDefault;
    return;
  }
  size_t eq = item.find('=');
  if (eq == std::string::npos) return;
  // The value as a decimal number; what is no number reads as 0.
  const char* v = item.c_str() + eq + 1;
  while (*v == ' ') ++v;
  // from_chars leaves value untouched when it finds no number, so "tm=abc" sets the top margin to
  // 0 instead of keeping the 36 points set before parsing. It also takes no leading blanks, which
  // is why they are skipped above.
  double value = 0;
  std::from_chars(v, item.c_str() + item.size(), value);
  switch (row->key) {
    case CtlKey::kHeight: blk->page_height = value * kPointsPerInch; break;
    case CtlKey::kWidth: blk->page_width = value * kPointsPerInch; break;
    case CtlKey::kTop: blk->top_margin = value * kPointsPerInch; break;
    case CtlKey::kBottom: blk->bottom_margin = value * kPointsPerInch; break;
    case CtlKey::kLeft: blk->left_margin = value * kPointsPerInch; break;
    case CtlKey::kRight: blk->right_margin = value * kPointsPerInch; break;
    case CtlKey::kPitch: blk->column_width = value; break;  // the set-up recomputes it
    // A point size needs no scaling, unlike the lengths above, which are in inches. A 0 here makes
    // the set-up derive the size from the column width.
    case CtlKey::kPoint: blk->base_size = value; break;
    case CtlKey::kGrid: break;
  }
}

// Splits a fixed-width control field into items at ',', ':' or ';' and applies them from left to
// right, so a repeated keyword takes its last value. "tm=0.5; lm=0.25" gives the items "tm=0.5"
// and "lm=0.25", that is 36 and 18 points. As the comma separates items, "tm=0,5" reads as 0
// followed by an unknown item "5".
void parse_control(PmPdfBlk* blk, const char* ctl) {
  if (ctl == nullptr) return;
  // The field may fill its whole width without a terminator, so the length is found from the end
  // and the text is then cut at the first null character, if one is left.
  size_t n = kPmCtlLen;
  while (n > 0 && (ctl[n - 1] == ' ' || ctl[n - 1] == '\0')) --n;
  std::string text(ctl, n);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of(",:;", at);
    if (end == std::string::npos) end = text.size();
    size_t start = text.find_first_not_of(' ', at);
    // For a blank item, start lands on the separator itself or beyond it, so start < end fails and
    // the item is skipped.
    if (start != std::string::npos && start < end) apply_item(blk, text.substr(start, end - start));
    at = end + 1;
  }
}

}  // namespace

PdfRgb translate_rgb(PdfColor c) { return PdfRgb{c.r / 255.0, c.g / 255.0, c.b / 255.0}; }

// Runs before the kit exists, because pdf_bld passes the result to pdfkit_new; the log channel
// therefore has to be opened first. An unknown name is logged and does not stop the report.
std::string pmpdf_report_encoding(AlogChannel* log) {
  const char* v = std::getenv("KIVO_PDF_ENCODING");
  // "host" names the report encoding itself: as good as unset.
  if (v == nullptr || *v == '\0' || std::strcmp(v, "host") == 0) return "auto";
  if (pdf_encoding_find(v) != nullptr) return v;
  alog_log(log, kLogErrors, "KIVO_PDF_ENCODING %s is no encoding the PDF kit knows: WinAnsi is used\n", v);
  return "auto";
}

void get_dflt_line_widths(PmPdfBlk* blk) {
  blk->separator_width = env_number("KIVO_WIDTH_WDGT_SEP", 0.5);
  blk->border_3d_width = env_number("KIVO_WIDTH_3D_BORDER", 0.65);
  blk->thin_2d_width = env_number("KIVO_WIDTH_THIN_2D_BORDER", 0.5);
  blk->wide_2d_width = env_number("KIVO_WIDTH_WIDE_2D_BORDER", 1.0);
  // The grey is set first because env_color leaves the colour alone when the variable is unset or
  // malformed.
  blk->border_3d_color = KIVO_COLOR_GRAY;
  env_color("KIVO_COLOR_3D_BORDER", &blk->border_3d_color);
}

// Takes ownership of the kit and puts the block in its state before set-up. The zero margins are
// placeholders that complete_initialization overwrites, but lines_per_inch stays 0 unless a form
// record supplies it, and compute_verticals takes that 0 as "derive it".
std::unique_ptr<PmPdfBlk> pmpdf_new(std::unique_ptr<PdfKit> kit, const std::string& encoding, uint16_t columns,
                                    uint16_t lines, AlogChannel* log) {
  auto blk = std::make_unique<PmPdfBlk>();
  blk->document = std::move(kit);
  blk->log = log;
  blk->initialised = 0;
  blk->grid_style = 0;
  blk->first_page_pending = 1;
  blk->top_margin = blk->bottom_margin = blk->left_margin = blk->right_margin = 0;
  get_dflt_line_widths(blk.get());
  // A form without a line count turns this on; lines_per_page is then 0 until compute_verticals
  // works it out.
  blk->own_paging = lines == 0 ? 1 : 0;
  blk->encoding = encoding;
  blk->lines_per_page = lines;
  blk->columns = columns;
  blk->lines_per_inch = 0;
  blk->document->set_parameter("fontwarning", "false");
  catch_errors(blk.get());
  return blk;
}

// The kit's output callback; opaque is the block given to begin_document. With element size 1,
// fwrite returns bytes, so a short count shows a failed write, and a block without an open file
// reports 0 bytes written.
size_t write_pdf(void* opaque, const void* data, size_t len) {
  auto* blk = static_cast<PmPdfBlk*>(opaque);
  return blk->out != nullptr ? std::fwrite(data, 1, len, blk->out) : 0;
}

AlogChannel* pmpdf_log_open() { return alog_init_as_user("KIVO_PDF_LOG", "KIVO_PDF_MASK", 0); }

// Takes over fd: it is closed here if no stream can be made, else it belongs to blk->out. When the
// kit reports an error, blk->out is still open and the caller must close it, as pdf_bld does.
int pmpdf_begin(PmPdfBlk* blk, int fd, const std::string& path, const char* name8) {
  blk->out = fdopen(fd, "wb");
  if (blk->out == nullptr) {
    ::close(fd);
    return 0;
  }
  blk->pdf_path = path;
  // The name is printed with a precision of 8 because prt_fi_name is a fixed field that need not
  // be null-terminated.
  alog_log(blk->log, kLogSteps, "creating %.*s\n", 8, name8);
  // The kit keeps the raw block pointer for its callback, so the block must stay at the same
  // address while the document is open.
  blk->document->begin_document(write_pdf, blk);
  blk->document->set_info("Creator", "Kivo");
  return catch_errors(blk);
}

// The document is closed before the stream, since the kit may still write through write_pdf while
// closing. The first failure is the one kept in *err, with EIO standing in when errno was not set.
int pmpdf_finish(PmPdfBlk* blk, int* err) {
  *err = 0;
  errno = 0;
  int closed = blk->document->close();
  if (!closed) *err = errno != 0 ? errno : EIO;
  // Reports the kit's error text while the log is still open; the result of the function rests on
  // *err alone.
  catch_errors(blk);
  alog_log(blk->log, kLogSteps, "closing PDF file\n");
  alog_close(blk->log);
  blk->log = nullptr;
  if (blk->out != nullptr) {
    errno = 0;
    // fclose flushes the buffered bytes, so a full disk may show up here for the first time.
    if (std::fclose(blk->out) != 0 && *err == 0) *err = errno != 0 ? errno : EIO;
    blk->out = nullptr;
  }
  return *err == 0 ? 1 : 0;
}

// Takes the kit's pending error, logs it and raises it as a fault. Returns 1 when there was none,
// so callers can return its result directly.
int catch_errors(PmPdfBlk* blk) {
  PdfKitError e = blk->document->take_error();
  if (e.error == 0) return 1;
  alog_log(blk->log, kLogErrors, "PDF Error %s\n", e.text.c_str());
  // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  os_fault(kModule, __LINE__, "%s", e.text.c_str());
  return 0;
}

// ----------------------------------------------------------------- set-up

double get_form_float(const uint8_t* rec, int off) {
  // One packed length and one number of decimals serve for the form record's numeric fields read
  // here. pd_ref takes a writable pointer, hence the cast.
  pd_ref r{const_cast<uint8_t*>(rec + off), kFormPackedLen, kFormPackedDec, 0};
  return pd_to_float(&r);
}

// Overlays the form record on the defaults already in the block: a zero number, a null font or a
// compression byte above 9 leaves the earlier value. Lengths are in the record's unit, so a width
// of 210 mm becomes about 595.3 points.
void read_form_record(PmPdfBlk* blk, const uint8_t* rec) {
  const double ppu = rec[FORM_UNIT] == kFormUnitMm ? kPointsPerMm : kPointsPerInch;
  struct Length {
    int off;
    double* field;
  } lengths[] = {{FORM_PAGE_HEIGHT, &blk->page_height},   {FORM_PAGE_WIDTH, &blk->page_width},
                 {FORM_TOP_MARGIN, &blk->top_margin},     {FORM_BOTTOM_MARGIN, &blk->bottom_margin},
                 {FORM_LEFT_MARGIN, &blk->left_margin},   {FORM_RIGHT_MARGIN, &blk->right_margin}};
  for (const Length& l : lengths) {
    double v = get_form_float(rec, l.off);
    if (v != 0) *l.field = v * ppu;
  }
  // Stored as value x (points per unit) / 72: read back by the inverse.
  double base = get_form_float(rec, FORM_BASE_SIZE);
  // For a form in inches the factor is 1; for one in millimetres it is 25.4, so a stored 0.5 reads
  // back as 12.7 points.
  if (base != 0) blk->base_size = base * kPointsPerInch / ppu;
  double lpi = get_form_float(rec, FORM_LPI);
  if (lpi != 0) blk->lines_per_inch = lpi * kPointsPerInch / ppu;
  if (rec[FORM_DFLT_FONT] != kPdfNull) blk->default_font = rec[FORM_DFLT_FONT];
  if (rec[FORM_GRID] == '1') blk->grid_style = env_grid_style();
  // The byte holds the level as a binary number: a character digit such as '5' is above 9 and is
  // ignored.
  if (rec[FORM_COMPRESS] <= 9) blk->compression = int8_t(rec[FORM_COMPRESS]);
}

void parse_form(PmPdfBlk* blk, const char* ctl) { parse_control(blk, ctl); }
void parse_ctl(PmPdfBlk* blk, const char* ctl) { parse_control(blk, ctl); }

// Resolves page, margins, font size and grid, then opens the first page; the document must have
// been begun. The order matters: defaults, form, printer control, vertical geometry, page, column
// width, font. A failure returns 0 with initialised still unset.
int complete_initialization(PmPdfBlk* blk, const PmPdfCtl& ctl) {
  // Why the set-up fails, on the module's channel: 0.
  auto fail = [blk](const char* why) {
    alog_log(blk->log, kLogErrors,
             "complete_initialization: %s (page %.3f x %.3f, margins %.3f %.3f %.3f %.3f, lines per inch %.3f, "
             "lines %u, columns %u)\n",
             why, blk->page_width, blk->page_height, blk->top_margin, blk->bottom_margin, blk->left_margin,
             blk->right_margin, blk->lines_per_inch, unsigned(blk->lines_per_page), unsigned(blk->columns));
    return 0;
  };
  // Defaults in points: 8.5 by 11 inches, with margins of half an inch at top and bottom and a
  // quarter inch at the sides.
  blk->page_width = 612;
  blk->page_height = 792;
  blk->top_margin = blk->bottom_margin = 36;
  blk->left_margin = blk->right_margin = 18;
  blk->base_size = 0;
  blk->default_font = 1;
  blk->compression = -1;
  if (ctl.form_kind == kFormKindRecord) read_form_record(blk, reinterpret_cast<const uint8_t*>(ctl.form_ctl));
  else parse_form(blk, ctl.form_ctl);
  // Parsed after the form, so the printer's settings win where both give a value.
  parse_ctl(blk, ctl.printer_ctl);
  // -1 means the form asked for no level, and the kit keeps its own.
  if (blk->compression >= 0) blk->document->set_value("compress", blk->compression);
  if (!catch_errors(blk)) return fail("the kit refused the compression");
  // The geometry is completed before the first page opens, so that a page
  // height it computes is the page's.
  if (!compute_verticals(blk)) return fail("the vertical geometry cannot be completed");
  double usable_width = blk->page_width - (blk->left_margin + blk->right_margin);
  if (blk->columns == 0 || !(usable_width > 0)) return fail("no columns, or no width between the margins");
  if (!start_page(blk)) return fail("the first page cannot be opened");
  blk->column_width = usable_width / blk->columns;
  // Assumes a character 0.6 of the font size wide. With the default page and 80 columns, 576 / 80
  // gives 7.2 points a column and 7.2 / 0.6 a 12-point font.
  if (blk->base_size == 0) blk->base_size = blk->column_width / 0.6;
  select_font(blk, blk->default_font, kScaleBase, '0', '0', '0', nullptr);
  // From here on base_size holds the leading the kit reports for the chosen font, not the size
  // that was asked for.
  blk->base_size = blk->document->get_value("leading", 0);
  if (!catch_errors(blk) || !(blk->base_size > 0)) return fail("the default font cannot be set at the base size");
  blk->initialised = 1;
  // Bit 0x80 puts the grid under the page's content, so it is drawn before anything else; without
  // the bit, end_page draws it over the content. It cannot be drawn in start_page here, because
  // column_width is not known until after that call.
  if (blk->grid_style & 0x80) draw_grid(blk);
  return 1;
}

int complete_initialization(pm_blk* pm, PmPdfBlk* blk) {
  return complete_initialization(blk, PmPdfCtl{pm->form_kind, pm->form_ctl, pm->prt_ctl});
}

// ----------------------------------------------------------------- creation

int pdf_bld(pm_blk* pm, char* path, uint16_t columns, uint16_t lines) {
  pm->priv = nullptr;
  std::memset(path, ' ', kPmPathLen);
  AlogChannel* log = pmpdf_log_open();
  const std::string encoding = pmpdf_report_encoding(log);
  std::unique_ptr<PmPdfBlk> blk =
      pmpdf_new(pdfkit_new(encoding.c_str(), mu_raw_encoding().c_str()), encoding, columns, lines, log);
  blk->owner = pm;
  std::string made;
  const int fd = os_get_print_file(pm->prt_fi_name, ".pdf", &made, true);
  if (fd < 0) {
    alog_close(blk->log);
    blk->log = nullptr;
    return 0;
  }
  std::memcpy(path, made.data(), std::min(made.size(), kPmPathLen));
  // pmpdf_begin stores the path only once it has a stream; setting it here as well keeps it known
  // to the clean-up below when fdopen fails.
  blk->pdf_path = made;
  if (!pmpdf_begin(blk.get(), fd, made, pm->prt_fi_name)) {
    // The document cannot be begun: the empty file goes with it.
    if (blk->out != nullptr) std::fclose(blk->out);
    blk->out = nullptr;
    scratch_print_file(blk.get());
    alog_close(blk->log);
    blk->log = nullptr;
    return 0;
  }
  pm->line_no = 0;
  pm->pg_no = 0;
  // The initialiser is positional and must follow the order of PmSlots; the four nulls are close,
  // open, rdnxt and read.
  pm->slots = PmSlots{pdf_write, pdf_cleanup, nullptr, nullptr, nullptr, nullptr, pdf_reg_ctl, pdf_wdgt_size,
                      pdf_str_width};
  pm->priv = blk.release();
  return 1;
}

// ----------------------------------------------------------------- geometry

int compute_verticals(PmPdfBlk* blk) {
  const double margins = blk->top_margin + blk->bottom_margin;
  if (blk->page_height < 0 || blk->page_width < 0) return 0;
  if (blk->lines_per_inch == 0) {
    if (blk->page_height == 0 || blk->lines_per_page == 0) return 0;
    double usable = blk->page_height - margins;
    if (!(usable > 0)) return 0;
    blk->lines_per_inch = kPointsPerInch / (usable / blk->lines_per_page);
  } else if (blk->page_height == 0) {
    if (blk->lines_per_page == 0) return 0;
    blk->page_height = kPointsPerInch / blk->lines_per_inch * blk->lines_per_page + margins;
  } else if (blk->lines_per_page == 0) {
    // Part lines are dropped: 728 usable points at 12 a line give 60, not 60.67. The range test
    // must precede the cast, as the count has to fit 16 bits.
    double lines = std::trunc((blk->page_height - margins) / (kPointsPerInch / blk->lines_per_inch));
    if (!(lines >= 1) || lines > 0xFFFF) return 0;
    blk->lines_per_page = uint16_t(lines);
  }
  double usable = blk->page_height - margins;
  if (!(usable > 0) || !(blk->lines_per_inch > 0)) return 0;
  // Spreads the usable height over the lines, so when height, count and lines per inch are all
  // given, the count decides: 720 points and 50 lines give 14.4, whatever the lines per inch.
  blk->line_height = usable / blk->lines_per_page;
  return 1;
}

// Turns a cell, counted from 1 at the top left, into PDF coordinates, whose y grows upwards. The
// starting point is the cell's bottom left corner: on a 792-point page with a 36-point margin and
// 12-point lines, row 1 starts at y = 744. Needs line_height and column_width to be set.
void rc_to_upos(PmPdfBlk* blk, double* x, double* y, int row, int col, int anchor) {
  *y = blk->document->get_value("pageheight", 0) - (row * blk->line_height + blk->top_margin);
  *x = (col - 1) * blk->column_width + blk->left_margin;
  switch (anchor) {
    // Anchors: 0 is the top left corner (756 in the example), 1 the bottom left, 2 the top right,
    // 3 the bottom right shifted by the font's descender, 4 the centre. Other values behave as 1.
    case 0: *y += blk->line_height; break;
    case 1: break;
    case 2:
      *y += blk->line_height;
      *x += blk->column_width;
      break;
    case 3: {
      *x += blk->column_width;
      double font = blk->document->get_value("font", 0);
      if (font >= 0) *y += blk->document->get_value("descender", font);
      break;
    }
    case 4:
      *y += blk->line_height / 2;
      *x += blk->column_width / 2;
      break;
    default: break;
  }
}

// The percentage is of one column's width, in compute_margin_height of one line's height: 50 with
// 7.2-point columns gives 3.6 points.
double compute_margin_width(const PmPdfBlk* blk, double percent) { return percent / 100 * blk->column_width; }
double compute_margin_height(const PmPdfBlk* blk, double percent) { return percent / 100 * blk->line_height; }

int start_page(PmPdfBlk* blk) {
  blk->document->begin_page(blk->page_width, blk->page_height);
  // Text starts at the upper left corner inside the margins; y is measured from the bottom of the
  // page.
  blk->document->set_text_pos(blk->left_margin, blk->page_height - blk->top_margin);
  return catch_errors(blk);
}

int end_page(PmPdfBlk* blk) {
  // Must come before the kit's end_page, while the page can still be drawn on.
  if (blk->grid_style != 0 && !(blk->grid_style & 0x80)) draw_grid(blk);
  blk->document->end_page();
  return catch_errors(blk);
}
