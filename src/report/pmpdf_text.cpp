// Text boxes of the PDF report (internal/pmpdf.h): one layout routine,
// computeShortestBox, measures a widget's text in a box and paints it,
// on one line or wrapped and justified; HTML texts change font, size,
// style, colour and alignment and make links through a table of 47 tags.
//
// What holds:
// - The font states are a stack of 40 levels; pushes beyond the 40th keep
//   the 40th level's state and are counted, so that their pops unwind
//   them first; a pop below level 0 leaves level 0.
// - A wrapped line always keeps its first character, so the walk moves on
//   even when one character is wider than the box.
// - A link target is handed to the kit as a value, and only http, https
//   and mailto targets become links; any other is drawn as text, logged.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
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

namespace {

enum class TagStack : uint8_t { kNone, kPush, kPop };
struct PdfTag {
  const char* name;
  size_t len;
  TagStack stack;
  uint8_t code;
};
constexpr PdfTag tag(const char* name, TagStack stack, uint8_t code) {
  return PdfTag{name, std::char_traits<char>::length(name), stack, code};
}
constexpr TagStack kPush = TagStack::kPush, kPop = TagStack::kPop, kNone = TagStack::kNone;
// Searched in this order; the first whose name matches decides.
constexpr PdfTag kTags[] = {
    tag("<b>", kPush, kTagB),
    tag("</b>", kPop, kTagBEnd),
    tag("<strong>", kPush, kTagB),
    tag("</strong>", kPop, kTagBEnd),
    tag("<i>", kPush, kTagI),
    tag("</i>", kPop, kTagIEnd),
    tag("<em>", kPush, kTagI),
    tag("</em>", kPop, kTagIEnd),
    tag("<a", kNone, kTagA),
    tag("</a>", kNone, kTagAEnd),
    tag("<h1>", kPush, kTagH1),
    tag("</h1>", kPop, kTagH1End),
    tag("<h2", kPush, kTagH2),
    tag("</h2", kPop, kTagH2 + 1),
    tag("<h3>", kPush, kTagH3),
    tag("</h3>", kPop, kTagH3 + 1),
    tag("<h4>", kPush, kTagH4),
    tag("</h4>", kPop, kTagH4 + 1),
    tag("<h5>", kPush, kTagH5),
    tag("</h5>", kPop, kTagH5 + 1),
    tag("<h6>", kPush, kTagH6),
    tag("</h6>", kPop, kTagH6End),
    tag("<tt>", kPush, kTagTt),
    tag("</tt>", kPop, kTagTtEnd),
    tag("<big>", kPush, kTagBig),
    tag("</big>", kPop, kTagBigEnd),
    tag("<small>", kPush, kTagSmall),
    tag("</small>", kPop, kTagSmallEnd),
    tag("<font", kPush, kTagFont),
    tag("</font>", kPop, kTagFontEnd),
    tag("<u>", kPush, kTagU),
    tag("</u>", kPop, kTagUEnd),
    tag("<center>", kPush, kTagCenter),
    tag("</center>", kPop, kTagCenterEnd),
    tag("<br>", kNone, kTagBr),
    tag("<p>", kPush, kTagP),
    tag("</p>", kPop, kTagPEnd),
    tag("<pre>", kPush, kTagPre),
    tag("</pre>", kPop, kTagPreEnd),
    tag("<blockquote>", kPush, kTagBlockquote),
    tag("</blockquote>", kPop, kTagBlockquoteEnd),
    tag("<code>", kPush, kTagCode),
    tag("</code>", kPop, kTagCodeEnd),
    tag("<sub>", kPush, kTagSub),
    tag("</sub>", kPop, kTagSubEnd),
    tag("<sup>", kPush, kTagSup),
    tag("</sup>", kPop, kTagSupEnd),
};
static_assert(std::size(kTags) == kPdfTagCount);

const PdfTag* tag_row(const char* text, size_t len, size_t pos) {
  if (pos >= len || text[pos] != '<') return nullptr;
  for (const PdfTag& t : kTags)
    if (len - pos >= t.len && strncasecmp(text + pos, t.name, t.len) == 0) return &t;
  return nullptr;
}

TagStack stack_of(int code) {
  for (const PdfTag& t : kTags)
    if (t.code == code) return t.stack;
  return TagStack::kNone;
}

// Heading scale codes of h1 to h6.
constexpr uint8_t kHeadingScale[6] = {21, 20, 19, 18, 17, 16};
constexpr uint8_t kFontTimes = 9;
constexpr uint8_t kFontCourier = 1;
constexpr uint8_t kScaleMin = 1, kScaleMax = 28;
constexpr double kRiseSub = -0.5, kRiseSup = 0.5;
constexpr size_t kLineBufferStart = 2048;
constexpr int kStackLevels = 40;
constexpr uint32_t kLogLinks = 2;  // a refused link target, with the kit's errors
// The kit's range of word spacing.
constexpr double kWordSpacingMin = -30, kWordSpacingMax = 300;

void set_word_spacing(PdfKit* kit, double ws) {
  kit->set_value("wordspacing", std::clamp(ws, kWordSpacingMin, kWordSpacingMax));
}

// Case-insensitive search of `what` in `in`.
size_t find_nocase(std::string_view in, std::string_view what) {
  if (what.size() > in.size()) return std::string_view::npos;
  for (size_t i = 0; i + what.size() <= in.size(); ++i)
    if (strncasecmp(in.data() + i, what.data(), what.size()) == 0) return i;
  return std::string_view::npos;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The font-state stack.
struct FontStack {
  std::array<PdfFontState, kStackLevels> level{};
  int top = 0;
  int over = 0;  // pushes beyond the last level, unwound first
  PdfFontState& cur() { return level[size_t(top)]; }
  void push(const PdfFontState& s) {
    if (top + 1 < kStackLevels) level[size_t(++top)] = s;
    else ++over;
  }
  void pop() {
    if (over > 0) --over;
    else if (top > 0) --top;
  }
};

// The largest metrics of the fonts met on a line.
struct LineMetrics {
  double ascender = 0, descender = 0, leading = 0, cap_height = 0;
  void raise(const PdfFontState& s) {
    ascender = std::max(ascender, s.ascender);
    descender = std::max(descender, s.descender);
    leading = std::max(leading, s.leading);
    cap_height = std::max(cap_height, s.cap_height);
  }
};

// What ends a paragraph at a position.
enum class MarkerKind : uint8_t { kNone, kChar, kEnd, kTag };
struct Marker {
  MarkerKind kind = MarkerKind::kNone;
  int code = 0;  // a tag's code
};

// The layout of one text in one box.
struct Layout {
  PmPdfBlk* blk = nullptr;
  PdfKit* kit = nullptr;
  const uint8_t* widget = nullptr;
  PdfFontWidget fw{};
  const char* text = nullptr;
  size_t len = 0;
  size_t pos = 0;
  size_t line_start = 0;
  PdfBox box{};
  double x = 0, y = 0;
  double height = 0, widest = 0;
  int just = kTextLeft;
  bool paragraph = false, html = false, centred = false;
  double tolerance = 0;
  std::vector<char> line;  // characters of the current font on the line
  size_t line_len = 0;
  size_t buf_start = 0;    // the text position of line[0]
  int gaps = 0;            // word gaps on the line
  int buf_gaps = 0;        // of them in the buffer
  size_t last_blank = 0;   // buffer position of the last blank
  double painted = 0;      // width of the line in earlier fonts
  bool paint = false;
  FontStack stack, snapshot;
  LineMetrics metrics;
  bool first_line = true;
  std::string link;        // a pending link target
  int number = 0;          // the widget's number, for the log
};

// ----------------------------------------------------------------- fonts

void state_metrics(Layout& l, PdfFontState* s) {
  if (s->font < 0) return;
  s->leading = s->size;
  s->ascender = l.kit->get_value("ascender", s->font) * s->size;
  s->descender = -l.kit->get_value("descender", s->font) * s->size;
  s->cap_height = l.kit->get_value("capheight", s->font) * s->size;
}

// The state's font handle by its font number, bold and italic; a font that
// cannot be found keeps the previous handle.
void load_font(Layout& l, PdfFontState* s) {
  const int handle = find_font(l.blk, s->font_no, s->bold, s->italic, &l.fw);
  if (handle != -1) s->font = handle;
  catch_errors(l.blk);
}

// Makes the state's font current: fill colour, font and size, underline,
// text rise; its metrics.
void select_font_font(Layout& l, PdfFontState* s) {
  PdfKit* kit = l.kit;
  kit->setcolor("fill", s->text_color.r, s->text_color.g, s->text_color.b);
  if (s->font >= 0) kit->setfont(s->font, s->size);
  state_metrics(l, s);
  kit->set_parameter("underline", s->underline == '1' ? "true" : "false");
  kit->set_value("textrise", s->rise * s->cap_height);
  catch_errors(l.blk);
}

double getStringWidth(Layout& l, const PdfFontState& s, const char* text, size_t len) {
  if (s.font < 0 || len == 0) return 0;
  const double w = l.kit->stringwidth2(text, len, s.font, s.size);
  catch_errors(l.blk);
  return w;
}

// The font a widget's text starts in: its font number (null: the
// report's default), scale code and style flags.
struct WidgetFont {
  uint8_t font_no, scale;
  char bold, italic, underline;
};
WidgetFont widget_font(const PmPdfBlk* blk, const uint8_t* widget) {
  const uint8_t* d = widget + RWDGT_DEF;
  uint8_t font_no = d[RWD_FONT];
  if (font_is_null(font_no)) font_no = blk->default_font;
  return WidgetFont{font_no, d[RWD_FONT_SCALE], char(d[RWD_BOLD]), char(d[RWD_ITALIC]), char(widget[RWDGT_ULINE])};
}

void init_font_from_wdgt(Layout& l, int mode) {
  const WidgetFont wf = widget_font(l.blk, l.widget);
  select_font(l.blk, wf.font_no, wf.scale, wf.bold, wf.italic, wf.underline, &l.fw);
  PdfFontState& s = l.stack.cur();
  s = PdfFontState{};
  s.font = l.blk->current_font;
  s.font_no = wf.font_no;
  s.size = l.kit->get_value("fontsize", 0);
  s.base_size = s.size;
  s.scale = kScaleBase;
  s.bold = wf.bold == '1' ? '1' : '0';
  s.italic = wf.italic == '1' ? '1' : '0';
  s.underline = wf.underline == '1' ? '1' : '0';
  s.text_color = translate_rgb(wdgt_color(l.widget, RWD_COLOUR1));
  const PdfColor bg = wdgt_color(l.widget, RWD_COLOUR2);
  s.bg_color = color_is_null(bg) ? PDF_COLOR_WHITE : translate_rgb(bg);
  s.text_mode = mode & 31;
  select_font_font(l, &s);
}

// A scale code's size in a state.
void set_scale(PdfFontState* s, int scale) {
  s->scale = uint8_t(std::clamp(scale, int(kScaleMin), int(kScaleMax)));
  s->size = translate_font_scale(s->scale) * s->base_size;
}

// The effect of a tag on a new state; a link target into *link.
void read_tag(int code, std::string_view tag_text, PdfFontState* s, std::string* link) {
  switch (code) {
    case kTagB: s->bold = '1'; break;
    case kTagI: s->italic = '1'; break;
    case kTagA: *link = parse_anchor_tag(tag_text); break;
    case kTagH1:
    case kTagH2:
    case kTagH3:
    case kTagH4:
    case kTagH5:
    case kTagH6:
      set_scale(s, kHeadingScale[(code - kTagH1) / 2]);
      s->font_no = kFontTimes;
      s->bold = '1';
      break;
    case kTagFont: parse_font_tag(tag_text, s); break;
    case kTagTt:
    case kTagPre: s->font_no = kFontCourier; break;
    case kTagBig: set_scale(s, s->scale + 1); break;
    case kTagSmall: set_scale(s, s->scale - 1); break;
    case kTagU: s->underline = '1'; break;
    case kTagCenter: s->text_mode = kTextCentred; break;
    case kTagSub: s->rise = kRiseSub; break;
    case kTagSup: s->rise = kRiseSup; break;
    default: break;
  }
}

// Reads the tag at `at` into the stack: a push makes a changed copy
// current with its font loaded, a pop the level before; then the current
// font is selected. The tag's length.
size_t apply_tag(Layout& l, FontStack& st, size_t at, std::string* link) {
  const int code = find_tag(l.text, l.len, at);
  const size_t tl = tagLength(l.text, l.len, at);
  PdfFontState copy = st.cur();
  read_tag(code, std::string_view(l.text + at, tl), &copy, link);
  const TagStack action = stack_of(code);
  if (code != 0 && action == TagStack::kPush) {
    st.push(copy);
    if (st.over == 0) load_font(l, &st.cur());
  } else if (code != 0 && action == TagStack::kPop) {
    st.pop();
  }
  if (code == kTagCenter) l.centred = true;
  select_font_font(l, &st.cur());
  return tl;
}

// ----------------------------------------------------------------- painting

// Shows `n` characters at the kit's text position; a pending link target
// makes them an underlined link.
void show_piece(Layout& l, const PdfFontState& s, size_t from, size_t n) {
  if (n == 0) return;
  PdfKit* kit = l.kit;
  alog_log(l.blk->log, kPdfLogText, "%04d - {%f,%f} - %.*s\n", l.number, kit->get_value("textx", 0),
           kit->get_value("texty", 0), int(n), l.text + from);
  if (l.link.empty()) {
    kit->show2(l.text + from, n);
    catch_errors(l.blk);
    return;
  }
  const std::string target = std::move(l.link);
  l.link.clear();
  if (!link_target_allowed(target)) {
    alog_log(l.blk->log, kLogLinks, "link target %s is no http, https or mailto address: drawn as text\n",
             target.c_str());
    kit->show2(l.text + from, n);
    catch_errors(l.blk);
    return;
  }
  const double x0 = kit->get_value("textx", 0), y0 = kit->get_value("texty", 0);
  kit->set_parameter("underline", "true");
  kit->show2(l.text + from, n);
  kit->set_parameter("underline", s.underline == '1' ? "true" : "false");
  const double x1 = kit->get_value("textx", 0);
  const int action = kit->create_action_uri(target.c_str());
  if (action >= 0) kit->create_link(x0, y0, x1, y0 + s.size, action);
  catch_errors(l.blk);
}

// Paints the text from `from` to `to` at (x, y), starting from the font
// states of the line's start; the kit's text position is kept as x and y.
void paint_string(Layout& l, size_t from, size_t to) {
  FontStack st = l.snapshot;
  l.link.clear();
  select_font_font(l, &st.cur());
  l.kit->set_text_pos(l.x, l.y);
  size_t piece = from;
  size_t i = from;
  while (i < to) {
    if (l.html && l.text[i] == '<') {
      show_piece(l, st.cur(), piece, i - piece);
      l.link.clear();
      i += apply_tag(l, st, i, &l.link);
      piece = i;
    } else {
      ++i;
    }
  }
  if (piece < to) show_piece(l, st.cur(), piece, std::min(to, l.len) - piece);
  l.x = l.kit->get_value("textx", 0);
  l.y = l.kit->get_value("texty", 0);
  select_font_font(l, &l.stack.cur());
}

// ----------------------------------------------------------------- lines

// The line buffer, 2048 bytes at first, doubled whenever it is full.
void resizeLineBuffer(Layout& l) {
  if (l.line.empty()) l.line.resize(kLineBufferStart);
  while (l.line_len + 1 >= l.line.size()) l.line.resize(l.line.size() * 2);
}

void put_char(Layout& l, char c) {
  resizeLineBuffer(l);
  l.line[l.line_len++] = c;
  l.line[l.line_len] = '\0';
}

double buffer_width(Layout& l) { return getStringWidth(l, l.stack.cur(), l.line.data(), l.line_len); }

// The buffer measured: its width plus what earlier fonts painted.
double terminateAndMeasure(Layout& l) {
  resizeLineBuffer(l);
  l.line[l.line_len] = '\0';
  return buffer_width(l) + l.painted;
}

bool too_wide(Layout& l) { return terminateAndMeasure(l) >= l.box.width + l.tolerance; }

// Cuts the line: at its last blank when the buffer has one, else character
// by character until it fits; the text position moves back with it. A line
// keeps its first character.
void wrapText(Layout& l) {
  if (l.buf_gaps > 0) {
    l.line_len = l.last_blank;
    l.pos = l.buf_start + l.last_blank + 1;
    l.gaps -= 1;
    return;
  }
  const size_t keep = l.painted > 0 || l.buf_start > l.line_start ? 0 : 1;
  while (l.line_len > keep && terminateAndMeasure(l) >= l.box.width + l.tolerance) {
    --l.line_len;
    l.pos = l.buf_start + l.line_len;
  }
  l.pos = l.buf_start + l.line_len;
}

// The baseline of a new line: the first by the ascender, later ones by the
// leading, with the largest metrics met on the line.
void addOneLine(Layout& l) {
  l.metrics.raise(l.stack.cur());
  if (l.first_line) {
    l.y -= l.metrics.ascender;
    l.height += l.metrics.ascender;
    l.first_line = false;
  } else {
    l.y -= l.metrics.leading;
    l.height += l.metrics.leading;
  }
}

int line_justification(Layout& l) {
  const int mode = l.stack.cur().text_mode;
  return mode == kTextCentred ? kTextCentred : l.just;
}

void computeX(Layout& l, double width) {
  switch (line_justification(l)) {
    case kTextRight: l.x = l.box.left + l.box.width - width; break;
    case kTextCentred: l.x = l.box.left + (l.box.width - width) / 2; break;
    case kTextFull:
      l.x = l.box.left;
      if (l.gaps > 0) set_word_spacing(l.kit, (l.box.width + l.tolerance - width) / l.gaps);
      break;
    default: l.x = l.box.left; break;
  }
  catch_errors(l.blk);
}

void updateWidestLine(Layout& l, double width) {
  const int j = line_justification(l);
  if (j == kTextRight || j == kTextCentred) l.widest = l.box.width;
  else l.widest = std::max(l.widest, width);
}

// The line from its start to `end` painted when asked; the next line
// starts at the position with fresh counts and a snapshot of the states.
void finish_line(Layout& l, size_t end, double width, bool new_line) {
  computeX(l, width);
  l.gaps = 0;
  if (new_line) addOneLine(l);
  if (l.paint && new_line) paint_string(l, l.line_start, end);
  l.kit->set_value("wordspacing", 0);
  updateWidestLine(l, width);
  l.snapshot = l.stack;
  l.line_start = l.pos;
  l.buf_start = l.pos;
  l.line_len = 0;
  l.buf_gaps = 0;
  l.painted = 0;
  l.metrics = LineMetrics{};
  l.metrics.raise(l.stack.cur());
}

// A line too wide for the box: cut and finished.
void wrap_line(Layout& l) {
  wrapText(l);
  const size_t end = l.buf_start + l.line_len;
  const double width = terminateAndMeasure(l);
  finish_line(l, end, width, true);
}

Marker isEndParag(Layout& l) {
  if (l.pos >= l.len || l.text[l.pos] == '\0') return Marker{MarkerKind::kEnd, 0};
  const char c = l.text[l.pos];
  if (c == '\n' || c == '\r' || c == char(com->com_end_parag)) return Marker{MarkerKind::kChar, 0};
  if (c == '<') {
    const int code = find_tag(l.text, l.len, l.pos);
    switch (code) {
      case kTagBr:
      case kTagH1End:
      case kTagH2 + 1:
      case kTagH3 + 1:
      case kTagH4 + 1:
      case kTagH5 + 1:
      case kTagH6End:
      case kTagCenter:
      case kTagCenterEnd:
      case kTagPEnd: return Marker{MarkerKind::kTag, code};
      default: break;
    }
  }
  return Marker{};
}

// The end of a paragraph: false when the line was too wide and was wrapped
// instead (the walk goes on from the cut). Line breaks and "</p>" are
// skipped; the other tags stay to be read.
bool handleEndParagraph(Layout& l, const Marker& m) {
  if (l.line_len > 0 && too_wide(l)) {
    wrap_line(l);
    return false;
  }
  const size_t end = l.pos;
  const double width = terminateAndMeasure(l);
  if (m.kind == MarkerKind::kChar || m.kind == MarkerKind::kEnd) l.pos += m.kind == MarkerKind::kChar ? 1 : 0;
  else if (m.code == kTagBr || m.code == kTagPEnd) l.pos += tagLength(l.text, l.len, l.pos);
  finish_line(l, end, width, true);
  return true;
}

void handleWhiteSpace(Layout& l) {
  if (l.line_len > 0 && too_wide(l)) {
    wrap_line(l);
    return;
  }
  ++l.gaps;
  ++l.buf_gaps;
  l.last_blank = l.line_len;
  put_char(l, ' ');
  ++l.pos;
}

void handleHTMLTag(Layout& l) {
  if (l.line_len > 0 && too_wide(l)) {
    wrap_line(l);
    return;
  }
  l.painted += buffer_width(l);
  l.line_len = 0;
  l.buf_gaps = 0;
  std::string measured_link;  // links are the painting's
  l.pos += apply_tag(l, l.stack, l.pos, &measured_link);
  l.buf_start = l.pos;
  l.metrics.raise(l.stack.cur());
}

// The widest line of a one-line text `tw` wide in `box`: its own width; a
// right or centred text that fits (within `tolerance`) takes the box.
double line_widest(const PdfBox& box, int just, double tw, double tolerance) {
  const bool fits = tw < box.width + tolerance;
  return fits && (just == kTextRight || just == kTextCentred) ? box.width : tw;
}

// Where a one-line text `tw` wide starts in `box` by the justification
// `just`; a full one is spread over its word gaps through the kit's word
// spacing (`*spread` then true).
double line_x(PdfKit* kit, const PdfBox& box, int just, double tolerance, std::string_view text, double tw,
              bool* spread) {
  *spread = false;
  switch (just) {
    case kTextRight: return box.left + box.width - tw;
    case kTextCentred: return box.left + (box.width - tw) / 2;
    case kTextFull: {
      int blanks = 0;
      for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == ' ' && (i == 0 || text[i - 1] != ' ')) ++blanks;
      if (blanks > 0) set_word_spacing(kit, (box.width + tolerance - tw) / blanks);
      *spread = blanks > 0;
      return box.left;
    }
    default: return box.left;
  }
}

// One line: placed by the justification, spread over the word gaps when
// full.
void clipWidgetText(Layout& l) {
  const PdfFontState& s = l.stack.cur();
  const double tw = getStringWidth(l, s, l.text, l.len);
  l.widest = line_widest(l.box, l.just, tw, l.tolerance);
  l.height += s.leading;
  l.y = l.box.top - s.leading + s.descender;
  bool spread;
  l.x = line_x(l.kit, l.box, l.just, l.tolerance, std::string_view(l.text, l.len), tw, &spread);
  if (l.paint) {
    l.kit->set_text_pos(l.x, l.y);
    show_piece(l, s, 0, l.len);
  }
  l.kit->set_value("wordspacing", 0);
  catch_errors(l.blk);
}

void walk(Layout& l) {
  l.y = l.box.top;
  l.snapshot = l.stack;
  l.metrics.raise(l.stack.cur());
  for (;;) {
    const Marker m = isEndParag(l);
    if (m.kind != MarkerKind::kNone) {
      const bool finished = handleEndParagraph(l, m);
      if (!finished) continue;
      if (m.kind == MarkerKind::kEnd) break;
      if (m.kind == MarkerKind::kChar || m.code == kTagBr || m.code == kTagPEnd) continue;
    }
    const char c = l.text[l.pos];
    if (c == ' ') handleWhiteSpace(l);
    else if (c == '<' && l.html) handleHTMLTag(l);
    else {
      put_char(l, c);
      ++l.pos;
    }
  }
  l.height += l.stack.cur().descender;
}

// ----------------------------------------------------------------- one line

// The layout's tolerance of a line's width: a hundredth of a column.
double width_tolerance(const PmPdfBlk* blk) { return 0.01 * blk->column_width; }

// A one-line text (no paragraph, no HTML) measured in its widget's font,
// which is chosen but not selected: its height is the font's size, its
// width is measured only when `width` asks (else 0). False when no font
// loads or the kit would refuse its size; the full layout then measures.
bool measure_line(PmPdfBlk* blk, const PdfBox& box, const uint8_t* widget, std::string_view text, int mode,
                  bool width, PdfTextSize* out) {
  const uint8_t* d = widget + RWDGT_DEF;
  const PdfFontWidget fw{d[RWD_WTYPE], d + RWD_RES};
  const WidgetFont wf = widget_font(blk, widget);
  const PdfFontChoice c = choose_drawn_font(blk, wf.font_no, wf.scale, wf.bold, wf.italic, &fw);
  catch_errors(blk);
  if (c.handle < 0 || !(c.size > 0 && c.size <= kPdfKitMaxFontSize)) return false;
  double tw = 0;
  if (width) {
    tw = blk->document->stringwidth2(text.data(), text.size(), c.handle, c.size);
    catch_errors(blk);
  }
  out->height = c.size;
  out->width = width ? line_widest(box, mode & 31, tw, width_tolerance(blk)) : 0;
  return true;
}

// A one-line text painted in its widget's font and colour, placed by the
// justification and spread over its word gaps when full, in a saved
// state. Its width is measured where the place needs it or `size` asks
// for the widest line (else the size's width is 0).
PdfTextSize paint_line(PmPdfBlk* blk, const PdfBox& box, const uint8_t* widget, std::string_view text, int mode,
                       bool size) {
  PdfKit* kit = blk->document.get();
  const uint8_t* d = widget + RWDGT_DEF;
  const PdfFontWidget fw{d[RWD_WTYPE], d + RWD_RES};
  const WidgetFont wf = widget_font(blk, widget);
  const int just = mode & 31;
  kit->save();
  select_drawn_font(blk, wf.font_no, wf.scale, wf.bold, wf.italic, wf.underline, &fw);
  const int font = blk->current_font;
  const double font_size = kit->get_value("fontsize", 0);
  const PdfRgb color = translate_rgb(wdgt_color(widget, RWD_COLOUR1));
  kit->setcolor("fill", color.r, color.g, color.b);
  // Without a font the line has no leading and no descender.
  const double leading = font >= 0 ? font_size : 0;
  const double descender = font >= 0 ? -kit->get_value("descender", font) * font_size : 0;
  kit->set_value("textrise", 0);
  catch_errors(blk);
  double tw = 0;
  if ((size || just == kTextRight || just == kTextCentred || just == kTextFull) && font >= 0) {
    tw = kit->stringwidth2(text.data(), text.size(), font, font_size);
    catch_errors(blk);
  }
  const double tolerance = width_tolerance(blk);
  const double y = box.top - leading + descender;
  bool spread;
  const double x = line_x(kit, box, just, tolerance, text, tw, &spread);
  kit->set_text_pos(x, y);
  if (alog_logging(blk->log, kPdfLogText))
    alog_log(blk->log, kPdfLogText, "%04d - {%f,%f} - %.*s\n", int(get_le32(widget + RWDGT_ID)),
             kit->get_value("textx", 0), kit->get_value("texty", 0), int(text.size()), text.data());
  kit->show2(text.data(), text.size());
  if (spread) kit->set_value("wordspacing", 0);
  kit->restore();
  catch_errors(blk);
  return PdfTextSize{leading, size ? line_widest(box, just, tw, tolerance) : 0};
}

}  // namespace

// ----------------------------------------------------------------- tags

int find_tag(const char* text, size_t len, size_t pos) {
  const PdfTag* t = tag_row(text, len, pos);
  return t != nullptr ? t->code : 0;
}

size_t tagLength(const char* text, size_t len, size_t pos) {
  for (size_t i = pos; i < len; ++i)
    if (text[i] == '>') return i - pos + 1;
  return len - pos;
}

bool string_is_html(uint8_t widget_type, std::string_view text) {
  if (widget_type != kWidgetText && widget_type != kWidgetRichText) return false;
  const size_t at = text.find_first_not_of(" \r\n");
  return at != std::string_view::npos && text.size() - at >= 5 && strncasecmp(text.data() + at, "<html", 5) == 0;
}

void parse_font_tag(std::string_view tag_text, PdfFontState* s) {
  const size_t size_at = find_nocase(tag_text, "size=");
  if (size_at != std::string_view::npos) {
    size_t i = size_at + 5;
    while (i < tag_text.size() && tag_text[i] == '"') ++i;
    const char sign = i < tag_text.size() ? tag_text[i] : '\0';
    if (sign == '+' || sign == '-') ++i;
    int n = 0;
    bool digits = false;
    for (; i < tag_text.size() && std::isdigit(static_cast<unsigned char>(tag_text[i])); ++i) {
      n = std::min(n * 10 + (tag_text[i] - '0'), 1000);
      digits = true;
    }
    if (digits) {
      if (sign == '+') set_scale(s, s->scale + n);
      else if (sign == '-') set_scale(s, s->scale - n);
      else if (n != 0) set_scale(s, n);
    }
  }
  const size_t color_at = find_nocase(tag_text, "color=");
  if (color_at != std::string_view::npos) {
    size_t i = color_at + 6;
    while (i < tag_text.size() && tag_text[i] == '"') ++i;
    if (i + 7 <= tag_text.size() && tag_text[i] == '#' &&
        std::all_of(tag_text.begin() + long(i) + 1, tag_text.begin() + long(i) + 7, is_hex)) {
      double rgb[3];
      for (int k = 0; k < 3; ++k)
        rgb[k] = std::strtol(std::string(tag_text.substr(i + 1 + 2 * k, 2)).c_str(), nullptr, 16) / 255.0;
      s->text_color = PdfRgb{rgb[0], rgb[1], rgb[2]};
    }
  }
}

std::string parse_anchor_tag(std::string_view tag_text) {
  const size_t at = find_nocase(tag_text, "href=");
  if (at == std::string_view::npos) return "";
  size_t from = at + 5 + 1;  // and the quote
  size_t end = tag_text.size();
  if (end > 0 && tag_text[end - 1] == '>') --end;
  if (from >= end) return "";
  const size_t quote = tag_text.find('"', from);
  if (quote != std::string_view::npos && quote < end) end = quote;
  return std::string(tag_text.substr(from, end - from));
}

bool link_target_allowed(std::string_view t) {
  auto starts = [t](const char* scheme) {
    const size_t n = std::strlen(scheme);
    return t.size() > n && strncasecmp(t.data(), scheme, n) == 0;
  };
  return starts("http://") || starts("https://") || starts("mailto:");
}

// ----------------------------------------------------------------- layout

PdfTextSize computeShortestBox(PmPdfBlk* blk, const PdfBox& box, const uint8_t* widget, std::string_view text,
                               int mode, bool paint, bool width) {
  if (text.empty()) return PdfTextSize{};
  const uint8_t* d = widget + RWDGT_DEF;
  if ((mode & kTextParagraph) == 0 && !string_is_html(d[RWD_WTYPE], text)) {
    if (paint) return paint_line(blk, box, widget, text, mode, width);
    PdfTextSize size;
    if (measure_line(blk, box, widget, text, mode, width, &size)) return size;
  }
  Layout l;
  l.blk = blk;
  l.kit = blk->document.get();
  l.widget = widget;
  l.fw = PdfFontWidget{d[RWD_WTYPE], d + RWD_RES};
  l.text = text.data();
  l.len = text.size();
  l.box = box;
  l.paint = paint;
  l.paragraph = (mode & kTextParagraph) != 0;
  l.just = mode & 31;
  l.html = string_is_html(d[RWD_WTYPE], text);
  if (l.html) l.paragraph = true;
  l.tolerance = width_tolerance(blk);
  l.number = int(get_le32(widget + RWDGT_ID));
  l.kit->save();
  init_font_from_wdgt(l, mode);
  if (!l.paragraph) clipWidgetText(l);
  else walk(l);
  l.kit->restore();
  catch_errors(blk);
  return PdfTextSize{l.height, l.widest};
}

void draw_text_box(PmPdfBlk* blk, const uint8_t* widget, const PdfBox& box, std::string_view text, int mode) {
  if (text.empty()) return;
  PdfKit* kit = blk->document.get();
  const double x = kit->get_value("textx", 0), y = kit->get_value("texty", 0);
  computeShortestBox(blk, box, widget, text, mode, true, false);
  kit->set_text_pos(x, y);
  select_drawn_font(blk, blk->default_font, kScaleBase, '0', '0', '0', nullptr);
}
