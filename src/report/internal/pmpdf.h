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
  int8_t compression = -1;               // 0 to 9; -1 the kit's default
  AlogChannel* log = nullptr;            // KIVO_PDF_LOG, or null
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

// ----------------------------------------------------------------- the slots

// Builds the PDF print manager of a report: the print file ("PRTFI000.pdf"
// by the pm_blk's name, 0600, made exclusively) whose path fills the
// 255-character `path`, the block over the libharu kit in the report
// encoding, the document begun, line_no and pg_no 0, the slots installed
// (no read-back). 1, or 0 when the file cannot be made.
int pdf_bld(pm_blk* pm, char* path, uint16_t columns, uint16_t lines);
// The slots (pm.h's PmSlots). Until the widgets and text runs are drawn, a
// line is one plain run in the default font at its row, a widget needs no
// room and the cleanup leaves the PDF file as it is, with no job file.
int pdf_write(pm_blk* pm, PLB* line);
int pdf_cleanup(PCB* pcb, pm_blk* pm);
int pdf_reg_ctl(pm_blk* pm, uint8_t advance, uint32_t lines, uint16_t width, const uint8_t* region);
int pdf_wdgt_size(pm_blk* pm, int32_t* size, int32_t* fractions, const uint8_t* widget);
int pdf_str_width(pm_blk* pm, int32_t* fraction, const uint8_t* widget, const uint8_t* text, uint8_t len);
// The end of the document (without the diagnostic pages until the grid is
// drawn): a blank on the first page when no form feed came, the last page
// closed, the document saved and the file closed. 1, or 0 with *err the
// system error number (EINVAL when the set-up failed).
int finish_report(pm_blk* pm, PmPdfBlk* blk, int* err);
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
// The diagnostic grid over (or behind) the page.
void draw_grid(PmPdfBlk* blk);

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
