// The PDF kit: the operations the PDF print manager draws a report with,
// one call each, over libharu (pdfkit_haru.cpp). The kit is our own layer;
// no PDF is written by hand, libharu makes every byte.
//
// Where libharu differs from what the print manager relies on, the kit
// bridges the gap:
// - The document is kept in memory, each page's content compressed when
//   the page ends; close() saves it through the writer in blocks. A
//   writer that takes fewer bytes than it is given fails close() (a cut
//   PDF never counts as written).
// - libharu's error callback only records (error and detail numbers and a
//   text) and resets the document's error; the call then reports failure
//   (0 or -1) and the caller takes the record with take_error(). Nothing
//   jumps across libharu.
// - The text state is the kit's own: position, line start, leading (the
//   size at setfont), font, size, character and word spacing, rise and
//   underline. Each show opens and closes its own text object, so a path
//   may follow it, and advances the position by the measured width;
//   underlines are stroked by the kit.
// - Paths are kept by the kit until they are painted: a dashed stroke is
//   drawn in a user space scaled up around it, so that dash lengths below
//   one point keep their length in libharu's whole-number dash arrays.
// - Text is converted from the field code page into the font's encoding
//   before it is shown or measured; a character the encoding lacks
//   becomes "?".
// - A number libharu would write as no number (NaN) or clamp (an
//   infinity), and a size or spacing out of libharu's range (font sizes
//   above 0 to 600, character and word spacing -30 to 300), is refused at
//   the call that is given it, never at every later show.
//
// What holds: every handle the kit gives (font, image, action) is an index
// of its own tables, checked on every use; after close() the document is
// gone and every drawing call records an error and fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// An error the kit recorded: libharu's error and detail numbers (the kit's
// own refusals use kPdfKitErr... numbers) and its text.
struct PdfKitError {
  uint32_t error = 0;   // 0: none
  uint32_t detail = 0;
  std::string text;
};
// The kit's own error numbers, beside libharu's 0x1001-0x10FF.
inline constexpr uint32_t kPdfKitErrScope = 0x2001;     // a call outside its document or page
inline constexpr uint32_t kPdfKitErrArgument = 0x2002;  // an unknown key, handle or value
// The largest font size the kit takes (sizes above 0 up to it).
inline constexpr double kPdfKitMaxFontSize = 600;

// The writer close() hands the document to: the bytes written (fewer
// than len is a failure).
using PdfWriter = size_t (*)(void* opaque, const void* data, size_t len);

// How fit_image places an image in its box, whose lower left corner is
// the point given: "clip" at its own size (one pixel a point), cut at the
// box; "entire" scaled to fit the box whole, keeping its proportions.
enum class PdfFit : uint8_t { kClip, kEntire };
struct PdfFitBox {
  double width;
  double height;
  PdfFit fit;
};

// The kit's operations (PDFlib's names without their prefix). Results: 1
// or 0 for actions, a handle or -1 for look-ups.
class PdfKit {
 public:
  virtual ~PdfKit() = default;

  // Document. Parameters: "fontwarning" ("false": a font that will not
  // load gives -1 and records nothing), "underline" ("true"/"false").
  // Values: "compress" (0 off, 1 to 9 on), "wordspacing", "charspacing",
  // "textrise".
  virtual int set_parameter(const char* key, const char* value) = 0;
  virtual int set_value(const char* key, double value) = 0;
  // "pageheight", "pagewidth", "textx", "texty", "leading", "fontsize",
  // "font", "charspacing", "wordspacing", "textrise"; "ascender",
  // "descender" (negative) and "capheight" of the font `modifier` as
  // fractions of the size; "imagewidth", "imageheight" of the image
  // `modifier`. An unknown key or handle records an error and gives 0.
  virtual double get_value(const char* key, double modifier) = 0;
  virtual int begin_document(PdfWriter writer, void* opaque) = 0;
  // "Creator", "Author", "Title", "Subject", "Keywords".
  virtual int set_info(const char* key, const char* value) = 0;
  virtual int close() = 0;
  virtual int begin_page(double width, double height) = 0;
  virtual int end_page() = 0;

  // Text. Encodings: a name of pdf_encoding_find, "auto" (WinAnsi) or
  // "host" (the report encoding the kit was made with). The base-14
  // names (Symbol and ZapfDingbats in their own encoding), a TrueType file
  // (embedded) or a Type 1 ".afm" file with its ".pfb" beside it; any
  // other name gives -1.
  virtual int findfont(const char* name, const char* encoding, int embed) = 0;
  virtual int setfont(int font, double size) = 0;
  virtual int set_text_pos(double x, double y) = 0;
  virtual int show(const char* text) = 0;
  virtual int show2(const char* text, size_t len) = 0;
  virtual int show_xy(const char* text, double x, double y) = 0;
  // One leading down to the start of the line, then shows the text.
  virtual int continue_text(const char* text) = 0;
  virtual double stringwidth(const char* text, int font, double size) = 0;
  virtual double stringwidth2(const char* text, size_t len, int font, double size) = 0;

  // Graphics. setcolor's kind is "fill", "stroke" or "both"; components
  // 0 to 1. Line caps: 0 butt, 1 rounded, 2 projecting.
  virtual int save() = 0;
  virtual int restore() = 0;
  virtual int setcolor(const char* kind, double r, double g, double b) = 0;
  virtual int setlinewidth(double width) = 0;
  virtual int setlinecap(int cap) = 0;
  // A dash of `dash` on and `gap` off; 0 and 0 is a solid line.
  virtual int setdash(double dash, double gap) = 0;
  // Up to 8 lengths are used (the caller logs what dash_values_dropped()
  // tells); count 0, or lengths all 0, is a solid line.
  virtual int setdashpattern(const double* lengths, size_t count, double phase) = 0;
  virtual int moveto(double x, double y) = 0;
  virtual int lineto(double x, double y) = 0;
  virtual int rect(double x, double y, double width, double height) = 0;
  virtual int stroke() = 0;
  virtual int fill() = 0;
  virtual int clip() = 0;
  virtual int translate(double tx, double ty) = 0;
  virtual int rotate(double degrees) = 0;

  // Images: "auto" opens a PNG or JPEG file by its signature; anything
  // else, or an image that will not load, gives -1.
  virtual int open_image_file(const char* type, const char* path) = 0;
  virtual int fit_image(int image, double x, double y, const PdfFitBox& box) = 0;

  // Links: an action opening a URL (http, https or mailto; -1 for any
  // other) and a link annotation over a rectangle, border 0.
  virtual int create_action_uri(const char* url) = 0;
  virtual int create_link(double left, double bottom, double right, double top, int action) = 0;

  // The error recorded since the last take (error 0 when none), cleared.
  virtual PdfKitError take_error() = 0;
  // The dash lengths the last setdashpattern left out (more than 8).
  virtual size_t dash_values_dropped() const = 0;
};

// The libharu kit. `host_encoding` is the report encoding, a name
// pdf_encoding_find knows ("auto" otherwise); `field_code_page` the ICU
// name of the code page report text is in (the data's raw code page).
std::unique_ptr<PdfKit> pdfkit_new(const char* host_encoding, const char* field_code_page);

// ----------------------------------------------------------------- encodings

// A font encoding: the names a report may give it, libharu's name and the
// ICU converter of its bytes (null: text passes unchanged).
struct PdfEncoding {
  const char* name;       // as KIVO_PDF_ENCODING gives it (any case)
  const char* haru;       // libharu's encoder
  const char* icu;        // ICU converter name
};
// The row of a name (case-insensitive; libharu's own names too, "auto" is
// WinAnsi), or null for a name no row has. "host" is not a row: the kit
// resolves it.
const PdfEncoding* pdf_encoding_find(const char* name);
// Every row, ending with a row whose name is null.
const PdfEncoding* pdf_encodings();
