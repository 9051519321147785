// Text boxes and rich text of the PDF report, and the text runs of a
// print line: the fonts, positions and links a recording kit is given,
// and the drawn cases as real PDFs read back with poppler and qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/rptwdgt.h"
#include "foundation/coding.h"
#include "report/internal/pmpdf.h"
#include "report/pm.h"
#include "support/child.h"
#include "support/pdfkit_record.h"
#include "support/tempdir.h"

namespace {

size_t text_test_sink(void* opaque, const void* data, size_t len) {
  static_cast<std::string*>(opaque)->append(static_cast<const char*>(data), len);
  return len;
}

// A set-up PDF report (letter, 80 columns of 7.2 points, rows of 12, base
// size 12) over a recording kit, its first page open.
struct TextTestReport {
  std::string bytes;
  RecordingPdfKit* kit;
  std::unique_ptr<PmPdfBlk> blk;
  TextTestReport() {
    auto rec = std::make_unique<RecordingPdfKit>(pdfkit_new("auto", "ISO-8859-15"));
    kit = rec.get();
    blk = pmpdf_new(std::move(rec), "auto", 80, 60, nullptr);
    kit->begin_document(text_test_sink, &bytes);
    const std::string none(kPmCtlLen, ' ');
    EXPECT_EQ(complete_initialization(blk.get(), PmPdfCtl{0, none.data(), none.data()}), 1);
    kit->clear();
  }
  // The document ended into `path`.
  void save(const std::string& path) {
    EXPECT_EQ(end_page(blk.get()), 1);
    EXPECT_EQ(blk->document->close(), 1);
    write_file(path, bytes);
  }
};

std::vector<uint8_t> text_test_widget(uint8_t type, uint8_t font = kPdfNull) {
  std::vector<uint8_t> w(RWDGT_SIZE, 0);
  uint8_t* d = w.data() + RWDGT_DEF;
  std::memset(d + RWD_TEXT, ' ', kRwdTextLen);
  d[RWD_WTYPE] = type;
  d[RWD_BORDER] = kBorderNone;
  d[RWD_FONT] = font;
  d[RWD_FONT_SCALE] = kPdfNull;
  d[RWD_BOLD] = '0';
  d[RWD_ITALIC] = '0';
  return w;
}

// What was shown, each piece with the font it was shown in ("Courier-Bold
// 12.000 text") and the text position it started at.
struct Shown {
  std::string font;
  std::string text;
  double x, y;
};
std::vector<Shown> shown_pieces(const RecordingPdfKit& kit) {
  std::map<int, std::string> names;
  std::string font;
  double x = 0, y = 0;
  std::vector<Shown> out;
  for (const std::string& call : kit.calls()) {
    char name[64];
    int handle = 0;
    double size = 0;
    if (std::sscanf(call.c_str(), "findfont(\"%63[^\"]\", %*[^)]) = %d", name, &handle) == 2) names[handle] = name;
    if (std::sscanf(call.c_str(), "setfont(%d, %lf)", &handle, &size) == 2) {
      char b[96];
      std::snprintf(b, sizeof b, "%s %.3f", names[handle].c_str(), size);
      font = b;
    }
    std::sscanf(call.c_str(), "set_text_pos(%lf, %lf)", &x, &y);
    if (call.rfind("show2(\"", 0) == 0) {
      const size_t end = call.rfind("\", ");
      out.push_back(Shown{font, call.substr(7, end - 7), x, y});
    }
  }
  return out;
}

// The recorded calls that begin with `prefix`.
std::vector<std::string> text_test_calls(const RecordingPdfKit& kit, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& call : kit.calls())
    if (call.rfind(prefix, 0) == 0) out.push_back(call);
  return out;
}

std::string fonts_and_texts(const std::vector<Shown>& pieces) {
  std::string out;
  for (const Shown& s : pieces) out += (out.empty() ? "" : "|") + s.font + " " + s.text;
  return out;
}

TEST(PdfRichTextTags, TheTableFindsTagsByTheirNamesLength) {
  struct Case {
    const char* text;
    int code;
    size_t length;
  } cases[] = {
      {"<b>x", kTagB, 3},          {"<B>x", kTagB, 3},          {"</STRONG>", kTagBEnd, 9},
      {"<h2 class=x>", kTagH2, 12}, {"</h2 >", kTagH2 + 1, 6},   {"<h1 x>", 0, 6},
      {"<a href=\"x\">", kTagA, 12}, {"<big>", kTagBig, 5},      {"<br>", kTagBr, 4},
      {"<blockquote>", kTagBlockquote, 12},                      {"<zzz>", 0, 5},
      {"<font size=3", kTagFont, 12},                            {"b>", 0, 2},
      {"<sup>", kTagSup, 5},       {"</sub>", kTagSubEnd, 6},   {"<center>", kTagCenter, 8},
  };
  for (const Case& c : cases) {
    const size_t n = std::strlen(c.text);
    EXPECT_EQ(find_tag(c.text, n, 0), c.code) << c.text;
    EXPECT_EQ(tagLength(c.text, n, 0), c.length) << c.text;
  }
  EXPECT_TRUE(string_is_html(kWidgetText, "  \r\n<HTML>text"));
  EXPECT_TRUE(string_is_html(kWidgetRichText, "<html>"));
  EXPECT_FALSE(string_is_html(kWidgetLabel, "<html>"));
  EXPECT_FALSE(string_is_html(kWidgetText, "x<html>"));
}

TEST(PdfRichTextTags, FontSizesColoursAndAnchors) {
  struct Case {
    const char* tag;
    uint8_t from;
    uint8_t scale;
  } cases[] = {
      {"<font size=+30>", 10, 28}, {"<font size=-5>", 10, 5},  {"<font size=-15>", 10, 1},
      {"<font size=3>", 10, 3},    {"<font size=0>", 12, 12},  {"<font size=99>", 10, 28},
      {"<font SIZE=\"+2\">", 10, 12}, {"<font size=x>", 10, 10},
  };
  for (const Case& c : cases) {
    PdfFontState s;
    s.base_size = 10;
    s.scale = c.from;
    parse_font_tag(c.tag, &s);
    EXPECT_EQ(s.scale, c.scale) << c.tag;
  }
  PdfFontState s;
  s.base_size = 10;
  parse_font_tag("<font size=+30>", &s);
  EXPECT_DOUBLE_EQ(s.size, 100);
  parse_font_tag("<font color=#ff8000>", &s);
  EXPECT_DOUBLE_EQ(s.text_color.r, 1);
  EXPECT_NEAR(s.text_color.g, 128 / 255.0, 1e-12);
  EXPECT_DOUBLE_EQ(s.text_color.b, 0);
  parse_font_tag("<font color=#ff80>", &s);  // not three pairs: unchanged
  EXPECT_DOUBLE_EQ(s.text_color.r, 1);
  EXPECT_EQ(parse_anchor_tag("<a href=\"https://example.org/a}b\">"), "https://example.org/a}b");
  EXPECT_EQ(parse_anchor_tag("<a href=\"mailto:x@example.org"), "mailto:x@example.org");
  EXPECT_EQ(parse_anchor_tag("<a name=x>"), "");
  EXPECT_TRUE(link_target_allowed("HTTPS://example.org"));
  EXPECT_TRUE(link_target_allowed("mailto:x@example.org"));
  EXPECT_FALSE(link_target_allowed("javascript:alert(1)"));
  EXPECT_FALSE(link_target_allowed("file:///etc/passwd"));
  EXPECT_FALSE(link_target_allowed("http:"));
}

// The layouts of rich and plain texts in a box at (100, 700): the pieces
// shown in their fonts and sizes, and what the layout reports.
TEST(PdfRichTextLayout, FontsWrappingAndJustification) {
  struct Case {
    const char* what;
    uint8_t type;
    const char* text;
    int mode;
    double box_width;
    const char* pieces;   // font, size and text of each piece shown
    double height, width; // -1: not checked
  } cases[] = {
      {"bold for one word in type 59", 59, "<html><b>bold</b> plain", kTextLeft, 300,
       "Courier-Bold 12.000 bold|Courier 12.000  plain", -1, -1},
      {"heading 2 with an attribute", 59, "<html><h2 class=x>Head</h2>", kTextLeft, 300, "Times-Bold 24.000 Head", -1,
       -1},
      {"font size +30 and -5", 59, "<html><font size=+30>A</font><font size=-5>B</font>", kTextLeft, 300,
       "Courier 120.000 A|Courier 9.000 B", -1, -1},
      {"two words wrap at their blank", 59, "<html>AAAA BBBB", kTextLeft, 40,
       "Courier 12.000 AAAA|Courier 12.000 BBBB", -1, 28.8},
      {"a word wider than the box is cut", 20, "ABCDEFGH", kTextParagraph | kTextLeft, 21.6,
       "Courier 12.000 ABC|Courier 12.000 DEF|Courier 12.000 GH", -1, 21.6},
      {"right: the box width", 20, "AB CD", kTextParagraph | kTextRight, 100, "Courier 12.000 AB CD", -1, 100},
      {"left: the widest line", 20, "AB CD", kTextParagraph | kTextLeft, 100, "Courier 12.000 AB CD", -1, 36},
      {"tt and pre in Courier, br a new line", 59, "<html><font face=x size=+2>a<br>b</font><pre>c</pre>", kTextLeft,
       300, "Courier 13.200 a|Courier 13.200 b|Courier 12.000 c", -1, -1},
      {"an unknown tag is skipped", 59, "<html>a<zzz>b", kTextLeft, 300, "Courier 12.000 a|Courier 12.000 b", -1, -1},
      {"type 2 with blanks and <HTML>", 2, " \r\n<HTML><i>it</i>", kTextLeft, 300,
       "Courier 12.000  |Courier-Oblique 12.000 it", -1, -1},
      {"plain text drawn as it stands", 20, "<b>x</b>", kTextLeft, 300, "Courier 12.000 <b>x</b>", -1, -1},
      {"</p> ends a paragraph", 59, "<html><p>one</p>two", kTextLeft, 300, "Courier 12.000 one|Courier 12.000 two",
       -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextTestReport r;
    std::vector<uint8_t> w = text_test_widget(c.type);
    const PdfBox box{700, 100, 50, c.box_width};
    const PdfTextSize size = computeShortestBox(r.blk.get(), box, w.data(), c.text, c.mode, true);
    EXPECT_EQ(fonts_and_texts(shown_pieces(*r.kit)), c.pieces);
    if (c.width >= 0) {
      EXPECT_NEAR(size.width, c.width, 1e-9);
    }
    EXPECT_EQ(r.kit->take_error().error, 0u);
  }
}

// Where the pieces stand: a wrapped text's lines one leading apart from
// an ascender below the top; centred, right, sub- and superscript.
TEST(PdfRichTextLayout, PositionsOfLinesAndPieces) {
  TextTestReport r;
  const double ascender = r.kit->get_value("ascender", r.kit->get_value("font", 0)) * 12;
  const double descender = -r.kit->get_value("descender", r.kit->get_value("font", 0)) * 12;
  std::vector<uint8_t> w = text_test_widget(59);
  r.kit->clear();
  PdfTextSize size = computeShortestBox(r.blk.get(), PdfBox{700, 100, 50, 40}, w.data(), "<html>AAAA BBBB", kTextLeft, true);
  std::vector<Shown> s = shown_pieces(*r.kit);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_NEAR(s[0].y, 700 - ascender, 1e-3);
  EXPECT_NEAR(s[1].y, 700 - ascender - 12, 1e-3);
  EXPECT_NEAR(s[0].x, 100, 1e-9);
  EXPECT_NEAR(size.height, ascender + 12 + descender, 1e-3);
  // Centred between "<center>" and "</center>": (100 - 14.4) / 2 in.
  r.kit->clear();
  computeShortestBox(r.blk.get(), PdfBox{700, 100, 50, 100}, w.data(), "<html><center>AB</center>", kTextLeft, true);
  s = shown_pieces(*r.kit);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NEAR(s[0].x, 100 + (100 - 14.4) / 2, 1e-9);
  // Measuring only draws nothing.
  r.kit->clear();
  size = computeShortestBox(r.blk.get(), PdfBox{700, 100, 50, 100}, w.data(), "<html>AB", kTextLeft, false);
  EXPECT_TRUE(r.kit->calls_of("show2").empty());
  EXPECT_NEAR(size.width, 14.4, 1e-9);
  // Sub- and superscript: a rise of half the cap height down and up.
  r.kit->clear();
  computeShortestBox(r.blk.get(), PdfBox{700, 100, 50, 100}, w.data(), "<html>a<sub>b</sub><sup>c</sup>", kTextLeft,
                     true);
  const double cap = r.kit->get_value("capheight", r.kit->get_value("font", 0)) * 12;
  char down[64], up[64];
  std::snprintf(down, sizeof down, "set_value(\"textrise\", %.3f) = 1", -0.5 * cap);
  std::snprintf(up, sizeof up, "set_value(\"textrise\", %.3f) = 1", 0.5 * cap);
  const auto rises = text_test_calls(*r.kit, "set_value(\"textrise\"");
  EXPECT_NE(std::find(rises.begin(), rises.end(), down), rises.end());
  EXPECT_NE(std::find(rises.begin(), rises.end(), up), rises.end());
  // A red font, then black again.
  r.kit->clear();
  computeShortestBox(r.blk.get(), PdfBox{700, 100, 50, 100}, w.data(), "<html><font color=#ff0000>r</font>k", kTextLeft,
                     true);
  const auto colours = r.kit->calls_of("setcolor");
  EXPECT_NE(std::find(colours.begin(), colours.end(), "setcolor(\"fill\", 1.000, 0.000, 0.000) = 1"), colours.end());
  EXPECT_EQ(colours.back(), "setcolor(\"fill\", 0.000, 0.000, 0.000) = 1");
}

// Full justification of one line: "a  b c" has two gaps (a blank after a
// blank is no gap).
TEST(PdfRichTextLayout, FullJustificationSpreadsOverTheGaps) {
  TextTestReport r;
  std::vector<uint8_t> w = text_test_widget(20);
  computeShortestBox(r.blk.get(), PdfBox{700, 100, 12, 72}, w.data(), "a  b c", kTextFull, true);
  char want[64];
  std::snprintf(want, sizeof want, "set_value(\"wordspacing\", %.3f) = 1", (72 + 0.072 - 6 * 7.2) / 2);
  const auto spacing = text_test_calls(*r.kit, "set_value(\"wordspacing\"");
  ASSERT_EQ(spacing.size(), 2u);
  EXPECT_EQ(spacing[0], want);
  EXPECT_EQ(spacing[1], "set_value(\"wordspacing\", 0.000) = 1");
}

// Hostile nesting: 45 "<b>" deep and closing tags without openers draw
// without fault and end in the base font; a character wider than the box
// ends the walk.
TEST(PdfRichTextLayout, HostileNestingAndNarrowBoxes) {
  TextTestReport r;
  std::vector<uint8_t> w = text_test_widget(59);
  std::string deep = "<html>";
  for (int i = 0; i < 45; ++i) deep += "<b>";
  deep += "deep";
  for (int i = 0; i < 45; ++i) deep += "</b>";
  deep += "</i></b></font></h1>base";
  computeShortestBox(r.blk.get(), PdfBox{700, 100, 50, 300}, w.data(), deep, kTextLeft, true);
  std::vector<Shown> s = shown_pieces(*r.kit);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].font, "Courier-Bold 12.000");
  EXPECT_EQ(s[1].font, "Courier 12.000");
  EXPECT_EQ(s[1].text, "base");
  EXPECT_EQ(r.kit->take_error().error, 0u);
  // One character wider than the box: each line keeps its first one.
  r.kit->clear();
  const PdfTextSize size =
      computeShortestBox(r.blk.get(), PdfBox{700, 100, 50, 1}, w.data(), "<html>WW W", kTextLeft, true);
  s = shown_pieces(*r.kit);
  EXPECT_EQ(fonts_and_texts(s), "Courier 12.000 W|Courier 12.000 W|Courier 12.000 W");
  EXPECT_GT(size.height, 24);
  // A long text grows the line buffer past its first 2048 bytes.
  r.kit->clear();
  const std::string long_word(5000, 'x');
  computeShortestBox(r.blk.get(), PdfBox{700, 100, 50, 100000}, w.data(), "<html>" + long_word, kTextLeft, false);
  EXPECT_EQ(r.kit->take_error().error, 0u);
}

// Links: an https target becomes a URI annotation of the whole address
// (a "}" included), javascript: and file: none; the text is drawn either
// way.
TEST(PdfRichTextLinks, OnlyWebAndMailTargetsBecomeLinks) {
  TempDir dir;
  struct Case {
    const char* target;
    bool link;
  } cases[] = {
      {"https://example.org/a}b?q=1", true},
      {"MAILTO:someone@example.org", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TextTestReport r;
    std::vector<uint8_t> w = text_test_widget(59);
    const std::string text = std::string("<html>see <a href=\"") + c.target + "\">here</a> now";
    computeShortestBox(r.blk.get(), PdfBox{700, 100, 50, 300}, w.data(), text, kTextLeft, true);
    EXPECT_EQ(r.kit->calls_of("create_link").size(), c.link ? 1u : 0u);
    const std::string path = dir.file("link.pdf");
    r.save(path);
    EXPECT_EQ(run_child({"/usr/bin/qpdf", "--check", path}).status, 0);
    const std::string json = run_child({"/usr/bin/qpdf", "--json", path}).out;
    EXPECT_EQ(json.find("/URI") != std::string::npos, c.link) << json.substr(0, 2000);
    if (c.link) {
      const std::string escaped = std::string("\"u:") + c.target + "\"";
      EXPECT_NE(json.find(escaped), std::string::npos) << escaped;
    }
    const std::string text_out = run_child({"/usr/bin/pdftotext", path, "-"}).out;
    EXPECT_NE(text_out.find("see here now"), std::string::npos) << text_out;
  }
}

// Drawn as a real PDF: the fonts a rich text asks for, its words, and
// ISO-8859-15 letters shown as themselves.
TEST(PdfRichTextLayout, ARichTextIsARealPdf) {
  TempDir dir;
  TextTestReport r;
  std::vector<uint8_t> w = text_test_widget(59);
  draw_text_box(r.blk.get(), w.data(), PdfBox{700, 100, 50, 400},
                "<html>Plain <b>bold</b> <i>it</i> <h2>Big</h2>Caf\xe9 \xa4 5", kTextLeft);
  // The text position is put back and the default font selected.
  const auto fonts = r.kit->calls_of("setfont");
  ASSERT_FALSE(fonts.empty());
  EXPECT_EQ(fonts.back().substr(0, 9), "setfont(0");
  const std::string path = dir.file("rich.pdf");
  r.save(path);
  EXPECT_EQ(run_child({"/usr/bin/qpdf", "--check", path}).status, 0);
  const std::string listed = run_child({"/usr/bin/pdffonts", path}).out;
  for (const char* f : {"Courier ", "Courier-Bold ", "Courier-Oblique ", "Times-Bold "})
    EXPECT_NE(listed.find(f), std::string::npos) << f << listed;
  const std::string text = run_child({"/usr/bin/pdftotext", path, "-"}).out;
  EXPECT_NE(text.find("Plain bold it"), std::string::npos) << text;
  EXPECT_NE(text.find("Big"), std::string::npos) << text;
  EXPECT_NE(text.find("Caf\xc3\xa9 \xe2\x82\xac 5"), std::string::npos) << text;
}

// The text runs of a print line, each drawn as its widget: plain before,
// inside and after the spans.
TEST(PdfTextRuns, SpansAttributesAndColoursMakeTheRunsWidgets) {
  struct Case {
    const char* what;
    std::vector<PlbSpan> spans;
    const char* pieces;
  } cases[] = {
      {"ten letters, bold over 4 to 6", {{kPlbBright, 4, 3, 0, {}}},
       "Courier 12.000 ABC|Courier-Bold 12.000 DEF|Courier 12.000 GHIJ"},
      {"no spans", {}, "Courier 12.000 ABCDEFGHIJ"},
      {"a span from column 1, underlined", {{kPlbUnderline, 1, 2, 0, {}}}, "Courier 12.000 AB|Courier 12.000 CDEFGHIJ"},
      {"two spans, the second beyond the text", {{kPlbBright, 2, 1, 0, {}}, {kPlbBright, 9, 10, 0, {}}},
       "Courier 12.000 A|Courier-Bold 12.000 B|Courier 12.000 CDEFGH|Courier-Bold 12.000 IJ"},
      {"overlapping spans", {{0, 1, 5, 0x60, {}}, {kPlbBright, 3, 4, 0, {}}},
       "Courier 12.000 ABCDE|Courier-Bold 12.000 F|Courier 12.000 GHIJ"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextTestReport r;
    pm_blk pm{};
    pm.priv = r.blk.get();
    r.blk->first_page_pending = 0;
    std::string text = "ABCDEFGHIJ";
    PLB line{text.data(), nullptr, nullptr, uint16_t(text.size()), c.spans.empty() ? nullptr : c.spans.data(),
             uint8_t(c.spans.size()), PLB_CR_LINE_CNT, 1, nullptr, nullptr};
    EXPECT_EQ(pdf_write(&pm, &line), 1);
    EXPECT_EQ(fonts_and_texts(shown_pieces(*r.kit)), c.pieces);
    pm.priv = nullptr;
  }
  // The widget of a run: its fields by role.
  TextTestReport r;
  r.blk->default_font = 3;
  uint8_t w[RWDGT_SIZE];
  struct Fake {
    uint32_t attr;
    uint8_t colour;
    char bold, uline, bg;
    const char* fg_rgb;
    const char* bg_rgb;
  } fakes[] = {
      {0, 0x00, '0', '0', '0', "0,0,0,0", "0,0,0,0"},
      {kPlbBright | kPlbUnderline, 0x62, '1', '1', '1', "255,0,0,1", "0,0,255,1"},
      {kPlbUnderline, 0x20, '0', '1', '0', "0,0,255,1", "0,0,0,0"},
      {kPlbBright, 0x0F, '1', '0', '1', "0,0,0,0", "153,153,153,1"},
  };
  for (const Fake& f : fakes) {
    make_fake(r.blk.get(), w, 7, 12, 5, f.attr, f.colour);
    const uint8_t* d = w + RWDGT_DEF;
    EXPECT_EQ(int32_t(get_le32(d + RWD_KIND)), 6);
    EXPECT_EQ(d[RWD_WTYPE], 20);
    EXPECT_EQ(d[RWD_BORDER], 5);
    EXPECT_EQ(d[RWD_FONT], 3);
    EXPECT_EQ(d[RWD_FONT_SCALE], 10);
    EXPECT_EQ(get_le32(d + RWD_ROWS), 1u);
    EXPECT_EQ(get_le32(d + RWD_COLS), 5u);
    EXPECT_EQ(get_le32(w + RWDGT_ROW), 7u);
    EXPECT_EQ(get_le32(w + RWDGT_COL), 12u);
    EXPECT_EQ(get_le32(w + RWDGT_ITEM), 0u);
    EXPECT_EQ(d[RWD_VALIGN], 1);
    EXPECT_EQ(d[RWD_HTEXT_POS], 2);
    EXPECT_EQ(char(d[RWD_BOLD]), f.bold);
    EXPECT_EQ(char(w[RWDGT_ULINE]), f.uline);
    EXPECT_EQ(char(d[RWD_BG_FLAG]), f.bg);
    auto rgb = [&](size_t off) {
      const PdfColor c = wdgt_color(w, off);
      return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
             std::to_string(c.present);
    };
    EXPECT_EQ(rgb(RWD_COLOUR1), f.fg_rgb);
    EXPECT_EQ(rgb(RWD_COLOUR2), f.bg_rgb);
  }
}

// A run is clipped to its own box whatever its characters: a descender or
// a bar reaches below the row's lower edge (the baseline sits the font's
// descent above it) and is cut there, and the clip holds the run's show.
TEST(PdfTextRuns, EveryRunIsClippedToItsOwnBox) {
  for (const char* text : {"ABC 123", "gjpqy |"}) {
    SCOPED_TRACE(text);
    TextTestReport r;
    pm_blk pm{};
    pm.priv = r.blk.get();
    r.blk->first_page_pending = 0;
    std::string t = text;
    PLB line{t.data(), nullptr, nullptr, uint16_t(t.size()), nullptr, 0, PLB_CR_LINE_CNT, 1, nullptr, nullptr};
    EXPECT_EQ(pdf_write(&pm, &line), 1);
    uint8_t w[RWDGT_SIZE];
    make_fake(r.blk.get(), w, pm.line_no, 1, uint16_t(t.size()), 0, 0);
    PdfBox outer{}, inner{};
    compute_exterior(r.blk.get(), &outer, pm.line_no, 1, w);
    compute_interior(r.blk.get(), &inner, w, outer);
    char want[160];
    std::snprintf(want, sizeof want, "rect(%.3f, %.3f, %.3f, %.3f) = 1", inner.left, inner.top - inner.height, inner.width,
                  inner.height);
    const std::vector<std::string>& calls = r.kit->calls();
    const auto rect = std::find(calls.begin(), calls.end(), std::string(want));
    ASSERT_NE(rect, calls.end()) << want << "\n" << ::testing::PrintToString(calls);
    ASSERT_NE(rect + 1, calls.end());
    EXPECT_EQ(rect[1], "clip() = 1");
    const auto show = std::find_if(rect, calls.end(), [&](const std::string& c) { return c.rfind("show2(", 0) == 0; });
    ASSERT_NE(show, calls.end());
    EXPECT_NE(show->find(t), std::string::npos) << *show;
    EXPECT_EQ(std::find(rect, show, "restore() = 1"), show) << "the clip is undone before the show";
    pm.priv = nullptr;
  }
}

}  // namespace
