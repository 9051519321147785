// The PDF kit over libharu (pdfkit.h): libharu's public header, and its
// page record (hpdf_pages.h) for the page's content stream and drawing mode.
//
// What holds:
// - libharu's error callback records the first error since the last
//   take_error() and resets the document's error; libharu then returns
//   as if nothing happened, so every call compares the error count before
//   and after to know whether it failed.
// - The page's graphics state never holds a dash: a dashed stroke sets it
//   inside its own save and restore, in a user space scaled so that the
//   lengths are whole numbers of at most 100 (libharu's limits).
// - Text objects never stay open between calls, and paths are handed to
//   libharu only when they are painted.
// - A clip by one rectangle, a show (its text object, position and
//   text) and the "q" and "Q" of a save are written into the page's
//   content stream by the kit itself, with libharu's own number
//   formatting, in the bytes libharu's operators would write (they format
//   through cleared buffers, measure and copy each text twice, and make
//   and free a graphics state at every save, which made them the dearest
//   part of a report line); libharu's page state is kept as its operators
//   keep it. Everything else goes through libharu's operators.
// - A page's content is gathered in the kit's buffer while the page is
//   open and handed to libharu when it ends, compressed then when the
//   document is, in the bytes libharu's save would make; the saved
//   document goes to the writer as libharu writes it, never held whole.
// - Colours, line width and cap, font and size, spacing and rise are the
//   kit's until something is painted or shown with them: only then is
//   what differs from the page's content written. A save is written as
//   "q" only when a clip or a transformation needs it to be undone, and
//   then the state in force is written before it, so that what the saved
//   level paints in that state needs nothing written again. What the
//   page shows is the same as if every call were written when made.
#include "report/pdfkit.h"

#include <hpdf.h>
#include <hpdf_font.h>
#include <hpdf_gstate.h>
#include <hpdf_pages.h>
#include <hpdf_utils.h>
#include <png.h>
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/system.h"
#include "foundation/services.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kMaxDash = 8;           // dash lengths libharu takes
constexpr double kMaxDashUnit = 100.0;   // largest dash length libharu takes
constexpr double kDashScale = 100.0;     // finest dash resolution: 0.01 point
constexpr uint32_t kHaruStreamEof = 0x1058;  // the end of the saved document, no error
constexpr size_t kWriteBlock = 65536;    // bytes of the saved document handed to the writer at once
constexpr double kMinSpacing = -30;      // character and word spacing libharu takes
constexpr double kMaxSpacing = 300;
constexpr size_t kImageFileMax = size_t(64) << 20;   // bytes of an image file read at most
constexpr uint64_t kImagePixelsMax = uint64_t(64) << 20;  // pixels of a PNG decoded at most

// The texts of the libharu errors a report can meet.
struct HaruErrorText {
  uint32_t code;
  const char* text;
};
constexpr HaruErrorText kHaruErrors[] = {
    {0x1015, "out of memory"},
    {0x1016, "file I/O error"},
    {0x1017, "cannot open the file"},
    {0x101B, "invalid AFM file"},
    {0x1021, "invalid compression mode"},
    {0x1025, "invalid document"},
    {0x1026, "invalid document state"},
    {0x102B, "invalid encoding name"},
    {0x102D, "invalid font data"},
    {0x102F, "invalid font name"},
    {0x1030, "invalid image"},
    {0x1031, "invalid JPEG data"},
    {0x1039, "invalid parameter"},
    {0x103B, "invalid PNG image"},
    {0x1043, "PNG library error"},
    {0x1048, "invalid parameter count"},
    {0x104C, "cannot restore the graphics state"},
    {0x104E, "font not found on the page"},
    {0x104F, "invalid font"},
    {0x1050, "invalid font size"},
    {0x1051, "operation not allowed here"},
    {0x1054, "invalid page size"},
    {0x1056, "value out of range"},
    {0x1057, "number out of range"},
    {0x105B, "text too long"},
    {0x105D, "the TrueType font may not be embedded"},
    {0x105F, "invalid TrueType font"},
    {0x1060, "TrueType font table missing"},
    {0x1061, "unsupported font type"},
    {0x1064, "unsupported Type 1 font"},
    {0x1066, "compression error"},
    {0x1068, "invalid URI"},
};

std::string haru_error_text(uint32_t code, uint32_t detail) {
  const char* what = "libharu error";
  for (const auto& e : kHaruErrors)
    if (e.code == code) what = e.text;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s (libharu 0x%04X, detail %u)", what, code, detail);
  return buf;
}

constexpr PdfEncoding kEncodings[] = {
    {"winansi", "WinAnsiEncoding", "windows-1252"},
    {"iso8859-1", "WinAnsiEncoding", "windows-1252"},
    {"macroman", "MacRomanEncoding", "macintosh"},
    {"standard", "StandardEncoding", "US-ASCII"},
    {"iso8859-2", "ISO8859-2", "ISO-8859-2"},
    {"iso8859-3", "ISO8859-3", "ISO-8859-3"},
    {"iso8859-4", "ISO8859-4", "ISO-8859-4"},
    {"iso8859-5", "ISO8859-5", "ISO-8859-5"},
    {"iso8859-6", "ISO8859-6", "ISO-8859-6"},
    {"iso8859-7", "ISO8859-7", "ISO-8859-7"},
    {"iso8859-8", "ISO8859-8", "ISO-8859-8"},
    {"iso8859-9", "ISO8859-9", "ISO-8859-9"},
    {"iso8859-10", "ISO8859-10", "ISO-8859-10"},
    {"iso8859-11", "ISO8859-11", "TIS-620"},
    {"iso8859-13", "ISO8859-13", "ISO-8859-13"},
    {"iso8859-14", "ISO8859-14", "ISO-8859-14"},
    {"iso8859-15", "ISO8859-15", "ISO-8859-15"},
    {"cp1250", "CP1250", "windows-1250"},
    {"cp1251", "CP1251", "windows-1251"},
    {"cp1252", "CP1252", "windows-1252"},
    {"cp1253", "CP1253", "windows-1253"},
    {"cp1254", "CP1254", "windows-1254"},
    {"cp1255", "CP1255", "windows-1255"},
    {"cp1256", "CP1256", "windows-1256"},
    {"cp1257", "CP1257", "windows-1257"},
    {"cp1258", "CP1258", "windows-1258"},
    {"koi8-r", "KOI8-R", "KOI8-R"},
    {nullptr, nullptr, nullptr},
};

bool is_base14(const char* name) {
  static const char* const kNames[] = {
      "Courier",      "Courier-Bold",   "Courier-Oblique",       "Courier-BoldOblique",
      "Helvetica",    "Helvetica-Bold", "Helvetica-Oblique",     "Helvetica-BoldOblique",
      "Times-Roman",  "Times-Bold",     "Times-Italic",          "Times-BoldItalic",
      "Symbol",       "ZapfDingbats",
  };
  for (const char* n : kNames)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}
bool builtin_encoding(const char* name) {
  return std::strcmp(name, "Symbol") == 0 || std::strcmp(name, "ZapfDingbats") == 0;
}

// The first bytes of a file (fewer when it is shorter; none when it
// cannot be read).
std::string file_head(const char* path, size_t n) {
  std::string out;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return out;
  out.resize(n);
  out.resize(std::fread(out.data(), 1, n, f));
  std::fclose(f);
  return out;
}
// libharu 2.3.0 lets libpng abort the process on a damaged PNG: the bytes
// are decoded once through libpng's simplified interface, which reports
// its errors, before libharu is given them.
bool png_decodes(const std::string& bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return false;
  bool ok = false;
  if (uint64_t(img.width) * img.height <= kImagePixelsMax) {
    img.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(img));
    ok = png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr) != 0;
  }
  png_image_free(&img);
  return ok;
}

bool readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}
bool ends_with_ci(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

using ByteMap = std::array<char, 256>;

// The bytes libharu writes in a literal string as a backslash and three
// octal digits.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[size_t(c)] = HPDF_NEEDS_ESCAPE(c);
  return t;
}();

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// The kit's own text and graphics state, saved and restored with the
// page's graphics state. A colour not set is the page's default (black
// in gray).
struct KitState {
  int font = -1;
  double size = 0, leading = 0, charspacing = 0, wordspacing = 0, rise = 0;
  bool underline = false;
  std::vector<double> dash;  // empty: solid
  double dash_phase = 0;
  double linewidth = 1;
  int linecap = 0;
  Rgb fill;
  Rgb stroke;
  bool fill_set = false, stroke_set = false;
};

// What the page's content has written, in libharu's numbers: the state a
// painting or a show meets. A page starts with PDF's defaults.
struct WrittenState {
  bool fill_set = false, stroke_set = false;
  HPDF_REAL fill[3] = {0, 0, 0}, stroke[3] = {0, 0, 0};
  HPDF_REAL linewidth = 1;
  int linecap = 0;
  HPDF_Font font = nullptr;
  HPDF_REAL size = 0, charspacing = 0, wordspacing = 0, rise = 0;
};

// A save of the kit: its state, and whether its "q" is written.
struct SavedState {
  KitState state;
  bool written = false;
  bool kept = false;  // its "q" written by the kit, libharu's graphics state kept in haru_saved_
};

struct KitFont {
  HPDF_Font font;
  std::string name;       // libharu's name of the font
  std::string encoding;   // libharu's encoder; empty: the font's own
  const ByteMap* map;     // null: bytes pass unchanged
};

struct PathOp {
  enum Kind : uint8_t { kMove, kLine, kRect } kind;
  double x, y, w, h;
};

class HaruKit final : public PdfKit {
 public:
  HaruKit(const char* host_encoding, const char* field_code_page)
      : field_cp_(field_code_page != nullptr ? field_code_page : "ISO-8859-15") {
    host_ = pdf_encoding_find(host_encoding != nullptr ? host_encoding : "auto");
    if (host_ == nullptr) host_ = &kEncodings[0];
    doc_ = HPDF_NewEx(&HaruKit::on_error, nullptr, nullptr, 0, this);
    if (doc_ != nullptr) HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
    else record(kPdfKitErrScope, 0, "libharu could not make a document");
  }
  ~HaruKit() override {
    if (doc_ != nullptr) HPDF_Free(doc_);
    if (packer_ready_) deflateEnd(&packer_);
  }

  // Underline is set for every text a report draws: its key is tried first.
  int set_parameter(const char* key, const char* value) override {
    if (key != nullptr && value != nullptr) {
      bool* field = std::strcmp(key, "underline") == 0     ? &st_.underline
                    : std::strcmp(key, "fontwarning") == 0 ? &fontwarning_
                                                           : nullptr;
      if (field != nullptr) {
        const bool off = strcasecmp(value, "false") == 0;
        if (off || strcasecmp(value, "true") == 0) {
          *field = !off;
          return 1;
        }
      }
    }
    return refuse("set_parameter: unknown parameter %s = %s", key, value);
  }

  int set_value(const char* key, double value) override {
    if (key == nullptr) return refuse("set_value: no key%s%s", "", "");
    if (std::strcmp(key, "compress") == 0) {
      if (!need_doc("set_value")) return 0;
      if (value < 0 || value > 9 || value != std::floor(value))
        return refuse("set_value: compress %s out of 0 to 9%s", std::to_string(value).c_str(), "");
      uint64_t mark = errors_;
      HPDF_SetCompressionMode(doc_, value == 0 ? HPDF_COMP_NONE : HPDF_COMP_ALL);
      return ok_since(mark);
    }
    const bool spacing = std::strcmp(key, "wordspacing") == 0 || std::strcmp(key, "charspacing") == 0;
    double* field = std::strcmp(key, "wordspacing") == 0   ? &st_.wordspacing
                    : std::strcmp(key, "charspacing") == 0 ? &st_.charspacing
                    : std::strcmp(key, "textrise") == 0    ? &st_.rise
                                                           : nullptr;
    // A value libharu would refuse at every later show is refused here.
    if (field != nullptr && !std::isfinite(value))
      return refuse("set_value: %s %s is no number", key, std::to_string(value).c_str());
    if (spacing && (value < kMinSpacing || value > kMaxSpacing))
      return refuse("set_value: %s %s out of -30 to 300", key, std::to_string(value).c_str());
    if (field != nullptr) {
      *field = value;
      return 1;
    }
    return refuse("set_value: unknown value %s%s", key, "");
  }

  double get_value(const char* key, double modifier) override {
    if (key == nullptr) {
      refuse("get_value: no key%s%s", "", "");
      return 0;
    }
    const std::string_view k = key;
    if (k == "pageheight") return page_h_;
    if (k == "pagewidth") return page_w_;
    if (k == "textx") return text_x();
    if (k == "texty") return y_;
    if (k == "leading") return st_.leading;
    if (k == "fontsize") return st_.size;
    if (k == "font") return st_.font;
    if (k == "charspacing") return st_.charspacing;
    if (k == "wordspacing") return st_.wordspacing;
    if (k == "textrise") return st_.rise;
    if (k == "ascender" || k == "descender" || k == "capheight") {
      const KitFont* f = font_at(int(modifier), "get_value");
      if (f == nullptr) return 0;
      if (k == "ascender") return HPDF_Font_GetAscent(f->font) / 1000.0;
      if (k == "descender") return HPDF_Font_GetDescent(f->font) / 1000.0;
      return HPDF_Font_GetCapHeight(f->font) / 1000.0;
    }
    if (k == "imagewidth" || k == "imageheight") {
      HPDF_Image im = image_at(int(modifier), "get_value");
      if (im == nullptr) return 0;
      return k == "imagewidth" ? HPDF_Image_GetWidth(im) : HPDF_Image_GetHeight(im);
    }
    refuse("get_value: unknown value %s%s", key, "");
    return 0;
  }

  int begin_document(PdfWriter writer, void* opaque) override {
    if (doc_ == nullptr || begun_ || writer == nullptr) return scope("begin_document");
    writer_ = writer;
    opaque_ = opaque;
    begun_ = true;
    return 1;
  }

  int set_info(const char* key, const char* value) override {
    if (!need_doc("set_info")) return 0;
    static const struct {
      const char* key;
      HPDF_InfoType type;
    } kInfo[] = {{"Creator", HPDF_INFO_CREATOR}, {"Author", HPDF_INFO_AUTHOR}, {"Title", HPDF_INFO_TITLE},
                 {"Subject", HPDF_INFO_SUBJECT}, {"Keywords", HPDF_INFO_KEYWORDS}};
    for (const auto& i : kInfo) {
      if (key == nullptr || std::strcmp(i.key, key) != 0) continue;
      uint64_t mark = errors_;
      HPDF_SetInfoAttr(doc_, i.type, value != nullptr ? value : "");
      return ok_since(mark);
    }
    return refuse("set_info: unknown key %s%s", key, "");
  }

  int close() override {
    if (!need_doc("close")) return 0;
    if (!begun_) return scope("close (no document begun)");
    uint64_t mark = errors_;
    if (page_ != nullptr) {
      // The saves still open are restored, as libharu's save restores its
      // own levels: the "Q" of those the kit keeps are the kit's to write.
      while (!stack_.empty()) restore();
      settle_page();
    }
    page_ = nullptr;
    path_.clear();
    // libharu saves into the stream the document holds: a writer of the
    // kit's own, which hands the bytes on in blocks, rather than the memory
    // stream libharu would make, hold the whole file in and be read back
    // from.
    bool written = doc_->stream == nullptr;
    HPDF_Stream out = written ? HPDF_CallbackWriter_New(doc_->mmgr, &HaruKit::save_write, this) : nullptr;
    if (out != nullptr) {
      doc_->stream = out;  // freed with the document
      save_failed_ = false;
      saved_.clear();
      saved_.reserve(kWriteBlock);
      HPDF_SaveToStream(doc_);
      written = ok_since(mark) && !save_failed_ && flush_saved();
    } else {
      written = false;
      if (ok_since(mark)) record(kPdfKitErrScope, 0, "close: libharu could not make the document's writer");
    }
    saved_ = std::vector<HPDF_BYTE>();
    HPDF_Free(doc_);
    doc_ = nullptr;
    begun_ = false;
    return written ? 1 : 0;
  }

  int begin_page(double width, double height) override {
    if (!need_doc("begin_page") || !finite("begin_page", {width, height})) return 0;
    if (!begun_) return scope("begin_page (no document begun)");
    if (page_ != nullptr) return scope("begin_page (a page is open)");
    uint64_t mark = errors_;
    HPDF_Page p = HPDF_AddPage(doc_);
    if (p != nullptr) {
      HPDF_Page_SetWidth(p, HPDF_REAL(width));
      HPDF_Page_SetHeight(p, HPDF_REAL(height));
    }
    if (p == nullptr || !ok_since(mark)) return 0;
    page_ = p;
    gather_page();
    page_w_ = width;
    page_h_ = height;
    x_ = y_ = line_x_ = 0;
    advance_.pending = false;
    path_.clear();
    stack_.clear();
    written_stack_.clear();
    haru_saved_.clear();
    written_ = WrittenState{};
    st_.dash.clear();
    st_.linewidth = 1;
    st_.linecap = 0;
    st_.fill = st_.stroke = Rgb{};
    st_.fill_set = st_.stroke_set = false;
    return 1;
  }

  int end_page() override {
    if (!need_page("end_page")) return 0;
    while (!stack_.empty()) restore();
    const bool packed = settle_page();
    page_ = nullptr;
    path_.clear();
    return packed ? 1 : 0;
  }

  int findfont(const char* name, const char* encoding, int embed) override {
    (void)embed;  // base-14 fonts are never embedded, user fonts always
    if (!need_doc("findfont")) return -1;
    font_mark_ = errors_;
    if (name == nullptr || encoding == nullptr) return font_missing("(none)", "no name or encoding");
    for (const FontLookup& l : looked_up_)
      if (l.name == name && l.encoding == encoding) return l.handle;
    const PdfEncoding* enc = nullptr;
    if (strcasecmp(encoding, "host") == 0) enc = host_;
    else if (strcasecmp(encoding, "builtin") != 0) enc = pdf_encoding_find(encoding);
    if (enc == nullptr && strcasecmp(encoding, "builtin") != 0) return font_missing(name, "unknown encoding");
    std::string_view loaded;
    std::string user;
    bool builtin = false;
    if (is_base14(name)) {
      loaded = name;
      builtin = builtin_encoding(name);
    } else {
      user = load_user_font(name);
      if (user.empty()) return font_missing(name, "not a base-14 name, TrueType file or Type 1 .afm with .pfb");
      loaded = user;
    }
    if (enc == nullptr && !builtin) return font_missing(name, "the builtin encoding is only Symbol's and ZapfDingbats'");
    const std::string_view haru_enc = builtin ? std::string_view() : std::string_view(enc->haru);
    for (size_t i = 0; i < fonts_.size(); ++i)
      if (fonts_[i].name == loaded && fonts_[i].encoding == haru_enc) return remember_font(name, encoding, int(i));
    uint64_t mark = errors_;
    const std::string font_name(loaded);
    HPDF_Font f = HPDF_GetFont(doc_, font_name.c_str(), builtin ? nullptr : enc->haru);
    if (f == nullptr || errors_ != mark) return font_missing(name, nullptr);
    fonts_.push_back(KitFont{f, font_name, std::string(haru_enc), builtin ? nullptr : byte_map(enc->icu)});
    return remember_font(name, encoding, int(fonts_.size() - 1));
  }

  int setfont(int font, double size) override {
    if (font_at(font, "setfont") == nullptr) return 0;
    if (!(size > 0 && size <= kPdfKitMaxFontSize))
      return refuse("setfont: size %s out of 0 to 600%s", std::to_string(size).c_str(), "");
    st_.font = font;
    st_.size = size;
    st_.leading = size;
    return 1;
  }

  int set_text_pos(double x, double y) override {
    if (!finite("set_text_pos", {x, y})) return 0;
    x_ = line_x_ = x;
    advance_.pending = false;
    y_ = y;
    return 1;
  }

  int show(const char* text) override { return show2(text, text != nullptr ? std::strlen(text) : 0); }

  int show2(const char* text, size_t len) override {
    if (!need_page("show")) return 0;
    if (len == 0) return 1;
    const KitFont* f = font_at(st_.font, "show");
    if (f == nullptr) return 0;
    const double x = text_x();
    const std::string& bytes = convert(*f, text, len);
    uint64_t mark = errors_;
    write_fill();
    begin_text();
    write_text_state(f->font);
    move_text_pos(HPDF_REAL(x), HPDF_REAL(y_));
    HPDF_TextWidth counted{};
    const bool was_counted = show_text(f->font, bytes, &counted);
    end_text();
    // The text position moves on by the text's width, worked out when it
    // is next read (most shows are followed by a new position).
    if (st_.underline) {
      const double width = measure(*f, bytes, st_.size);
      underline(x, width);
      x_ = x + width;
    } else {
      advance_.pending = true;
      advance_.font = st_.font;
      advance_.size = st_.size;
      advance_.charspacing = st_.charspacing;
      advance_.wordspacing = st_.wordspacing;
      advance_.counted = was_counted;
      advance_.count = counted;
      if (!was_counted) advance_.bytes.assign(bytes);
    }
    return ok_since(mark);
  }

  int show_xy(const char* text, double x, double y) override { return set_text_pos(x, y) ? show(text) : 0; }

  int continue_text(const char* text) override {
    x_ = line_x_;
    advance_.pending = false;
    y_ -= st_.leading;
    return show(text);
  }

  double stringwidth(const char* text, int font, double size) override {
    return stringwidth2(text, text != nullptr ? std::strlen(text) : 0, font, size);
  }
  double stringwidth2(const char* text, size_t len, int font, double size) override {
    const KitFont* f = font_at(font, "stringwidth");
    if (f == nullptr) return 0;
    return measure(*f, convert(*f, text, len), size);
  }

  int save() override {
    if (!need_page("save")) return 0;
    stack_.push_back(SavedState{st_, false});
    return 1;
  }
  int restore() override {
    if (!need_page("restore")) return 0;
    if (stack_.empty()) return scope("restore (no saved state)");
    uint64_t mark = errors_;
    if (stack_.back().written) {
      if (stack_.back().kept) restore_graphics();
      else HPDF_Page_GRestore(page_);
      written_ = written_stack_.back();
      written_stack_.pop_back();
    }
    st_ = std::move(stack_.back().state);
    stack_.pop_back();
    return ok_since(mark);
  }

  int setcolor(const char* kind, double r, double g, double b) override {
    if (!need_page("setcolor") || !finite("setcolor", {r, g, b})) return 0;
    bool fill = kind != nullptr && (std::strcmp(kind, "fill") == 0 || std::strcmp(kind, "both") == 0);
    bool stroke = kind != nullptr && (std::strcmp(kind, "stroke") == 0 || std::strcmp(kind, "both") == 0);
    if (!fill && !stroke) return refuse("setcolor: unknown kind %s%s", kind, "");
    // libharu's own range, refused at the call as it would refuse it.
    for (double v : {r, g, b})
      if (v < 0 || v > 1) return out_of_range();
    if (fill) {
      st_.fill = Rgb{r, g, b};
      st_.fill_set = true;
    }
    if (stroke) {
      st_.stroke = Rgb{r, g, b};
      st_.stroke_set = true;
    }
    return 1;
  }
  int setlinewidth(double width) override {
    if (!need_page("setlinewidth") || !finite("setlinewidth", {width})) return 0;
    if (width < 0) return out_of_range();
    st_.linewidth = width;
    return 1;
  }
  int setlinecap(int cap) override {
    if (!need_page("setlinecap")) return 0;
    if (cap < 0 || cap > 2) return refuse("setlinecap: cap %s%s", std::to_string(cap).c_str(), "");
    st_.linecap = cap;
    return 1;
  }
  int setdash(double dash, double gap) override {
    double v[2] = {dash, gap};
    return setdashpattern(v, dash == 0 && gap == 0 ? 0 : 2, 0);
  }
  int setdashpattern(const double* lengths, size_t count, double phase) override {
    if (!need_page("setdashpattern") || !finite("setdashpattern", {phase})) return 0;
    dropped_ = count > kMaxDash ? count - kMaxDash : 0;
    count = std::min(count, kMaxDash);
    std::vector<double> d;
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
      if (!finite("setdashpattern", {lengths[i]})) return 0;
      if (lengths[i] < 0) return refuse("setdashpattern: negative length %s%s", std::to_string(lengths[i]).c_str(), "");
      any = any || lengths[i] > 0;
      d.push_back(lengths[i]);
    }
    st_.dash = any ? d : std::vector<double>{};
    st_.dash_phase = phase;
    return 1;
  }
  size_t dash_values_dropped() const override { return dropped_; }

  int moveto(double x, double y) override { return add_path(PathOp{PathOp::kMove, x, y, 0, 0}, "moveto"); }
  int lineto(double x, double y) override {
    if (path_.empty()) return scope("lineto (no current point)");
    return add_path(PathOp{PathOp::kLine, x, y, 0, 0}, "lineto");
  }
  int rect(double x, double y, double width, double height) override {
    return add_path(PathOp{PathOp::kRect, x, y, width, height}, "rect");
  }
  int stroke() override { return paint('S', "stroke"); }
  int fill() override { return paint('f', "fill"); }
  int clip() override { return paint('W', "clip"); }

  int translate(double tx, double ty) override { return concat(1, 0, 0, 1, tx, ty, "translate"); }
  int rotate(double degrees) override {
    double a = degrees * kPi / 180.0;
    return concat(std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0, "rotate");
  }

  int open_image_file(const char* type, const char* path) override {
    if (!need_doc("open_image_file")) return -1;
    if (type == nullptr || std::strcmp(type, "auto") != 0 || path == nullptr) return -1;
    std::string bytes;
    if (ss_read_bounded(path, kImageFileMax, &bytes) != kSsReadWhole) return -1;
    bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
    bool jpeg = bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0;
    if (!(png && png_decodes(bytes)) && !jpeg) return -1;
    const auto* data = reinterpret_cast<const HPDF_BYTE*>(bytes.data());
    uint64_t mark = errors_;
    HPDF_Image im = png ? HPDF_LoadPngImageFromMem(doc_, data, HPDF_UINT(bytes.size()))
                        : HPDF_LoadJpegImageFromMem(doc_, data, HPDF_UINT(bytes.size()));
    if (im == nullptr || errors_ != mark) {
      forget_since(mark);  // an image that will not load is -1, as a missing one
      return -1;
    }
    images_.push_back(im);
    return int(images_.size() - 1);
  }

  int fit_image(int image, double x, double y, const PdfFitBox& box) override {
    if (!need_page("fit_image") || !finite("fit_image", {x, y, box.width, box.height})) return 0;
    HPDF_Image im = image_at(image, "fit_image");
    if (im == nullptr) return 0;
    double iw = HPDF_Image_GetWidth(im), ih = HPDF_Image_GetHeight(im);
    uint64_t mark = errors_;
    HPDF_Page_GSave(page_);
    if (box.fit == PdfFit::kClip) {
      HPDF_Page_Rectangle(page_, HPDF_REAL(x), HPDF_REAL(y), HPDF_REAL(box.width), HPDF_REAL(box.height));
      HPDF_Page_Clip(page_);
      HPDF_Page_EndPath(page_);
    } else if (iw > 0 && ih > 0) {
      double s = std::min(box.width / iw, box.height / ih);
      iw *= s;
      ih *= s;
    }
    HPDF_Page_DrawImage(page_, im, HPDF_REAL(x), HPDF_REAL(y), HPDF_REAL(iw), HPDF_REAL(ih));
    HPDF_Page_GRestore(page_);
    return ok_since(mark);
  }

  int create_action_uri(const char* url) override {
    if (url == nullptr) return -1;
    std::string u = url;
    bool scheme = strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0 ||
                  strncasecmp(url, "mailto:", 7) == 0;
    bool clean = std::none_of(u.begin(), u.end(), [](char c) { return static_cast<unsigned char>(c) < 0x21; });
    if (!scheme || !clean) return -1;
    actions_.push_back(u);
    return int(actions_.size() - 1);
  }

  int create_link(double left, double bottom, double right, double top, int action) override {
    if (!need_page("create_link") || !finite("create_link", {left, bottom, right, top})) return 0;
    if (action < 0 || size_t(action) >= actions_.size())
      return refuse("create_link: no action %s%s", std::to_string(action).c_str(), "");
    uint64_t mark = errors_;
    HPDF_Rect r{HPDF_REAL(left), HPDF_REAL(bottom), HPDF_REAL(right), HPDF_REAL(top)};
    HPDF_Annotation a = HPDF_Page_CreateURILinkAnnot(page_, r, actions_[size_t(action)].c_str());
    if (a != nullptr) HPDF_LinkAnnot_SetBorderStyle(a, 0, 0, 0);
    return a != nullptr && ok_since(mark);
  }

  PdfKitError take_error() override {
    if (err_.error == 0 && err_.detail == 0 && err_.text.empty()) return PdfKitError{};
    PdfKitError e = std::move(err_);
    err_ = PdfKitError{};
    return e;
  }

 private:
  static void on_error(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
    auto* kit = static_cast<HaruKit*>(user);
    if (kit->doc_ != nullptr) HPDF_ResetError(kit->doc_);
    if (error == kHaruStreamEof) return;
    kit->record(uint32_t(error), uint32_t(detail), haru_error_text(uint32_t(error), uint32_t(detail)));
  }

  void record(uint32_t error, uint32_t detail, std::string text) {
    if (err_.error == 0) {  // the first error is the cause
      err_ = PdfKitError{error, detail, std::move(text)};
      first_at_ = errors_;
    }
    ++errors_;
  }
  // Forgets the errors recorded since mark.
  void forget_since(uint64_t mark) {
    if (err_.error != 0 && first_at_ >= mark) err_ = PdfKitError{};
    errors_ = mark;
  }
  bool ok_since(uint64_t mark) const { return errors_ == mark; }

  int refuse(const char* fmt, const char* a, const char* b) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a != nullptr ? a : "(null)", b != nullptr ? b : "(null)");
    record(kPdfKitErrArgument, 0, buf);
    return 0;
  }
  int scope(const char* call) {
    record(kPdfKitErrScope, 0, std::string(call) + ": not allowed in this scope");
    return 0;
  }
  // libharu writes a NaN as no number at all and clamps an infinity: such
  // a number is refused before it reaches the page.
  bool finite(const char* call, std::initializer_list<double> values) {
    for (double v : values)
      if (!std::isfinite(v)) return refuse("%s: %s is not a finite number", call, std::to_string(v).c_str()) != 0;
    return true;
  }
  bool need_doc(const char* call) { return doc_ != nullptr || scope(call); }
  bool need_page(const char* call) { return (need_doc(call) && page_ != nullptr) || (doc_ != nullptr && scope(call)); }

  const KitFont* font_at(int font, const char* call) {
    if (font >= 0 && size_t(font) < fonts_.size() && doc_ != nullptr) return &fonts_[size_t(font)];
    refuse("%s: no font %s", call, std::to_string(font).c_str());
    return nullptr;
  }
  HPDF_Image image_at(int image, const char* call) {
    if (image >= 0 && size_t(image) < images_.size() && doc_ != nullptr) return images_[size_t(image)];
    refuse("%s: no image %s", call, std::to_string(image).c_str());
    return nullptr;
  }

  // -1 for a font that will not load; recorded unless font warnings are off.
  int font_missing(const char* name, const char* why) {
    if (!fontwarning_) {
      forget_since(font_mark_);
      return -1;
    }
    if (why != nullptr) refuse("findfont: font %s cannot be used: %s", name, why);
    return -1;
  }

  // The libharu name of a user font file, loaded once; empty when it is
  // neither a TrueType file nor a Type 1 .afm with its .pfb.
  std::string load_user_font(const char* path) {
    auto known = user_fonts_.find(path);
    if (known != user_fonts_.end()) return known->second;
    std::string p = path;
    std::string head = file_head(path, 4);
    const char* loaded = nullptr;
    uint64_t mark = errors_;
    if (head == std::string("\0\1\0\0", 4) || head == "true") {
      loaded = HPDF_LoadTTFontFromFile(doc_, path, HPDF_TRUE);
    } else if (ends_with_ci(p, ".afm")) {
      std::string pfb = p.substr(0, p.size() - 4) + (p.back() == 'M' ? ".PFB" : ".pfb");
      if (readable(pfb) && !head.empty()) loaded = HPDF_LoadType1FontFromFile(doc_, path, pfb.c_str());
    }
    if (loaded == nullptr || errors_ != mark) return std::string();
    user_fonts_[p] = loaded;
    return loaded;
  }

  // A table from the field code page's bytes to an encoding's, made once:
  // a byte the encoding lacks becomes "?", control bytes pass.
  const ByteMap* byte_map(const char* icu) {
    auto it = maps_.find(icu);
    if (it != maps_.end()) return &it->second;
    ByteMap m;
    UConverter* src = uc_get_converter(field_cp_.c_str());
    UConverter* dst = uc_get_converter(icu);
    for (int b = 0; b < 256; ++b) {
      char in = char(b), out[8] = {};
      if (b < 0x20 || src == nullptr || dst == nullptr) {
        m[size_t(b)] = in;
        continue;
      }
      int32_t n = uc_transcode(out, sizeof out, dst, &in, 1, src);
      m[size_t(b)] = n == 1 && out[0] != '\x1a' ? out[0] : '?';
    }
    if (src != nullptr) uc_free_converter(src);
    if (dst != nullptr) uc_free_converter(dst);
    return &maps_.emplace(icu, m).first->second;
  }
  // The text in the font's encoding, up to a zero byte, in the kit's own
  // buffer (valid until the next conversion).
  const std::string& convert(const KitFont& f, const char* text, size_t len) {
    std::string& out = converted_;
    out.assign(text != nullptr ? text : "", text != nullptr ? len : 0);
    size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    if (f.map != nullptr)
      for (char& c : out) c = (*f.map)[static_cast<unsigned char>(c)];
    return out;
  }
  double measure(const KitFont& f, const std::string& bytes, double size) const {
    return measure(f, bytes, size, st_.charspacing, st_.wordspacing);
  }
  static double measure(const KitFont& f, const std::string& bytes, double size, double charspacing,
                        double wordspacing) {
    if (bytes.empty()) return 0;
    return width_of(text_width(f.font, reinterpret_cast<const HPDF_BYTE*>(bytes.data()), bytes.size()), size,
                    charspacing, wordspacing);
  }
  // libharu's measure of a text (HPDF_Font_TextWidth). A Type 1 font (the
  // base-14 fonts among them) is measured here as libharu measures it, from
  // the widths libharu keeps for its 256 codes: their sum, every byte a
  // character, a white-space byte (NUL, tab, line feed, form feed, carriage
  // return, blank) a space and the end of a word, and a last word counted
  // when the text does not end in white space. Other fonts, and a text
  // libharu refuses as too long, are measured by libharu.
  static HPDF_TextWidth text_width(HPDF_Font font, const HPDF_BYTE* text, size_t len) {
    const auto* fa = static_cast<HPDF_FontAttr>(font->attr);
    if (fa == nullptr || fa->type != HPDF_FONT_TYPE1 || fa->widths == nullptr || len > HPDF_LIMIT_MAX_STRING_LEN)
      return HPDF_Font_TextWidth(font, text, HPDF_UINT(len));
    auto white = [](HPDF_BYTE b) { return b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; };
    HPDF_TextWidth tw{HPDF_UINT(len), 0, 0, 0};
    HPDF_BYTE b = 0;
    for (size_t i = 0; i < len; ++i) {
      b = text[i];
      tw.width += fa->widths[b];
      if (white(b)) {
        ++tw.numspace;
        ++tw.numwords;
      }
    }
    if (!white(b)) ++tw.numwords;
    return tw;
  }
  static double width_of(const HPDF_TextWidth& tw, double size, double charspacing, double wordspacing) {
    return tw.width * size / 1000.0 + charspacing * tw.numchars + wordspacing * tw.numspace;
  }
  // The text position's x, moved on by the last show's width when that is
  // still to be measured.
  double text_x() {
    if (advance_.pending) {
      advance_.pending = false;
      if (advance_.counted)
        x_ += width_of(advance_.count, advance_.size, advance_.charspacing, advance_.wordspacing);
      else if (doc_ != nullptr)
        x_ += measure(fonts_[size_t(advance_.font)], advance_.bytes, advance_.size, advance_.charspacing,
                    advance_.wordspacing);
    }
    return x_;
  }

  void underline(double x, double width) {
    double y = y_ + st_.rise - 0.1 * st_.size;
    HPDF_Page_GSave(page_);
    HPDF_Page_SetRGBStroke(page_, HPDF_REAL(st_.fill.r), HPDF_REAL(st_.fill.g), HPDF_REAL(st_.fill.b));
    HPDF_Page_SetLineWidth(page_, HPDF_REAL(0.05 * st_.size));
    HPDF_Page_MoveTo(page_, HPDF_REAL(x), HPDF_REAL(y));
    HPDF_Page_LineTo(page_, HPDF_REAL(x + width), HPDF_REAL(y));
    HPDF_Page_Stroke(page_);
    HPDF_Page_GRestore(page_);
  }

  // libharu's answer to a colour component or line width out of its range.
  int out_of_range() {
    constexpr uint32_t kHaruOutOfRange = 0x1056;
    record(kHaruOutOfRange, 0, haru_error_text(kHaruOutOfRange, 0));
    return 0;
  }

  // The kit's fill colour, written where the page's differs.
  void write_fill() {
    const HPDF_REAL c[3] = {HPDF_REAL(st_.fill.r), HPDF_REAL(st_.fill.g), HPDF_REAL(st_.fill.b)};
    if (st_.fill_set == written_.fill_set && (!st_.fill_set || std::equal(c, c + 3, written_.fill))) return;
    if (st_.fill_set) HPDF_Page_SetRGBFill(page_, c[0], c[1], c[2]);
    else HPDF_Page_SetGrayFill(page_, 0);
    written_.fill_set = st_.fill_set;
    std::copy(c, c + 3, written_.fill);
  }
  // The stroke colour, line width and cap.
  void write_stroke() {
    const HPDF_REAL c[3] = {HPDF_REAL(st_.stroke.r), HPDF_REAL(st_.stroke.g), HPDF_REAL(st_.stroke.b)};
    if (st_.stroke_set != written_.stroke_set || (st_.stroke_set && !std::equal(c, c + 3, written_.stroke))) {
      if (st_.stroke_set) HPDF_Page_SetRGBStroke(page_, c[0], c[1], c[2]);
      else HPDF_Page_SetGrayStroke(page_, 0);
      written_.stroke_set = st_.stroke_set;
      std::copy(c, c + 3, written_.stroke);
    }
    if (HPDF_REAL(st_.linewidth) != written_.linewidth) {
      HPDF_Page_SetLineWidth(page_, HPDF_REAL(st_.linewidth));
      written_.linewidth = HPDF_REAL(st_.linewidth);
    }
    if (st_.linecap != written_.linecap) {
      HPDF_Page_SetLineCap(page_, HPDF_LineCap(st_.linecap));
      written_.linecap = st_.linecap;
    }
  }
  // The font and size, spacing and rise of the next show (a font set).
  void write_text_state(HPDF_Font font) {
    const HPDF_REAL size = HPDF_REAL(st_.size);
    if (font != written_.font || size != written_.size) {
      HPDF_Page_SetFontAndSize(page_, font, size);
      written_.font = font;
      written_.size = size;
    }
    auto put = [this](double want, HPDF_REAL* have, HPDF_STATUS (*op)(HPDF_Page, HPDF_REAL)) {
      if (HPDF_REAL(want) == *have) return;
      op(page_, HPDF_REAL(want));
      *have = HPDF_REAL(want);
    };
    put(st_.charspacing, &written_.charspacing, HPDF_Page_SetCharSpace);
    put(st_.wordspacing, &written_.wordspacing, HPDF_Page_SetWordSpace);
    put(st_.rise, &written_.rise, HPDF_Page_SetTextRise);
  }
  // The innermost save written as "q" before a clip or a transformation
  // that its restore must undo; the state in force written first, so that
  // the saved level inherits it.
  void write_save() {
    if (stack_.empty() || stack_.back().written) return;
    write_fill();
    write_stroke();
    const KitFont* f = st_.font >= 0 && size_t(st_.font) < fonts_.size() ? &fonts_[size_t(st_.font)] : nullptr;
    if (f != nullptr && st_.size > 0) write_text_state(f->font);
    stack_.back().kept = save_graphics();
    written_stack_.push_back(written_);
    stack_.back().written = true;
  }
  // "q" as HPDF_Page_GSave writes it, with libharu's graphics state kept
  // by the kit (a copy at the "q", one level deeper as libharu counts
  // levels, given back at the "Q") rather than a state libharu makes and
  // frees, as it did for every line. libharu's operator where the page is
  // not in the mode it starts from or the depth is at libharu's limit
  // (false).
  bool save_graphics() {
    HPDF_PageAttr a = page_attr();
    HPDF_GState g = a->gstate;
    if (a->gmode != HPDF_GMODE_PAGE_DESCRIPTION || g == nullptr || g->depth >= HPDF_LIMIT_MAX_GSTATE) {
      HPDF_Page_GSave(page_);
      return false;
    }
    if (!write_text_op("q\012", 2)) return false;
    haru_saved_.push_back(*g);
    g->depth += 1;
    return true;
  }
  // "Q" as HPDF_Page_GRestore writes it, libharu's graphics state given
  // back; refused as libharu refuses it outside the page's description.
  // The kept copy goes with the kit's level either way.
  void restore_graphics() {
    if (haru_saved_.empty()) return;
    const HPDF_GState_Rec kept = haru_saved_.back();
    haru_saved_.pop_back();
    HPDF_PageAttr a = page_attr();
    if (a->gmode != HPDF_GMODE_PAGE_DESCRIPTION || a->gstate == nullptr) {
      record(HPDF_PAGE_INVALID_GMODE, 0, haru_error_text(HPDF_PAGE_INVALID_GMODE, 0));
      return;
    }
    if (write_text_op("Q\012", 2)) *a->gstate = kept;
  }

  // HPDF_FToA's text of a number at p (no further than end), kept for the
  // numbers met last: a report writes the same few positions and sizes on
  // every page, and HPDF_FToA depends on the number alone.
  char* put_number(char* p, HPDF_REAL v, char* end) {
    uint32_t bits = 0;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof bits);
    NumberText& n = numbers_[(bits ^ (bits >> 9) ^ (bits >> 18)) % numbers_.size()];
    if (n.len == 0 || n.bits != bits) {
      char buf[32];
      const size_t len = size_t(HPDF_FToA(buf, v, buf + sizeof buf - 1) - buf);
      if (len == 0 || len > sizeof n.text) return HPDF_FToA(p, v, end);
      n.bits = bits;
      n.len = uint8_t(len);
      std::memcpy(n.text, buf, len);
    }
    if (end - p < n.len) return HPDF_FToA(p, v, end);
    std::memcpy(p, n.text, n.len);
    p += n.len;
    *p = '\0';
    return p;
  }

  // The page's record: its content stream and drawing mode.
  HPDF_PageAttr page_attr() const { return static_cast<HPDF_PageAttr>(page_->attr); }
  // Numbers and an operator appended to the page's content stream as
  // libharu's operators write them: each number as HPDF_FToA gives it,
  // a blank between, then the operator's text. False when the stream
  // refused it (recorded as libharu's error).
  bool write_op(std::initializer_list<HPDF_REAL> numbers, const char* op) {
    char buf[128];
    char* const end = buf + sizeof buf - 1;
    char* p = buf;
    for (HPDF_REAL v : numbers) {
      if (p != buf) *p++ = ' ';
      p = put_number(p, v, end);
    }
    const size_t n = std::strlen(op);
    if (size_t(end - p) < n) return false;
    std::memcpy(p, op, n);
    return write_text_op(buf, size_t(p - buf) + n);
  }
  // A clip by the path when it is one rectangle and no path or text
  // object is open: "x y w h re", "W", "n", as HPDF_Page_Rectangle,
  // HPDF_Page_Clip and HPDF_Page_EndPath write them, the drawing mode left
  // at the page's description as EndPath leaves it. False: not done.
  bool clip_rect() {
    if (path_.size() != 1 || path_[0].kind != PathOp::kRect) return false;
    HPDF_PageAttr a = page_attr();
    if (a->gmode != HPDF_GMODE_PAGE_DESCRIPTION) return false;
    const PathOp& r = path_[0];
    write_op({HPDF_REAL(r.x), HPDF_REAL(r.y), HPDF_REAL(r.w), HPDF_REAL(r.h)}, " re\012W\012n\012");
    return true;
  }
  // The text position of a text object just begun, as
  // HPDF_Page_MoveTextPos writes and tracks it; libharu's operator when
  // no text object is open.
  void move_text_pos(HPDF_REAL x, HPDF_REAL y) {
    HPDF_PageAttr a = page_attr();
    if (a->gmode != HPDF_GMODE_TEXT_OBJECT) {
      HPDF_Page_MoveTextPos(page_, x, y);
      return;
    }
    if (!write_op({x, y}, " Td\012")) return;
    HPDF_TransMatrix& m = a->text_matrix;
    m.x += x * m.a + y * m.c;
    m.y += y * m.d + x * m.b;
    a->text_pos.x = m.x;
    a->text_pos.y = m.y;
  }

  // libharu's writes of the saved document, gathered into blocks for the
  // writer; once the writer has taken fewer bytes than it was given, every
  // later write fails (libharu then stops saving).
  static HPDF_STATUS save_write(HPDF_Stream stream, const HPDF_BYTE* data, HPDF_UINT len) {
    auto* kit = static_cast<HaruKit*>(stream->attr);
    if (kit->saved_.size() + len > kWriteBlock && !kit->flush_saved()) return HPDF_FILE_IO_ERROR;
    if (len >= kWriteBlock) {
      if (kit->writer_(kit->opaque_, data, len) != len) kit->save_failed_ = true;
    } else {
      kit->saved_.insert(kit->saved_.end(), data, data + len);
    }
    return kit->save_failed_ ? HPDF_FILE_IO_ERROR : HPDF_OK;
  }
  // The gathered bytes handed to the writer; false once it took fewer.
  bool flush_saved() {
    if (!save_failed_ && !saved_.empty() && writer_(opaque_, saved_.data(), saved_.size()) != saved_.size())
      save_failed_ = true;
    saved_.clear();
    return !save_failed_;
  }

  // A page's content is gathered by the kit while the page is open: its
  // stream's write function (which libharu's operators and the kit's own
  // writes all go through) appends to the kit's buffer, kept from page to
  // page, instead of growing libharu's memory stream block by block. When
  // the page ends, settle_page() hands the content to the stream: compressed
  // at once rather than when the document is saved (libharu would keep
  // every page's content until then, and a long report's contents were
  // the session's largest memory, each page of it freshly mapped), in the
  // bytes libharu's deflate at the save makes (zlib's default level, one
  // stream, whose bytes do not depend on how the input is split), with the
  // "/Filter [ /FlateDecode ]" libharu writes for a compressed stream
  // written by the dictionary while libharu copies the bytes as they are.
  // A page libharu would still write to at the save (a path or text object
  // open, a "q" not restored), or a document not compressed, gets its
  // content as it is. Either way the stream holds it in one block of its
  // size.
  void gather_page() {
    HPDF_PageAttr a = page_attr();
    HPDF_Stream s = a->stream;
    if (s == nullptr || a->contents == nullptr || s != a->contents->stream || s->type != HPDF_STREAM_MEMORY ||
        s->size != 0 || s->write_fn == nullptr)
      return;
    content_.clear();
    stream_write_ = s->write_fn;
    s->write_fn = &HaruKit::gather;
    gathering_ = s;
  }
  static HPDF_STATUS gather(HPDF_Stream stream, const HPDF_BYTE* data, HPDF_UINT len) {
    auto* kit = static_cast<HaruKit*>(stream->error->user_data);
    return kit->gather_bytes(reinterpret_cast<const char*>(data), len) ? HPDF_OK : HPDF_FAILD_TO_ALLOC_MEM;
  }
  // False when the buffer could not grow (recorded as libharu's error).
  bool gather_bytes(const char* data, size_t len) {
    try {
      content_.append(data, len);
    } catch (const std::bad_alloc&) {
      record(HPDF_FAILD_TO_ALLOC_MEM, 0, haru_error_text(HPDF_FAILD_TO_ALLOC_MEM, 0));
      return false;
    }
    return true;
  }
  // False when the stream refused the content (recorded).
  bool settle_page() {
    HPDF_Stream s = gathering_;
    if (s == nullptr) return true;
    gathering_ = nullptr;
    s->write_fn = stream_write_;
    s->size = 0;
    if (content_.empty()) return true;
    HPDF_PageAttr a = page_attr();
    HPDF_Dict contents = a->contents;
    const bool finished =
        a->gmode == HPDF_GMODE_PAGE_DESCRIPTION && (a->gstate == nullptr || a->gstate->prev == nullptr);
    const bool packed = finished && contents->filter == HPDF_STREAM_FILTER_FLATE_DECODE &&
                        contents->write_fn == nullptr && pack(content_);
    const char* bytes = packed ? reinterpret_cast<const char*>(packed_.data()) : content_.data();
    const size_t n = packed ? packed_len_ : content_.size();
    auto* m = static_cast<HPDF_MemStreamAttr>(s->attr);
    m->buf_siz = HPDF_UINT(n);
    m->w_pos = m->buf_siz;  // full: the write takes one new block of n bytes
    if (packed) {
      contents->filter = HPDF_STREAM_FILTER_NONE;
      contents->write_fn = &HaruKit::write_flate_filter;
    }
    return write_text_op(bytes, n);
  }
  // The bytes deflated into packed_ (packed_len_ of them); false when zlib
  // failed.
  bool pack(const std::string& bytes) {
    if (!packer_ready_) {
      if (deflateInit(&packer_, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
      packer_ready_ = true;
    } else if (deflateReset(&packer_) != Z_OK) {
      return false;
    }
    packed_.resize(std::max<size_t>(packed_.size(), deflateBound(&packer_, uLong(bytes.size()))));
    packer_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    packer_.avail_in = uInt(bytes.size());
    packer_.next_out = packed_.data();
    packer_.avail_out = uInt(packed_.size());
    if (deflate(&packer_, Z_FINISH) != Z_STREAM_END) return false;
    packed_len_ = packed_.size() - packer_.avail_out;
    return true;
  }
  static HPDF_STATUS write_flate_filter(HPDF_Dict, HPDF_Stream out) {
    return HPDF_Stream_WriteStr(out, "/Filter [ /FlateDecode ]\012");
  }

  // "BT" and "ET" as HPDF_Page_BeginText and HPDF_Page_EndText write them
  // and keep the page's drawing mode, text position and text matrix;
  // libharu's operators when the page is not in the mode they start from.
  // While the kit gathers the page's content, its own writes go to the
  // buffer as the stream's write function would take them.
  bool write_text_op(const char* op, size_t len) {
    HPDF_Stream s = page_attr()->stream;
    if (s == gathering_ && s != nullptr) {
      if (!gather_bytes(op, len)) return false;
      s->size += HPDF_UINT(len);
      return true;
    }
    const HPDF_STATUS rc = HPDF_Stream_Write(s, reinterpret_cast<const HPDF_BYTE*>(op), HPDF_UINT(len));
    if (rc == HPDF_OK) return true;
    HPDF_ResetError(doc_);
    record(uint32_t(rc), 0, haru_error_text(uint32_t(rc), 0));
    return false;
  }
  void begin_text() {
    HPDF_PageAttr a = page_attr();
    if (a->gmode != HPDF_GMODE_PAGE_DESCRIPTION) {
      HPDF_Page_BeginText(page_);
      return;
    }
    if (!write_text_op("BT\012", 3)) return;
    a->gmode = HPDF_GMODE_TEXT_OBJECT;
    a->text_pos = HPDF_Point{0, 0};
    a->text_matrix = HPDF_TransMatrix{1, 0, 0, 1, 0, 0};
  }
  void end_text() {
    HPDF_PageAttr a = page_attr();
    if (a->gmode != HPDF_GMODE_TEXT_OBJECT) {
      HPDF_Page_EndText(page_);
      return;
    }
    if (!write_text_op("ET\012", 3)) return;
    a->text_pos = HPDF_Point{0, 0};
    a->gmode = HPDF_GMODE_PAGE_DESCRIPTION;
  }

  // A shown text in the text object just begun, as HPDF_Page_ShowText
  // writes it for a font of one byte a character in horizontal writing:
  // nothing when the text is empty or measures 0 in the page's state (the
  // font, size and spacing written last), else the text escaped as
  // HPDF_Stream_WriteEscapeText escapes it (a byte below 0x20 or above
  // 0x7E, and \ % # / ( ) < > [ ] { }, as a backslash and three octal
  // digits) and " Tj", and libharu's text position moved on by the
  // width. libharu's operator otherwise. With *counted the font's count of
  // the text when it was taken (true), so that the kit's own advance need
  // not count it again.
  bool show_text(HPDF_Font font, const std::string& bytes, HPDF_TextWidth* counted) {
    HPDF_PageAttr a = page_attr();
    HPDF_GState g = a->gstate;
    const bool own = a->gmode == HPDF_GMODE_TEXT_OBJECT && g != nullptr && g->font != nullptr &&
                     g->font == font && g->writing_mode == HPDF_WMODE_HORIZONTAL &&
                     bytes.size() <= HPDF_LIMIT_MAX_STRING_LEN;
    const auto* fa = own ? static_cast<HPDF_FontAttr>(g->font->attr) : nullptr;
    if (fa == nullptr || fa->type == HPDF_FONT_TYPE0_TT || fa->type == HPDF_FONT_TYPE0_CID) {
      HPDF_Page_ShowText(page_, bytes.c_str());
      return false;
    }
    if (bytes.empty()) return false;
    const auto* text = reinterpret_cast<const HPDF_BYTE*>(bytes.data());
    *counted = text_width(font, text, bytes.size());
    HPDF_REAL tw = 0;
    tw += g->word_space * HPDF_REAL(counted->numspace);
    tw += HPDF_REAL(counted->width) * g->font_size / 1000;
    tw += g->char_space * HPDF_REAL(counted->numchars);
    if (tw == 0) return true;
    // At most four bytes a byte, the parentheses and " Tj\012".
    std::string& out = shown_;
    if (out.size() < bytes.size() * 4 + 8) out.resize(bytes.size() * 4 + 8);
    char* p = out.data();
    *p++ = '(';
    for (HPDF_BYTE c : bytes) {
      if (kEscaped[c]) {
        p[0] = '\\';
        p[1] = char('0' + (c >> 6));
        p[2] = char('0' + ((c & 0x38) >> 3));
        p[3] = char('0' + (c & 0x07));
        p += 4;
      } else {
        *p++ = char(c);
      }
    }
    std::memcpy(p, ") Tj\012", 5);
    p += 5;
    if (!write_text_op(out.data(), size_t(p - out.data()))) return true;
    a->text_pos.x += tw * a->text_matrix.a;
    a->text_pos.y += tw * a->text_matrix.b;
    return true;
  }

  int add_path(const PathOp& op, const char* call) {
    if (!need_page(call) || !finite(call, {op.x, op.y, op.w, op.h})) return 0;
    path_.push_back(op);
    return 1;
  }
  void emit_path(double s) {
    for (const PathOp& op : path_) {
      auto r = [s](double v) { return HPDF_REAL(v * s); };
      switch (op.kind) {
        case PathOp::kMove: HPDF_Page_MoveTo(page_, r(op.x), r(op.y)); break;
        case PathOp::kLine: HPDF_Page_LineTo(page_, r(op.x), r(op.y)); break;
        case PathOp::kRect: HPDF_Page_Rectangle(page_, r(op.x), r(op.y), r(op.w), r(op.h)); break;
      }
    }
  }
  // The scale of a dashed stroke's user space: the finest of these whose
  // inverse is a short decimal (so the "cm" libharu writes is exact) that
  // keeps every length within libharu's largest; 100 is 0.01 point.
  static double dash_scale(const std::vector<double>& dash, double phase) {
    static constexpr double kScales[] = {kDashScale, 50, 25, 20, 10, 5, 4, 2, 1, 0.5, 0.25, 0.2, 0.1, 0.05, 0.04, 0.02};
    double top = phase;
    for (double d : dash) top = std::max(top, d);
    for (double s : kScales)
      if (top * s <= kMaxDashUnit) return s;
    return 0.01;
  }
  int paint(char how, const char* call) {
    if (!need_page(call)) return 0;
    uint64_t mark = errors_;
    if (how == 'S' && !st_.dash.empty()) {
      std::vector<double> d = st_.dash;
      if (d.size() % 2 == 1 && d.size() > 1) d.insert(d.end(), st_.dash.begin(), st_.dash.end());
      d.resize(std::min(d.size(), kMaxDash));  // an odd pattern of 5 or 7 repeated, cut at 8
      double s = dash_scale(d, st_.dash_phase);
      std::vector<HPDF_UINT16> units;
      for (double v : d) units.push_back(HPDF_UINT16(std::clamp(std::lround(v * s), 1L, long(kMaxDashUnit))));
      write_stroke();
      HPDF_Page_GSave(page_);
      HPDF_Page_Concat(page_, HPDF_REAL(1 / s), 0, 0, HPDF_REAL(1 / s), 0, 0);
      HPDF_Page_SetDash(page_, units.data(), HPDF_UINT(units.size()), HPDF_UINT(std::lround(st_.dash_phase * s)));
      HPDF_Page_SetLineWidth(page_, HPDF_REAL(st_.linewidth * s));
      emit_path(s);
      HPDF_Page_Stroke(page_);
      HPDF_Page_GRestore(page_);
    } else {
      if (how == 'S') write_stroke();
      else if (how == 'f') write_fill();
      else write_save();
      if (how == 'W' && clip_rect()) {
        path_.clear();
        return ok_since(mark);
      }
      emit_path(1);
      if (how == 'S') HPDF_Page_Stroke(page_);
      else if (how == 'f') HPDF_Page_Fill(page_);
      else {
        HPDF_Page_Clip(page_);
        HPDF_Page_EndPath(page_);
      }
    }
    path_.clear();
    return ok_since(mark);
  }
  int concat(double a, double b, double c, double d, double e, double f, const char* call) {
    if (!need_page(call) || !finite(call, {a, b, c, d, e, f})) return 0;
    uint64_t mark = errors_;
    write_save();
    HPDF_Page_Concat(page_, HPDF_REAL(a), HPDF_REAL(b), HPDF_REAL(c), HPDF_REAL(d), HPDF_REAL(e), HPDF_REAL(f));
    return ok_since(mark);
  }

  HPDF_Doc doc_ = nullptr;
  HPDF_Page page_ = nullptr;
  bool begun_ = false;
  PdfWriter writer_ = nullptr;
  void* opaque_ = nullptr;
  const PdfEncoding* host_;
  std::string field_cp_;
  bool fontwarning_ = true;

  PdfKitError err_;
  uint64_t errors_ = 0;      // errors recorded so far
  uint64_t first_at_ = 0;    // errors_ before the one err_ holds
  uint64_t font_mark_ = 0;   // errors_ when the last findfont began

  double page_w_ = 0, page_h_ = 0;
  double x_ = 0, y_ = 0, line_x_ = 0;
  // The last show's text and what its width is measured in, until the
  // text position is read or set.
  struct PendingAdvance {
    bool pending = false;
    int font = -1;
    double size = 0, charspacing = 0, wordspacing = 0;
    bool counted = false;     // count holds the font's count of the text
    HPDF_TextWidth count{};
    std::string bytes;        // the text, when it was not counted
  };
  PendingAdvance advance_;
  KitState st_;
  std::vector<SavedState> stack_;
  WrittenState written_;                    // what the page's content has in force
  std::vector<WrittenState> written_stack_;  // at each "q" written
  std::vector<HPDF_GState_Rec> haru_saved_;  // libharu's state at each "q" the kit keeps
  std::vector<PathOp> path_;
  size_t dropped_ = 0;

  std::vector<KitFont> fonts_;
  // Each name and encoding findfont has found, and its handle: a report
  // asks for the same few fonts at every text run.
  struct FontLookup {
    std::string name, encoding;
    int handle;
  };
  std::vector<FontLookup> looked_up_;
  int remember_font(const char* name, const char* encoding, int handle) {
    looked_up_.push_back(FontLookup{name, encoding, handle});
    return handle;
  }
  std::string converted_;  // convert()'s buffer
  std::string shown_;      // show_text()'s escaped text
  // The open page's content (gather_page()), its stream and the stream's
  // own write function, while the kit gathers.
  std::string content_;
  HPDF_Stream gathering_ = nullptr;
  HPDF_Stream_Write_Func stream_write_ = nullptr;
  // pack()'s compressor, made at the first page, and its output.
  z_stream packer_{};
  bool packer_ready_ = false;
  std::vector<Bytef> packed_;
  size_t packed_len_ = 0;
  // close()'s bytes not yet handed to the writer, and whether it failed.
  std::vector<HPDF_BYTE> saved_;
  bool save_failed_ = false;
  // put_number()'s texts, by the number's bits.
  struct NumberText {
    uint32_t bits = 0;
    uint8_t len = 0;  // 0: none kept
    char text[15] = {};
  };
  std::array<NumberText, 256> numbers_{};
  std::map<std::string, std::string> user_fonts_;
  std::map<std::string, ByteMap> maps_;
  std::vector<HPDF_Image> images_;
  std::vector<std::string> actions_;
};

}  // namespace

std::unique_ptr<PdfKit> pdfkit_new(const char* host_encoding, const char* field_code_page) {
  return std::make_unique<HaruKit>(host_encoding, field_code_page);
}

const PdfEncoding* pdf_encodings() { return kEncodings; }

const PdfEncoding* pdf_encoding_find(const char* name) {
  if (name == nullptr) return nullptr;
  if (strcasecmp(name, "auto") == 0) return &kEncodings[0];
  for (const PdfEncoding* e = kEncodings; e->name != nullptr; ++e)
    if (strcasecmp(e->name, name) == 0 || strcasecmp(e->haru, name) == 0) return e;
  return nullptr;
}
