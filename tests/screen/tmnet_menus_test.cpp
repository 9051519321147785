// The show's structure for a graphical client: menus, the box filter, the
// widgets of the visible boxes and the boxes, as the bytes they write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "formats/design.h"
#include "screen/internal/tmnet_menus.h"
#include "screen/internal/wdgtdef.h"

namespace {

using Bytes = std::vector<uint8_t>;
using wm::BoxEntry;
using wm::Pos;

// Writes each value as four bytes, highest first, the order the client receives: be({1}) is 00 00
// 00 01.
Bytes be(std::initializer_list<uint32_t> v) {
  Bytes b;
  for (uint32_t x : v)
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(x >> s));
  return b;
}
// Neither a terminator nor a length is added; where the protocol sends a length, it stands in the
// piece before the text.
Bytes menus_str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A definition from the master defaults with a label and a place in its box.
struct Def {
  uint8_t b[wdef::kSize];
  explicit Def(const std::string& label = "", int32_t row = 1, int32_t col = 1, int32_t rows = 1, int32_t cols = 4) {
    uint8_t m[kMwdgtSize];
    uint8_t w[724] = {};
    pi_init_mwdgt(m);
    pi_fill_wdgt_from_mwdgt(w, m);
    // The defaults are filled into a larger buffer and only the first kSize bytes are kept, the
    // part the tokenizer and the widget entries use.
    std::memcpy(b, w, sizeof b);
    // Numbers inside a definition are little-endian, unlike the big-endian words that be() builds
    // for the output.
    put_le32(b + wdef::row, uint32_t(row));
    put_le32(b + wdef::col, uint32_t(col));
    put_le32(b + wdef::rows, uint32_t(rows));
    put_le32(b + wdef::cols, uint32_t(cols));
    // The label is copied without a terminator and the rest of its field keeps the default fill.
    // Its length is not checked, so a label must fit the field.
    std::memcpy(b + wdef::label, label.data(), label.size());
  }
};

// Gives the tokens of one definition as text, up to the first zero byte. A 24-row screen is set
// because location and size tokens are left out when scr_rows is 0.
std::string menus_tokens(const uint8_t* def, int kind) {
  char buf[kTokCap] = {};
  TokEnv env;
  env.scr_rows = 24;
  tokenize_widget(buf, def, kind, nullptr, 0, nullptr, env);
  return buf;
}

// A 24 x 80 screen whose images are as large.
class TmnetMenus : public testing::Test {
 protected:
  void SetUp() override {
    text_.assign(24 * 80, ' ');
    attr_.assign(24 * 80, 0);
    attx_.assign(24 * 80, 0);
    // The planes are bare pointers into the vectors. A test that assigns a vector a larger size
    // must set them again, as must env_.layer after a change of layer_.
    planes_ = {text_.data(), attr_.data(), attx_.data()};
    // The layer has a border of one cell on each side, 24 + 2 rows by 80 + 2 columns, so the cell
    // at row r and column c, both counted from 1, is at r * 82 + c. The planes have no border and
    // use (r - 1) * 80 + (c - 1).
    layer_.assign(26 * 82, 0);
    env_.feat = TMNET_FEATURE_WIDGETS | TMNET_FEATURE_MENUS | TMNET_FEATURE_BOX_TOKENS;
    env_.rows = env_.scr_rows = 24;
    env_.cols = env_.scr_cols = 80;
    env_.scr = &planes_;
    env_.layer = layer_.data();
    env_.tok.scr_rows = 24;
    // send_boxes can store the size in use in the global com, so the values are kept here and put
    // back in TearDown for the tests that follow.
    act_rows_ = com->com_act_rows, act_cols_ = com->com_act_cols;
  }
  void TearDown() override { com->com_act_rows = act_rows_, com->com_act_cols = act_cols_; }
  // The request holds its boxes packed one after another. The buffer grows by one entry, the box
  // is written into the new tail, and the count must grow with it. Later boxes lie on top of
  // earlier ones.
  void add_box(BoxEntry b) {
    req_.boxes.resize(req_.boxes.size() + wm::kBoxSize);
    wm::box_put(req_.boxes.data() + req_.boxes.size() - wm::kBoxSize, b);
    ++req_.box_count;
  }
  // The box is given by its index from 0 and is not checked here, which lets a test name a box
  // that does not exist.
  void add_widget(uint16_t box, const Def& d) {
    req_.widgets.resize(req_.widgets.size() + wm::kWdgtEntrySize);
    wm::wdgt_entry_put(req_.widgets.data() + req_.widgets.size() - wm::kWdgtEntrySize, box, d.b, 0, 0);
    ++req_.wdgt_count;
  }
  // Decodes the packed entry again, so a test sees the flags as filter_boxes left them in the
  // request.
  uint32_t flags(size_t i) const { return wm::box_get(req_.boxes.data() + i * wm::kBoxSize).flags; }
  // The definition begins 4 bytes into its entry. The pointer goes into the vector and is invalid
  // after the next add_widget.
  const uint8_t* widget(size_t i) const { return req_.widgets.data() + i * wm::kWdgtEntrySize + 4; }

  std::vector<uint8_t> text_;
  std::vector<uint32_t> attr_, attx_;
  TmnetPlanes planes_;
  std::vector<uint16_t> layer_;
  TmnetShowEnv env_;
  wm::ShowRequest req_;
  uint32_t act_rows_ = 0, act_cols_ = 0;
};

// Corners may come in either order and may lie off the screen. From (0,-4) to (30,100) becomes
// (1,1) to (24,80), and a rectangle wholly outside shrinks to the nearest edge cell: (-7,90) to
// (-1,85) becomes (1,80) twice.
TEST(TmnetClip, Table) {
  struct Case {
    Pos tl, br, want_tl, want_br;
  };
  const Case cases[] = {
      {{2, 3}, {5, 9}, {2, 3}, {5, 9}},          {{5, 9}, {2, 3}, {2, 3}, {5, 9}},
      {{0, -4}, {30, 100}, {1, 1}, {24, 80}},    {{24, 80}, {1, 1}, {1, 1}, {24, 80}},
      {{-7, 90}, {-1, 85}, {1, 80}, {1, 80}},
  };
  for (const Case& c : cases) {
    // clip_rect changes its corners in place, so it works on copies of the constant case.
    Pos tl = c.tl, br = c.br;
    clip_rect(&tl, &br, 24, 80);
    EXPECT_EQ(tl, c.want_tl);
    EXPECT_EQ(br, c.want_br);
  }
}

// ---------------------------------------------------------------- menus

TEST_F(TmnetMenus, MenuGoesInFullThenAsItsUseTitle) {
  Def open("Open"), close("Close");
  close.b[wdef::enabled] = '0';
  std::vector<TmnetMenuEntry> lists[kTmnetMenus];
  lists[2] = {{open.b, true}, {close.b, false}};
  uint32_t cksum[kTmnetMenus] = {};
  env_.tok.scr_rows = 0;  // menu entries carry no location here
  TmnetOut first(false);
  send_auto_menus(first, lists, env_, cksum);
  // This title has 24 characters, the last byte of the header piece; the header starts with the
  // menu's number 2 and its fourth byte is the count of entries. Each entry is then a letter T or
  // F for enabled and a length, 8 or 14 here, followed by its tokens.
  const std::string title = "@SMT=2@ST=System@SAC=272";
  std::vector<TmnetPiece> want = {
      {uint16_t(TMNET_MSG_HEADER | TMNET_MSG_MENUS), {2, 0, 0, 2, 0, uint8_t(title.size())}},
      {TMNET_MSG_RAW, menus_str(title)},
      {TMNET_MSG_RAW, {'T', 0, 0, 8}},
      {TMNET_MSG_RAW, menus_str("@ST=Open")},
      {TMNET_MSG_RAW, {'F', 0, 0, 14}},
      {TMNET_MSG_RAW, menus_str("@ST=Close@SE=F")},
  };
  ASSERT_EQ(first.pieces().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(first.pieces()[i].type, want[i].type) << i;
    EXPECT_EQ(first.pieces()[i].bytes, want[i].bytes) << i;
  }
  // The checksum is the only memory of what the client has already received. A menu that was sent
  // leaves a nonzero value, and an empty list stays at 0.
  EXPECT_NE(cksum[2], 0u);
  EXPECT_EQ(cksum[0], 0u);

  // The same lists with the kept checksum send only a header with no entries and a 12-character
  // title that tells the client to use the menu it has.
  TmnetOut again(false);
  send_auto_menus(again, lists, env_, cksum);
  ASSERT_EQ(again.pieces().size(), 2u);
  EXPECT_EQ(again.pieces()[0].bytes, (Bytes{2, 0, 0, 0, 0, 12}));
  EXPECT_EQ(again.pieces()[1].bytes, menus_str("@SMT=2@USE=T"));

  // After a reconnection the checksums are 0: the menu goes in full.
  uint32_t fresh[kTmnetMenus] = {};
  TmnetOut after(false);
  send_auto_menus(after, lists, env_, fresh);
  EXPECT_EQ(after.pieces().size(), want.size());
}

TEST_F(TmnetMenus, LongTextWordsAndOwnTitle) {
  Def entry("Run");
  std::memcpy(entry.b + wdef::group, "Tools", 5);
  std::vector<TmnetMenuEntry> lists[kTmnetMenus];
  lists[0] = {{entry.b, true}};
  // All three start nonzero. The first does not match its list, so that menu goes in full, and the
  // other two show that an empty list clears its value.
  uint32_t cksum[kTmnetMenus] = {1, 2, 3};
  env_.feat |= TMNET_FEATURE_LONG_TEXT;
  env_.tok.scr_rows = 0;
  TmnetOut out(false);
  send_auto_menus(out, lists, env_, cksum);
  // Five pieces: the header, the title, the entry's head, its tokens, and the extra word that the
  // long text feature adds, 0 because the entry has no long text. The entry's group, Tools, takes
  // the place of a standard title.
  ASSERT_EQ(out.pieces().size(), 5u);
  EXPECT_EQ(out.pieces()[1].bytes, menus_str("@ST=Tools"));
  EXPECT_EQ(out.pieces()[3].bytes, menus_str("@ST=Run@SGN=Tools"));
  EXPECT_EQ(out.pieces()[4].type, TMNET_MSG_FIELDS);
  EXPECT_EQ(out.pieces()[4].bytes, Bytes(4, 0));
  EXPECT_EQ(cksum[1], 0u);  // an empty list forgets its checksum
  EXPECT_EQ(cksum[2], 0u);
}

// A window's menu entry becomes a definition that tokenizes as a widget
// nobody filled but for its action code and enabled flag.
TEST_F(TmnetMenus, AWindowsMenuEntryTokenizesAsAnUnfilledWidget) {
  env_.tok.scr_rows = 24;
  for (const WmMenuEntry& e : {WmMenuEntry{5, 0, 0}, WmMenuEntry{12, 2, 1}}) {
    uint8_t def[wdef::kSize];
    tmnet_menu_entry_def(e, def);
    Def want;
    // Row 32767 is far below a 24-row screen. That is why the expected tokens carry no location or
    // size, although scr_rows is not 0 here.
    put_le32(want.b + wdef::row, 32767);
    put_le32(want.b + wdef::rows, 32767);
    put_le16(want.b + wdef::events, uint16_t(e.ref));
    if (e.disabled) want.b[wdef::enabled] = '0';
    for (int kind : {int(kTokMenuEntry), int(kTokMenuTitle)}) {
      EXPECT_EQ(menus_tokens(def, kind), menus_tokens(want.b, kind)) << e.ref << " kind " << kind;
    }
    EXPECT_EQ(menus_tokens(def, kTokMenuEntry), e.disabled ? "@SAC=12@SE=F" : "@SAC=5");
    // As a menu title the same definition gives nothing, since it has no label and its action code
    // is written only for an entry.
    EXPECT_EQ(menus_tokens(def, kTokMenuTitle), "");
  }
}

// An entry with its option's widget shows as that widget (its label), the
// entry's disabled mark over the widget's own flag; a record too short to
// be a widget is not read.
TEST_F(TmnetMenus, AMenuEntryWithItsOptionsWidgetCarriesItsLabel) {
  env_.tok.scr_rows = 24;
  Def option("Print");
  put_le16(option.b + wdef::events, 9);
  struct Case {
    WmMenuEntry entry;
    const char* tokens;
  };
  // The first two differ only in the entry's disabled mark, which adds @SE=F though the widget
  // itself is enabled. The third record is one byte short, so its label and place are ignored and
  // only the entry's action code remains.
  const Case cases[] = {
      {{9, 0, 0, std::vector<uint8_t>(option.b, option.b + wdef::kSize)}, "@SAC=9@ST=Print@SL=1,1@SSZ=4,1"},
      {{9, 0, 1, std::vector<uint8_t>(option.b, option.b + wdef::kSize)}, "@SAC=9@ST=Print@SE=F@SL=1,1@SSZ=4,1"},
      {{9, 0, 0, std::vector<uint8_t>(option.b, option.b + wdef::kSize - 1)}, "@SAC=9"},
  };
  for (const Case& c : cases) {
    uint8_t def[wdef::kSize];
    tmnet_menu_entry_def(c.entry, def);
    EXPECT_EQ(menus_tokens(def, kTokMenuEntry), c.tokens) << c.entry.widget.size();
  }
}

// ---------------------------------------------------------------- filter

TEST_F(TmnetMenus, StatusAreaBoxesNeedTheirFlag) {
  // On 24 rows the status area is rows 22 to 24. The first two boxes cover it alike and differ
  // only in kBoxStatus, which decides whether the box stays.
  add_box({22, 1, 24, 80, kBoxWindowFlag, 0});
  add_box({22, 1, 24, 80, kBoxWindowFlag | kBoxStatus, 0});
  add_box({21, 1, 21, 80, kBoxLineFlag, 0});  // the line above the status area is not painted
  add_box({2, 2, 10, 40, kBoxWindowFlag, 0});
  filter_boxes(&req_, env_);
  EXPECT_TRUE(flags(0) & kBoxHidden);
  EXPECT_FALSE(flags(1) & kBoxHidden);
  EXPECT_TRUE(flags(2) & kBoxHidden);
  EXPECT_FALSE(flags(3) & kBoxHidden);
  EXPECT_EQ(tmnet_visible_boxes(req_), 2u);
}

TEST_F(TmnetMenus, StatusRulesUseTheScreenNotTheImages) {
  // Images of 50 rows for a 24-row screen: the status area is rows 22 to 24.
  layer_.assign(52 * 82, 0);
  // Only the image height changes; scr_rows stays 24. Counted from the images, the status area
  // would be rows 48 to 50 and both boxes below would stay visible.
  env_.rows = 50;
  text_.assign(50 * 80, ' ');
  attr_.assign(50 * 80, 0);
  planes_ = {text_.data(), attr_.data(), attx_.data()};
  env_.layer = layer_.data();
  add_box({22, 1, 24, 80, kBoxWindowFlag, 0});
  add_box({30, 1, 40, 80, kBoxWindowFlag, 0});
  filter_boxes(&req_, env_);
  EXPECT_TRUE(flags(0) & kBoxHidden);
  EXPECT_TRUE(flags(1) & kBoxHidden);
}

TEST_F(TmnetMenus, CoveredWindowAndItsWidgetsAreDropped) {
  add_box({3, 3, 8, 30, kBoxWindowFlag, 0});
  // This later box covers every cell of the first one, so no cell of the layer is left to box 0
  // and it is marked hidden.
  add_box({2, 2, 10, 40, kBoxWindowFlag, 0});
  add_widget(0, Def("Hid"));
  add_widget(1, Def("Seen"));
  filter_boxes(&req_, env_);
  EXPECT_TRUE(flags(0) & kBoxHidden);
  TmnetOut out(false);
  send_buttons(out, &req_, env_);
  // The first piece is the count of widgets sent: one, as the widget of the hidden box is left
  // out.
  EXPECT_EQ(out.pieces()[0].bytes, be({1}));
  EXPECT_EQ(widget(0)[wdef::hidden], ' ');  // skipped with its box, not marked
  EXPECT_EQ(widget(1)[wdef::hidden], ' ');
}

TEST_F(TmnetMenus, RegionBoxPaintsEverySecondColumn) {
  add_box({2, 2, 10, 40, kBoxWindowFlag, 0});
  add_box({1, 1, 12, 50, kBoxRegion, 0});
  filter_boxes(&req_, env_);
  EXPECT_FALSE(flags(0) & kBoxHidden);
  EXPECT_FALSE(flags(1) & kBoxHidden);
  // The layer keeps the index of the topmost box in each cell. At row 5 the region, box 1, holds
  // column 3 and the window below still holds column 4, so neither box counts as covered.
  EXPECT_EQ(layer_[5 * 82 + 3], 1);
  EXPECT_EQ(layer_[5 * 82 + 4], 0);
}

TEST_F(TmnetMenus, TheLastOf200BoxesIsFoundWithItsWidgets) {
  // Each of these boxes covers the single cell of the one before it. Only the last, index 198,
  // keeps it, and with box 199 that makes two visible boxes.
  for (int i = 0; i < 199; ++i) add_box({1, 1, 1, 1, kBoxWindowFlag, 0});
  add_box({5, 5, 9, 30, kBoxWindowFlag, 0});
  add_widget(199, Def("Last", 2, 2));
  filter_boxes(&req_, env_);
  EXPECT_FALSE(flags(199) & kBoxHidden);
  EXPECT_EQ(tmnet_visible_boxes(req_), 2u);  // the 199th of the cell (1,1) is on top there
  TmnetOut out(false);
  send_buttons(out, &req_, env_);
  EXPECT_EQ(out.pieces()[0].bytes, be({1}));
}

TEST_F(TmnetMenus, ScrollAreaMovesToTheRegionOfTheSameRectangle) {
  add_box({2, 2, 10, 40, kBoxWindowFlag | kBoxScrollArea, 0});
  add_box({2, 2, 10, 40, kBoxRegion, 0});
  filter_boxes(&req_, env_);
  // One comparison checks two bits: the window has given up its scroll flag and is still not
  // hidden.
  EXPECT_EQ(flags(0) & (kBoxScrollArea | kBoxHidden), 0u);
  EXPECT_EQ(flags(1) & kBoxScrollArea, kBoxScrollArea);
  EXPECT_EQ(layer_[5 * 82 + 5], 0);  // the region (now both flags) is not painted
}

TEST_F(TmnetMenus, NoVisibleBoxNoRecord) {
  add_box({22, 1, 24, 80, kBoxWindowFlag, 0});
  filter_boxes(&req_, env_);
  EXPECT_EQ(tmnet_visible_boxes(req_), 0u);
  TmnetOut out(false);
  // With the only box hidden, nothing is written, not even a count of 0.
  send_boxes(out, req_, env_);
  EXPECT_TRUE(out.pieces().empty());
}

// ---------------------------------------------------------------- widgets

TEST_F(TmnetMenus, WidgetRecords) {
  add_box({3, 5, 10, 40, kBoxWindowFlag, 0});
  Def button("OK", 2, 3, 1, 6);
  button.b[wdef::wtype] = 4;
  Def table("", 4, 1, 3, 20);
  table.b[wdef::wtype] = wdef::kTypeTable;
  put_le32(table.b + wdef::long_text, 77);
  Def child("Child");
  put_le32(child.b + wdef::parent_type, wdef::kParentChild);
  Def notloaded("", 6, 1);
  put_le32(notloaded.b + wdef::long_text, wdef::kLongTextNotLoaded);
  add_widget(0, button);
  add_widget(0, table);
  add_widget(0, child);
  add_widget(0, notloaded);
  add_widget(9, Def("NoBox"));  // names no box: skipped
  // Adding a size to a place this large in 32-bit signed numbers would overflow, so the clipping
  // must cope with the extremes.
  add_widget(0, Def("Huge", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX));  // never seen, no overflow
  env_.feat |= TMNET_FEATURE_LONG_TEXT;
  // Table text is fetched through a handle. Only 77 has a text here, whose 3 bytes give the word
  // be({3}) checked below.
  env_.table_text = [](uint32_t h) -> const char* { return h == 77 ? "a\tb" : nullptr; };
  filter_boxes(&req_, env_);
  TmnetOut out(false);
  send_buttons(out, &req_, env_);
  const auto& p = out.pieces();
  // Of six widgets three are sent. After the count, the button takes 3 pieces (record, tokens, a
  // word of 0), the table 4 because its text follows the length, and the text not loaded 3, as its
  // marker stands in for a length and no text follows.
  ASSERT_EQ(p.size(), 1u + 3 + 4 + 3);
  EXPECT_EQ(widget(5)[wdef::hidden], '1');
  EXPECT_EQ(p[0].type, TMNET_MSG_HEADER | TMNET_MSG_WIDGETS);
  EXPECT_EQ(p[0].bytes, be({3}));
  // After the first word come row, column, rows and columns, then the length of the tokens, 27.
  // The tokens name the column first, so row 2 and column 3 appear there as @SL=3,2.
  const Bytes rec = be({0, 2, 3, 1, 6, 27});
  EXPECT_EQ(p[1].type, TMNET_MSG_WIDGETS);
  EXPECT_EQ(p[1].bytes, rec);
  EXPECT_EQ(p[2].bytes, menus_str("@SWT=4@ST=OK@SL=3,2@SSZ=6,1"));
  EXPECT_EQ(p[3].bytes, be({0}));
  EXPECT_EQ(p[4].bytes[0], 1);  // the table
  EXPECT_EQ(p[5].bytes, menus_str("@SWT=90@SL=1,4@SSZ=20,3"));
  EXPECT_EQ(p[6].bytes, be({3}));
  EXPECT_EQ(p[7].bytes, menus_str("a\tb"));
  EXPECT_EQ(p[8].bytes, be({0, 6, 1, 1, 4, 15}));
  EXPECT_EQ(p[9].bytes, menus_str("@SL=1,6@SSZ=4,1"));
  EXPECT_EQ(p[10].bytes, be({wdef::kLongTextNotLoaded}));
}

TEST_F(TmnetMenus, BracketOnAReverseTopRow) {
  add_box({3, 5, 10, 40, kBoxWindowFlag, 0});
  Def top("Tab", 1, 2), lower("Tab2", 2, 2);
  top.b[wdef::wtype] = lower.b[wdef::wtype] = wdef::kTypeBracket;
  add_widget(0, top);
  add_widget(0, lower);
  // This is the cell at row 3, column 5, the top left corner of the box. The first bracket lies on
  // that row and is marked; the second is one row lower and is not.
  attr_[2 * 80 + 4] = 0x80;
  filter_boxes(&req_, env_);
  TmnetOut out(false);
  send_buttons(out, &req_, env_);
  EXPECT_EQ(widget(0)[wdef::top_reverse], '1');
  EXPECT_EQ(widget(1)[wdef::top_reverse], ' ');
}

TEST_F(TmnetMenus, WidgetOutsideTheMapIsMarkedHidden) {
  add_box({3, 5, 10, 40, kBoxWindowFlag, 0});
  add_box({1, 1, 20, 80, kBoxWindowFlag, 0});  // covers all but nothing: box 0 hidden
  add_box({3, 5, 4, 10, kBoxWindowFlag, 0});
  add_widget(2, Def("In", 1, 1));
  // Places count from 1 inside the box: row 3 + 5 - 1 = 7 and column 5 + 30 - 1 = 34. Box 2 ends
  // at row 4, column 10, so that cell belongs to box 1 and the widget is marked hidden.
  add_widget(2, Def("Out", 5, 30));  // outside its box, where box 1 shows
  filter_boxes(&req_, env_);
  TmnetOut out(false);
  send_buttons(out, &req_, env_);
  EXPECT_EQ(out.pieces()[0].bytes, be({1}));
  EXPECT_EQ(widget(1)[wdef::hidden], '1');
}

// ---------------------------------------------------------------- boxes

TEST_F(TmnetMenus, BoxRecordsAndTokens) {
  add_box({3, 5, 10, 40, kBoxWindowFlag, 0});
  // This box is hidden from the start, as filter_boxes is not called. It is skipped in the output
  // but keeps its number, so the next box is still @SBN=2.
  add_box({22, 1, 24, 80, kBoxWindowFlag | kBoxHidden, 0});
  add_box({2, 2, 30, 90, kBoxLineFlag, 0});
  // The text goes to row 2, column 2, where the line box begins, and becomes its title. An at sign
  // starts a token, so the one in the text must be sent as an underscore.
  std::memcpy(text_.data() + 1 * 80 + 1, "Ti@le", 5);
  attr_[1 * 80 + 1] = 0x80;
  env_.feat |= TMNET_FEATURE_LONG_TEXT;
  env_.feat2 = TMNET_FEATURE2_UTF8 | TMNET_FEATURE2_ACT_SIZE;
  TmnetOut out(true);
  send_boxes(out, req_, env_);
  const auto& p = out.pieces();
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[0].type, TMNET_MSG_SHOW);
  EXPECT_EQ(p[0].bytes, be({3, 5, 10, 40, kBoxWindowFlag}));
  // The token length goes in two bytes, highest first: 6 for @SBN=0.
  EXPECT_EQ(p[1].bytes, (Bytes{0, 6}));
  EXPECT_EQ(p[2].bytes, menus_str("@SBN=0"));
  EXPECT_EQ(p[3].bytes, be({0}));
  EXPECT_EQ(p[3].type, TMNET_MSG_FIELDS);
  EXPECT_EQ(p[4].bytes, be({2, 2, 30, 90, kBoxLineFlag}));
  const std::string title = "@ST=Ti_le" + std::string(75, ' ') + "@SBN=2";
  EXPECT_EQ(p[6].bytes, menus_str(title));
  // The size in use follows the visible boxes, not the 24 x 80 screen: the lowest row 30 plus 3
  // gives 33, and the rightmost column is 90.
  EXPECT_EQ(com->com_act_rows, 33u);
  EXPECT_EQ(com->com_act_cols, 90u);
}

TEST_F(TmnetMenus, BoxWidgetTokens) {
  // Static, because the look-up function below captures nothing and can still name a static
  // object.
  static Def box_def("Frame");
  add_box({3, 5, 10, 40, kBoxWindowFlag, 5});
  env_.box_widget = [](uint32_t h) -> const uint8_t* { return h == 5 ? box_def.b : nullptr; };
  env_.tok.scr_rows = 0;
  TmnetOut out(false);
  send_boxes(out, req_, env_);
  // Three pieces and not four: without the long text feature no word follows the tokens.
  ASSERT_EQ(out.pieces().size(), 3u);
  EXPECT_EQ(out.pieces()[2].bytes, menus_str("@ST=Frame@SBN=0"));
}

}  // namespace
