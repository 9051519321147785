// The PDF print manager's private block, its set-up from the form and
// printer controls, the page geometry in points and the choice of fonts
// (module "PMPDF": pmpdf.cpp the block, the set-up and the geometry,
// pmpdf_font.cpp fonts, metrics and colours).
//
// Units: points (1/72 inch), y growing upward from the page's lower edge;
// inches times 72, millimetres times 2.8346457. Arithmetic is in double;
// what is cut toward zero says so.
//
// What holds:
// - Every kit call whose failure the kit recorded is followed, once the
//   call has returned, by catch_errors: the kit's callback never raises.
// - The set-up fails (0) rather than draw with a geometry that divides by
//   zero or leaves no room: no page height and no lines per inch, no lines
//   per page, no columns, margins or sizes that leave no usable height or
//   width. A failed set-up opens no page. The slots try the set-up once:
//   its failure leaves the write status in the pm_blk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "report/pdfkit.h"
#include "report/pm.h"

struct AlogChannel;

// ----------------------------------------------------------------- colours

// A colour of the widget records: red, green, blue (0 to 255) and a
// presence byte (1 set, 0 the null colour).
struct PdfColor {
  uint8_t r, g, b, present;
};
// A colour as the kit takes it: components 0 to 1.
struct PdfRgb {
  double r, g, b;
};

inline constexpr PdfColor KIVO_COLOR_WHITE{255, 255, 255, 1};
inline constexpr PdfColor KIVO_COLOR_BLACK{0, 0, 0, 1};
inline constexpr PdfColor KIVO_COLOR_GRAY{128, 128, 128, 1};
inline constexpr PdfColor KIVO_COLOR_LIGHT_GRAY{192, 192, 192, 1};
inline constexpr PdfColor KIVO_COLOR_DARK_GRAY{64, 64, 64, 1};

inline constexpr PdfRgb PDF_COLOR_WHITE{1, 1, 1};
inline constexpr PdfRgb PDF_COLOR_GRAY{0.9, 0.9, 0.9};
inline constexpr PdfRgb PDF_COLOR_RED{1, 0, 0};
inline constexpr PdfRgb PDF_COLOR_GREEN{0, 1, 0};
inline constexpr PdfRgb PDF_COLOR_BLUE{0, 0, 1};
inline constexpr PdfRgb PDF_COLOR_DARK_ORANGE{0.8, 0.4, 0};
inline constexpr PdfRgb PDF_COLOR_BLACK{0, 0, 0};

// Each byte divided by 255.
PdfRgb translate_rgb(PdfColor c);

// A widget's area: the y of its upper edge, its x, height and width.
struct PdfBox {
  double top, left, height, width;
};

// ----------------------------------------------------------------- the block

// The pmpdf_blk: one PDF report's private block. An in-memory control
// block, never stored.
struct PmPdfBlk {
  pm_blk* owner = nullptr;               // the report's pm_blk
  std::unique_ptr<PdfKit> document;      // the kit's document
  std::FILE* out = nullptr;              // the PDF file
  int32_t current_font = -1;             // last font set; -1 when none could be found
  uint8_t first_page_pending = 1;        // the set-up's page takes the first form feed
  double page_height = 792;
  double page_width = 612;
  double base_size = 0;                  // the size scale code 10 stands for
  double top_margin = 0, bottom_margin = 0;
  double left_margin = 0, right_margin = 0;
  double lines_per_inch = 0;             // 0: not given
  double line_height = 0;                // one report row
  double column_width = 0;               // one report column
  uint16_t lines_per_page = 0;           // from the report; computed when 0
  uint16_t columns = 0;                  // from the report
  uint8_t own_paging = 0;                // the report gave 0 lines per page
  uint32_t region_start_line = 0;        // line_no + 1 at the last region control
  std::string pdf_path;
  std::string job_path;                  // the ".cfg" job file
  uint8_t initialised = 0;               // complete_initialization has run
  uint8_t default_font = 1;              // font number (1: the fixed-pitch family)
  uint16_t grid_style = 0;               // diagnostic grid bits; 0 none
  double separator_width = 0.5;
  double border_3d_width = 0.65;
  double thin_2d_width = 0.5;
  double wide_2d_width = 1.0;
  PdfColor border_3d_color = KIVO_COLOR_GRAY;
  std::string encoding;                  // the report encoding handed to the kit
  // The drawing's kept fonts (select_drawn_font): by font number and style
  // (bold 1, italic 2), the kit's handle plus one; 0 not yet looked up.
  int32_t drawn_fonts[10][4] = {};
  int8_t compression = -1;               // 0 to 9; -1 the kit's default
  AlogChannel* log = nullptr;            // KIVO_PDF_LOG, or null
  std::string wdgt_text;                 // draw_wdgt's text of the widget it draws (its buffer kept)
};

// KIVO_PDF_ENCODING as the kit knows it: "auto" when unset; an encoding
// the kit does not know is logged on `log` and becomes "auto" (WinAnsi).
std::string pmpdf_report_encoding(AlogChannel* log);

// Creation's steps on the block (pdf_bld 1 to 4, without the file): a
// block over `kit` (made with the report encoding) with the report's
// columns and lines per page, the line widths and 3D border colour of the
// environment, the kit's font warnings off.
std::unique_ptr<PmPdfBlk> pmpdf_new(std::unique_ptr<PdfKit> kit, const std::string& encoding, uint16_t columns,
                                    uint16_t lines, AlogChannel* log);
// The kit's writer (the design's writePDF), opaque the block: each block of
// the saved document into the PDF file; fwrite's count is its answer. The
// stream's own flush and close are the cleanup's to check.
size_t write_pdf(void* opaque, const void* data, size_t len);
// The module's diagnostic channel (KIVO_PDF_LOG, mask KIVO_PDF_MASK),
// opened as the real user as the other logs are; null when unset.
AlogChannel* pmpdf_log_open();
// Creation's steps 5 to 7 on a print file already made (its descriptor,
// path and 8-character name): the stream on the descriptor (the file is
// never reopened by name), "creating %.*s\n", the document begun with
// write_pdf as its writer, "Creator" "Kivo". 1, or 0 with the descriptor
// closed.
int pmpdf_begin(PmPdfBlk* blk, int fd, const std::string& path, const char* name8);
// The end of the document: closed through the writer, "closing PDF
// file\n", the channel and the stream closed. 1, or 0 with *err the
// system error number when the file was not written whole (EIO when the
// kit failed on its own).
int pmpdf_finish(PmPdfBlk* blk, int* err);
// The line widths and the 3D border colour from the environment.
void get_dflt_line_widths(PmPdfBlk* blk);

// The kit's recorded error, if any, logged ("PDF Error %s\n", mask bit
// 2), copied into ut_dbg and raised as the internal error of "PMPDF.C":
// 0 then, else 1. Called after the kit call has returned.
int catch_errors(PmPdfBlk* blk);

// ----------------------------------------------------------------- set-up

// The FORM's 100-byte control field when its form kind byte is 1. Values
// are 5-byte packed decimals with 3 decimals in form units (0 keeps the
// default); the base size and lines per inch are stored as value x
// (points per unit) / 72.
inline constexpr size_t kFormRecSize = 100;
enum FormRecOff : int {
  FORM_PAGE_HEIGHT = 0,
  FORM_PAGE_WIDTH = 5,
  FORM_TOP_MARGIN = 10,
  FORM_BOTTOM_MARGIN = 15,
  FORM_LEFT_MARGIN = 20,
  FORM_RIGHT_MARGIN = 25,
  FORM_BASE_SIZE = 30,
  FORM_DFLT_FONT = 35,   // byte; 255 keeps the default
  FORM_UNUSED = 36,
  FORM_UNIT = 37,        // byte; 2 millimetres, else inches
  FORM_GRID = 38,        // "1": the diagnostic grid
  FORM_LPI = 39,
  FORM_COMPRESS = 44,    // byte; 0 to 9, else the kit's default
};
inline constexpr int kFormPackedLen = 5;
inline constexpr int kFormPackedDec = 3;
static_assert(FORM_COMPRESS + 1 <= int(kFormRecSize));
inline constexpr uint8_t kFormKindRecord = 1;   // the form kind byte of a form record
inline constexpr uint8_t kFormUnitMm = 2;
inline constexpr double kPointsPerInch = 72.0;
inline constexpr double kPointsPerMm = 2.8346457;
inline constexpr uint16_t kGridStyleDefault = 143;

// Length of the form and printer control fields.
inline constexpr size_t kPmCtlLen = 100;

// What the set-up reads of the pm_blk.
struct PmPdfCtl {
  uint8_t form_kind;         // 1: the form control field is a form record
  const char* form_ctl;      // kPmCtlLen bytes
  const char* printer_ctl;   // kPmCtlLen bytes
};

// The value at `off` of a form record in points per unit (a packed value
// read as a double).
double get_form_float(const uint8_t* rec, int off);
// Reads a form record into the block.
void read_form_record(PmPdfBlk* blk, const uint8_t* rec);
// Reads a form or printer control string (kPmCtlLen characters).
void parse_form(PmPdfBlk* blk, const char* ctl);
void parse_ctl(PmPdfBlk* blk, const char* ctl);

// The set-up at the first write, region control, widget sizing or
// cleanup: 1, or 0 when the geometry cannot be completed or the default
// font cannot be set at the base size (why, on the module's channel).
int complete_initialization(PmPdfBlk* blk, const PmPdfCtl& ctl);
// The same from what the report's pm_blk holds: its form kind byte, form
// control and printer control.
int complete_initialization(pm_blk* pm, PmPdfBlk* blk);
// The set-up when it has not run yet: 1, or 0 when it fails. A failed
// set-up leaves the write status in the pm_blk and is not tried again, so
// that the kit's refusal is raised once, not at every line.
int ensure_setup(pm_blk* pm, PmPdfBlk* blk);

// ----------------------------------------------------------------- the slots

// Builds the PDF print manager of a report: the print file ("PRTFI000.pdf"
// by the pm_blk's name, 0600, made exclusively) whose path fills the
// 255-character `path`, the block over the libharu kit in the report
// encoding, the document begun, line_no and pg_no 0, the slots installed
// (no read-back). 1, or 0 when the file cannot be made.
int pdf_bld(pm_blk* pm, char* path, uint16_t columns, uint16_t lines);
// The slots (pm.h's PmSlots). A line's text runs and widgets are drawn as
// widgets; a widget is sized to its text. The cleanup ends the document,
// shows it, writes its job file and hands it on (pmpdf_end.cpp).
int pdf_write(pm_blk* pm, PLB* line);
int pdf_cleanup(PCB* pcb, pm_blk* pm);
int pdf_reg_ctl(pm_blk* pm, uint8_t advance, uint32_t lines, uint16_t width, const uint8_t* region);
int pdf_wdgt_size(pm_blk* pm, int32_t* size, int32_t* fractions, const uint8_t* widget);
int pdf_str_width(pm_blk* pm, int32_t* fraction, const uint8_t* widget, const uint8_t* text, uint8_t len);
// The end of the document: a blank on the first page when no form feed
// came, the last page closed, with a grid style the ruler and font pages,
// the document saved and the file closed. 1, or 0 with *err the system
// error number (EINVAL when the set-up failed).
int finish_report(pm_blk* pm, PmPdfBlk* blk, int* err);
// The job file of a PDF file: its path without the extension, ".cfg".
std::string pdf_job_path(const std::string& pdf_path);
// The report on the screen: sent to the graphical client and the dialog
// run (4 when it was cancelled; a print flag then off scratches both
// files), or without a client, when DISPLAY is set, the display script in
// the background. 1 or 4.
uint32_t print_on_screen(PCB* pcb, pm_blk* pm, PmPdfBlk* blk);
// Runs "PRINT ON SCREEN (PDF)" of "0LA" as a subprocess of `pcb`: 4 or 37
// as it ends, else 1; 4 sets the process's predefined print field to "0".
// The pm_blk's print flag is then that field = "1".
uint32_t pdf_pos_dialog(PCB* pcb, pm_blk* pm);
// The display script (KIVO_DISPLAY_SCRIPT or "kivo_display" in the data
// directory) with "-delete" when asked and the PDF path, without a shell,
// as the real user, in the background (never the session's child).
void run_display_script(const std::string& pdf_path, bool delete_after);
// The job file (its failure: 0x20000 | errno in the status, and on), then
// unless KEEP the PDF and job file to the client printer or the print
// script.
void print_hard_copy(pm_blk* pm, PmPdfBlk* blk);
// Removes the PDF file and the job file, as the real user.
void scratch_print_file(const PmPdfBlk* blk);

// ----------------------------------------------------------------- geometry

// Completes lines per inch, page height and lines per page from each
// other; the line height. 0 when they cannot be completed.
int compute_verticals(PmPdfBlk* blk);
// The lower left corner of a row and column (from 1), moved by the
// anchor: 0 upper left, 1 lower left, 2 upper right, 3 lower right on the
// text line, 4 centre.
void rc_to_upos(PmPdfBlk* blk, double* x, double* y, int row, int col, int anchor);
double compute_margin_width(const PmPdfBlk* blk, double percent);
double compute_margin_height(const PmPdfBlk* blk, double percent);
int start_page(PmPdfBlk* blk);
int end_page(PmPdfBlk* blk);
// The diagnostic grid of the block's style over (or behind) the page.
void draw_grid(PmPdfBlk* blk);
// The page outline (blue) and the rectangle inside the margins (red).
void draw_page_marks(PmPdfBlk* blk);
// The ruler page and the font page at the end of the report.
void draw_rulers(PmPdfBlk* blk);
void draw_fonts(PmPdfBlk* blk);
// A text shown at the current position with its metric lines under it.
void draw_metrics(PmPdfBlk* blk, const char* text, double x, double y);

// ----------------------------------------------------------------- fonts

// Font numbers and scale codes of the widget records; 255 is null.
inline constexpr uint8_t kPdfNull = 255;
inline constexpr uint8_t kScaleBase = 10;
inline constexpr uint8_t kWidgetGroupBox = 4;

// What select_font reads of a widget: its widget type and its resource
// area (resource n at byte 8 x n).
struct PdfFontWidget {
  uint8_t widget_type;
  const uint8_t* resources;
};

// The factor of a font scale code (1.0 for code 10 and codes not listed).
double translate_font_scale(uint8_t code);
// Makes the chosen font current at its size; bold, italic and underline
// are "1" when set.
void select_font(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic, char underline,
                 const PdfFontWidget* widget);
// The font select_font would make current and its size, selecting
// nothing: the handle is -1 when none loads.
struct PdfFontChoice {
  int handle;
  double size;
};
PdfFontChoice choose_font(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic,
                          const PdfFontWidget* widget);
// select_font and choose_font for drawing a widget's text: a built-in
// family's font that loads by its first name is looked up once for the
// block and kept (each later selection makes the same kit calls less the
// look-up); a user font, or one that loads only by a later name, is
// looked up each time as select_font looks it up.
void select_drawn_font(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic, char underline,
                       const PdfFontWidget* widget);
PdfFontChoice choose_drawn_font(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic,
                                const PdfFontWidget* widget);
// The handle of the font a font number and style choose (the candidates in
// order, then "Courier"); -1 when none loads. Sets nothing.
int find_font(PmPdfBlk* blk, uint8_t font_no, char bold, char italic, const PdfFontWidget* widget);
// The user font file of font number 10 or 11; empty when there is none.
std::string get_user_font(PmPdfBlk* blk, const PdfFontWidget* widget, uint8_t font_no);
// The text of resource n of a widget; 0 when it gives nothing.
int get_resource(std::string* out, const PdfFontWidget* widget, int n);

// Metrics of the current font, in points.
double string_width(PmPdfBlk* blk, const char* text, size_t len);
double leading_height(PmPdfBlk* blk);
double string_height(PmPdfBlk* blk);
double ascender_height(PmPdfBlk* blk);
double descender_height(PmPdfBlk* blk);   // positive
double cap_height(PmPdfBlk* blk);

// Whole columns a text takes in a widget's font and the hundredths of a
// further column, both cut toward zero; measured in a saved state (a
// length of 0: up to the text's zero byte).
int str_width_cols(PmPdfBlk* blk, uint8_t font_no, uint8_t scale, char bold, char italic, char underline,
                   const PdfFontWidget* widget, const char* text, size_t len, int* fraction);

void set_stroke_color_pdf(PmPdfBlk* blk, PdfColor c);
void set_fill_color_pdf(PmPdfBlk* blk, PdfColor c);

// Null tests of widget bytes.
inline bool font_is_null(uint8_t font_no) { return font_no == kPdfNull; }
inline bool scale_is_null(uint8_t scale) { return scale == kPdfNull; }
inline bool scale_not_null(uint8_t scale) { return scale != kPdfNull; }
inline bool widget_type_is_null(uint8_t type) { return type == kPdfNull; }
inline bool widget_type_not_null(uint8_t type) { return type != kPdfNull; }
inline bool loc_type_is_null(uint8_t pos) { return pos == kPdfNull; }
inline bool loc_type_not_null(uint8_t pos) { return pos != kPdfNull; }
inline bool color_is_null(PdfColor c) { return c.present == 0; }
inline bool color_not_null(PdfColor c) { return c.present != 0; }

// ----------------------------------------------------------------- widgets

// Mask bits of the module's channel beside kLogSteps (1) and the kit's
// errors (2): the boxes and borders of widgets, the pieces of text drawn.
inline constexpr uint32_t kPdfLogWidgets = 1;
inline constexpr uint32_t kPdfLogText = 4;

// Widget kinds, types and border types the drawing tells apart.
inline constexpr int32_t kWdgtKindItem = 5;
inline constexpr int32_t kWdgtKindRun = 6;
inline constexpr int32_t kWdgtSizeFromItem = 32767;
inline constexpr uint8_t kWidgetLine = 5;
inline constexpr uint8_t kWidgetLabel = 20;
inline constexpr uint8_t kWidgetText = 2;
inline constexpr uint8_t kWidgetRichText = 59;
enum PdfBorderType : uint8_t {
  kBorderNone = 5,
  kBorderThin = 10,
  kBorderWide = 20,
  kBorderEtchedSunken = 30,
  kBorderEtchedRaised = 40,
  kBorderBevelSunken = 50,
  kBorderBevelRaised = 60,
  kBorderSoftRaised = 70,
  kBorderSoftSunken = 80,
  kBorderDashed = 90,
};
inline constexpr uint16_t kGridOutline = 64;   // grid style bit: dashed outlines of borderless widgets
inline constexpr int kDrawModeLine = 1;        // draw_wdgt's mode for text runs and line widgets
inline constexpr int kDrawModeRegion = 7;      // for a region control

// A colour of a widget record (formats/rptwdgt.h) at a definition offset.
PdfColor wdgt_color(const uint8_t* widget, size_t def_off);

// Shades of a border's base colour.
struct PdfShades {
  PdfColor light, dark, darkest, base;
};
// Each channel x 0.7 cut toward zero; a null colour gives (3, 3, 3).
PdfColor darker(PdfColor c);
// A null or black colour gives (178, 178, 178); else channels of 1 and 2
// become 3, then each / 0.7 cut toward zero, at most 255.
PdfColor brighter(PdfColor c);
// The shades of `border`, or of the report's 3D border colour when it is
// null.
PdfShades derive_border_shades(const PmPdfBlk* blk, PdfColor border);

// The part of a top or bottom border line a group box label interrupts:
// offsets from the box's left edge and the side.
enum PdfGapSide : uint8_t { kGapNone = 1, kGapTop = 2, kGapBottom = 3 };
struct PdfLabelGap {
  double start = 0, end = 0;
  uint8_t side = kGapNone;
};

// A widget's rows and columns, 32767 taken from its item.
void wdgt_size(const uint8_t* widget, int32_t* rows, int32_t* cols);
// The outer box of a widget at (row, column); its inner box.
void compute_exterior(PmPdfBlk* blk, PdfBox* box, int row, int col, const uint8_t* widget);
void compute_interior(PmPdfBlk* blk, PdfBox* inner, const uint8_t* widget, const PdfBox& outer);
void apply_margins(PmPdfBlk* blk, PdfBox* box, const uint8_t* widget);
double get_top_margin(PmPdfBlk* blk, const uint8_t* widget);
double get_bottom_margin(PmPdfBlk* blk, const uint8_t* widget);
double get_left_margin(PmPdfBlk* blk, const uint8_t* widget);
double get_right_margin(PmPdfBlk* blk, const uint8_t* widget);
double get_border_width(const PmPdfBlk* blk, const uint8_t* widget);

// The border of a widget around `box` in its type's style: the line width
// drawn (0 none); with `inner`, the box inset by it. `label` is a group
// box's label text.
double draw_border(PmPdfBlk* blk, const uint8_t* widget, PdfBox box, uint8_t type, PdfColor color, PdfBox* inner,
                   std::string_view label);
// The painters: each gives its line width.
double draw_simple_border(PmPdfBlk* blk, const PdfBox& box, uint8_t type, PdfColor color, const PdfLabelGap& gap);
double draw_etched_sunken_border(PmPdfBlk* blk, const PdfBox& box, const PdfShades& s, const PdfLabelGap& gap);
double draw_etched_raised_border(PmPdfBlk* blk, const PdfBox& box, const PdfShades& s, const PdfLabelGap& gap);
double draw_bevel_sunken(PmPdfBlk* blk, const PdfBox& box, const PdfShades& s, const PdfLabelGap& gap);
double draw_bevel_raised(PmPdfBlk* blk, const PdfBox& box, const PdfShades& s, const PdfLabelGap& gap);
double draw_soft_bevel(PmPdfBlk* blk, const PdfBox& box, uint8_t type, const PdfShades& s, const PdfLabelGap& gap);
void draw_widget_separators(PmPdfBlk* blk, const uint8_t* widget, const PdfBox& box);
// Fills the box (white when `color` is null; nothing for a null colour).
void fill_bg(PmPdfBlk* blk, const PdfColor* color, const PdfBox& box);

// Draws one widget at `row` in mode 1 or 7: its boxes, border, separators,
// background and contents; nothing when it is hidden. `data` is the
// widget's data text (a text run's characters); empty: its own text.
void draw_wdgt(PmPdfBlk* blk, const uint8_t* widget, int mode, int row, std::string_view data);

// ----------------------------------------------------------------- text boxes

// Text modes.
inline constexpr int kTextLeft = 2;
inline constexpr int kTextRight = 4;
inline constexpr int kTextFull = 8;
inline constexpr int kTextCentred = 16;
inline constexpr int kTextParagraph = 0x80;

// Tag codes of rich text (0: no tag).
enum PdfTagCode : uint8_t {
  kTagBr = 1, kTagB = 2, kTagBEnd = 3, kTagI = 4, kTagIEnd = 5, kTagA = 6, kTagAEnd = 7,
  kTagH1 = 8, kTagH1End = 9, kTagH2 = 10, kTagH3 = 12, kTagH4 = 14, kTagH5 = 16, kTagH6 = 18, kTagH6End = 19,
  kTagFont = 20, kTagFontEnd = 21, kTagTt = 22, kTagTtEnd = 23, kTagBig = 24, kTagBigEnd = 25,
  kTagSmall = 26, kTagSmallEnd = 27, kTagU = 28, kTagUEnd = 29, kTagCenter = 30, kTagCenterEnd = 31,
  kTagP = 32, kTagPEnd = 33, kTagPre = 34, kTagPreEnd = 35, kTagBlockquote = 36, kTagBlockquoteEnd = 37,
  kTagCode = 38, kTagCodeEnd = 39, kTagSub = 40, kTagSubEnd = 41, kTagSup = 42, kTagSupEnd = 43,
};
inline constexpr size_t kPdfTagCount = 47;

// The code of the tag at `pos` of a text of `len` characters (0 none).
int find_tag(const char* text, size_t len, size_t pos);
// Characters from `pos` up to and including the next ">", or to the end.
size_t tagLength(const char* text, size_t len, size_t pos);
// Whether a widget's text is HTML: type 2 or 59, beginning with "<html"
// (any case) after blanks, CR and LF.
bool string_is_html(uint8_t widget_type, std::string_view text);

// A font state of the rich text layout (in memory only).
struct PdfFontState {
  int font = -1;
  uint8_t font_no = 1;
  double size = 0;
  double base_size = 0;
  uint8_t scale = kScaleBase;
  double leading = 0, descender = 0, ascender = 0, cap_height = 0, char_spacing = 0, word_spacing = 0;
  char bold = '0', italic = '0', underline = '0';
  double rise = 0;  // of the cap height: -0.5 subscript, 0.5 superscript
  PdfRgb text_color{0, 0, 0};
  PdfRgb bg_color{1, 1, 1};
  int text_mode = kTextLeft;
};
// The "size=" and "color=" attributes of a "<font" tag into the state.
void parse_font_tag(std::string_view tag, PdfFontState* state);
// The link target of an "<a" tag; empty when it has none.
std::string parse_anchor_tag(std::string_view tag);
// Only these targets become links: http, https and mailto, any case.
bool link_target_allowed(std::string_view target);

// What a layout gives: the height used and the widest line.
struct PdfTextSize {
  double height = 0, width = 0;
};
// Lays the text out in the box's width from its top: measures, and with
// `paint` draws. A text on one line (no paragraph, no HTML) is measured in
// its widget's font without selecting it, and its width is measured only
// when `width` asks or the line's place needs it; the size's width is 0
// otherwise.
PdfTextSize computeShortestBox(PmPdfBlk* blk, const PdfBox& box, const uint8_t* widget, std::string_view text,
                               int mode, bool paint, bool width = true);
// Paints a non-empty text in the box in the widget's font and foreground
// colour; the text position is put back and the default font selected.
void draw_text_box(PmPdfBlk* blk, const uint8_t* widget, const PdfBox& box, std::string_view text, int mode);

// ----------------------------------------------------------------- text runs

// A text run as a widget: the record cleared, then kind 6, type 20, no
// border, the default font at scale code 10, bold from 0x40, underline
// from 0x100, the colours from the colour byte's halves, at `row` and
// column `col`, `len` characters long.
void make_fake(PmPdfBlk* blk, uint8_t* widget, int row, int col, uint16_t len, uint32_t attr, uint8_t colour);

// ----------------------------------------------------------------- contents

// The widget's text into `out` (its length): `data` when given (a text
// run's characters), else its data text or label; an item widget without
// an external form raises the internal error and takes its label; a
// picture item has none. Codes 0 and 1 become blanks (and for paragraph
// text end-of-paragraph a LF, hard blanks blanks, a blank after a blank
// dropped).
size_t get_wdgt_txt(PmPdfBlk* blk, std::string* out, const uint8_t* widget, std::string_view data);
void translate_txt(std::string* out, const char* in, size_t len, bool paragraph);
// The image resources of a widget and of a region control.
inline constexpr int kResWidgetImage = 1;
inline constexpr int kResRegionImage = 7;
// The image of resource n of a widget opened by the kit (a picture item's
// from its data, inside the resource directory); -1 when there is none or
// the kit cannot open it.
int get_resource_img(PmPdfBlk* blk, const uint8_t* widget, int n);
// An image's natural size (0 and 0 without one).
void get_img_size(PmPdfBlk* blk, int image, double* width, double* height);
// The size an image is drawn at in the inner box and how it is fitted:
// fit mode 2 the box, 1 the box keeping proportions times the image
// scale, else an image scale code against the leading (a picture's box
// height), else its natural size clipped.
void get_scaled_img_size(PmPdfBlk* blk, const uint8_t* widget, int image, const PdfBox& inner, double* width,
                         double* height, PdfFit* fit);
// The room a label's text and image (resource 1) take laid out in the
// inner box: the package's width and height.
PdfTextSize measure_label(PmPdfBlk* blk, const uint8_t* widget, const PdfBox& inner, std::string_view text);
// The text mode of a widget's text: left (2).
int get_justify(PmPdfBlk* blk, const uint8_t* widget);
// The value of a macro ("@SSP=") in the label, else the tag field, up to
// the next "@"; empty when neither holds it.
std::string parse_macro_tag(const uint8_t* widget, const char* macro);
// A check mark in the box, stroked.
void draw_checkbox(PmPdfBlk* blk, const PdfBox& box);
// A group box's title placed by its alignments.
void draw_box_label(PmPdfBlk* blk, const uint8_t* widget, const PdfBox& box, double inset, std::string_view title);
// What the inner box shows by widget type; mode 7 draws a null type as a
// picture whose alignments come from its fit byte.
void draw_widget_contents(PmPdfBlk* blk, const uint8_t* widget, const PdfBox& inner, double inset, int mode,
                          std::string_view text);
