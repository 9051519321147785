// Field descriptions over a fixture screen: which cells describe a field,
// the order, the 12-byte records, value texts by type and client, token
// references, colours and the end bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/codes.h"
#include "foundation/coding.h"
#include "formats/design.h"
#include "screen/internal/tmnet_fields.h"
#include "screen/internal/wdgtdef.h"

namespace {

using Bytes = std::vector<uint8_t>;
using wm::Pos;

// One field of the fixture screen, with the answers the callbacks below give for it. An empty ext
// or date makes the matching callback report failure.
struct Item {
  TmnetFieldItem f;
  std::vector<uint8_t> cnv = std::vector<uint8_t>(kCnvSize, 0);
  std::string ext;         // its external form
  std::string date;        // its universal date ("" : none)
  bool has_cnv = true;
};
// The callbacks are plain functions without a context argument, so they find the items here. SetUp
// empties the list for each test.
std::vector<Item> g_items;

// Positions count from 1 and the far edges are exclusive: a field at {2, 5} of size {1, 10} covers
// columns 5 to 14 of row 2.
bool covers(const TmnetFieldItem& f, Pos c) {
  return c.row >= f.info.scr.row && c.row < f.info.scr.row + f.info.disp.row && c.col >= f.info.scr.col &&
         c.col < f.info.scr.col + f.info.disp.col;
}
// Where items overlap, the one added first wins. The item's cnv is handed over only when has_cnv
// is set.
int item_at(Pos c, TmnetFieldItem* out) {
  for (Item& i : g_items)
    if (covers(i.f, c)) {
      *out = i.f;
      if (i.has_cnv) out->cnv = i.cnv;
      return 1;
    }
  return 0;
}
// Items are matched by the id given to add, so ids must be unique within a test or the first item
// answers for both.
const Item* find(const TmnetFieldItem& f) {
  for (const Item& i : g_items)
    if (i.f.info.value == f.info.value) return &i;
  return nullptr;
}
int external(const TmnetFieldItem& f, int32_t width, std::string* out) {
  const Item* i = find(f);
  if (i == nullptr || i->ext.empty()) return 0;
  *out = i->ext.substr(0, size_t(width));
  return 1;
}
int udate(const TmnetFieldItem& f, char* out16) {
  const Item* i = find(f);
  if (i == nullptr || i->date.empty()) return 0;
  // Exactly 16 bytes are copied with no terminator, so a date set by a test must be padded with
  // blanks to that length.
  std::memcpy(out16, i->date.data(), 16);
  return 1;
}
constexpr TmnetFieldFns kFieldFns{item_at, external, udate};

Bytes fields_str(const std::string& s) { return Bytes(s.begin(), s.end()); }

class TmnetFields : public testing::Test {
 protected:
  void SetUp() override {
    g_items.clear();
    text_.assign(24 * 80, ' ');
    attr_.assign(24 * 80, 0);
    attx_.assign(24 * 80, 0);
    // The planes point into the vectors, so a test may refill them at the same size but must not
    // let them grow.
    planes_ = {text_.data(), attr_.data(), attx_.data()};
    env_.feat = TMNET_FEATURE_FIELDS;
    env_.rows = env_.scr_rows = 24;
    env_.cols = env_.scr_cols = 80;
    env_.scr = &planes_;
    env_.tok.scr_rows = 24;
  }
  // An item at (row, col) of rows x cols, its cells given `attr`, its
  // screen text `shown`.
  Item& add(uint32_t id, uint8_t type, Pos at, Pos size, uint32_t attr, const std::string& value,
            const std::string& shown = "") {
    // The attribute goes into every cell of the area, but the shown text is written once from the
    // first cell. Nothing checks the bounds, so the area and the text must fit the 24 x 80 screen.
    Item i;
    i.f.info.scr = at;
    i.f.info.disp = size;
    i.f.info.value = id;
    i.f.info.type = type;
    i.f.value = value;
    for (int32_t r = 0; r < size.row; ++r)
      for (int32_t c = 0; c < size.col; ++c) attr_[size_t(at.row - 1 + r) * 80 + size_t(at.col - 1 + c)] = attr;
    std::memcpy(text_.data() + size_t(at.row - 1) * 80 + size_t(at.col - 1), shown.data(), shown.size());
    g_items.push_back(std::move(i));
    // The reference points into g_items, and a later add may move the elements, so finish setting
    // up an item before adding the next.
    return g_items.back();
  }
  std::vector<TmnetPiece> run(bool utf8) {
    // The feature bit stays set in env_ after the call, so a test that checks both kinds of client
    // must run the byte client first.
    if (utf8) env_.feat2 |= TMNET_FEATURE2_UTF8;
    TmnetOut out(utf8);
    send_fields_and_pictures(out, env_, kFieldFns);
    return out.pieces();
  }

  std::vector<uint8_t> text_;
  std::vector<uint32_t> attr_, attx_;
  TmnetPlanes planes_;
  TmnetShowEnv env_;
};

constexpr uint32_t kEdit = 0x3;

TEST_F(TmnetFields, NothingWithoutTheFeature) {
  // Without the feature not even the header or the end bytes are sent.
  env_.feat = 0;
  EXPECT_TRUE(run(false).empty());
}

TEST_F(TmnetFields, EndBytesByFeature) {
  struct Case {
    uint32_t feat;
    size_t pieces;
  };
  // The list is a header and a 12-byte zero record, plus one more all-zero piece for each of the
  // two further features, so both together give four.
  for (const Case& c : {Case{0, 2}, Case{TMNET_FEATURE_FIELD_WIDGETS, 3}, Case{TMNET_FEATURE_LONG_TEXT, 3},
                        Case{TMNET_FEATURE_FIELD_WIDGETS | TMNET_FEATURE_LONG_TEXT, 4}}) {
    env_.feat = TMNET_FEATURE_FIELDS | c.feat;
    const auto p = run(false);
    ASSERT_EQ(p.size(), c.pieces);
    EXPECT_EQ(p[0].type, TMNET_MSG_HEADER | TMNET_MSG_FIELDS);
    EXPECT_TRUE(p[0].bytes.empty());
    EXPECT_EQ(p[1].bytes, Bytes(12, 0));
    if (c.pieces > 2) {
      EXPECT_EQ(p[2].bytes, Bytes(p[2].bytes.size(), 0));
    }
  }
}

TEST_F(TmnetFields, ByteClientRecordsInReverseOrder) {
  add(1, 1, {2, 5}, {1, 10}, kEdit, "SMITH     ", "SMITH");
  // The value is empty and there is no external form, so the text sent for this field, "  12.5",
  // is the one on the screen.
  add(2, 5, {4, 5}, {1, 6}, kEdit, "", "  12.5");
  add(3, 11, {6, 5}, {1, 1}, 0, "Y", "Y");
  add(4, 1, {8, 5}, {2, 10}, 0x400000 | kEdit, "LINE ONE  LINE TWO", "LINE ONE");
  add(5, 1, {12, 5}, {1, 10}, 0x30, "SKIP", "SKIP");  // no field kind with 0x30: never
  // In a record, bytes 0 to 3 are row, column, rows and columns, 7 and 9 are flags, 8 is the type,
  // and 10 and 11 the big-endian text length. Byte 6 is the alpha value's length without trailing
  // blanks: 18 for the two-row field, 5 for SMITH, and 0 for types 5 and 11.
  const auto p = run(false);
  // Header, four descriptions (record, and a text when there is one), end.
  ASSERT_EQ(p.size(), 1u + 2 + 2 + 2 + 1 + 1);
  // The last met first: the two-row field (described once).
  EXPECT_EQ(p[1].bytes, (Bytes{8, 5, 2, 10, 0, 0, 18, 0x70, 1, 0x80 | 0x08, 0, 18}));
  EXPECT_EQ(p[2].bytes, fields_str("LINE ONE  LINE TWO"));
  EXPECT_EQ(p[3].bytes, (Bytes{6, 5, 1, 1, 0, 0, 0, 0, 11, 0, 0, 1}));
  EXPECT_EQ(p[4].bytes, fields_str("Y"));
  EXPECT_EQ(p[5].bytes, (Bytes{4, 5, 1, 6, 0, 0, 0, 0, 5, 0x80, 0, 6}));
  EXPECT_EQ(p[6].bytes, fields_str("  12.5"));
  // An alpha value that fits its area goes with length 0 to a byte client.
  EXPECT_EQ(p[7].bytes, (Bytes{2, 5, 1, 10, 0, 0, 5, 0, 1, 0x80, 0, 0}));
}

TEST_F(TmnetFields, FlagsFromTheAttributeWord) {
  struct Case {
    uint32_t attr;
    uint8_t a, b;
  };
  // The digit at 0x0F000000 becomes the high half of byte 7 unchanged for 1, 5 and 7, but 6 comes
  // out as 0x80. The bit 0x400000 also gives 0x70 there, and sets 0x08 in byte 9.
  const Case cases[] = {
      {0x400, 0x02, 0x00},        {0x80000, 0x08, 0x00},      {0x100000, 0x00, 0x01},
      {0x400000, 0x70, 0x08},     {0x1000000, 0x10, 0x00},    {0x5000000, 0x50, 0x00},
      {0x6000000, 0x80, 0x00},    {0x7000000 | 0x3, 0x70, 0x80},
  };
  for (const Case& c : cases) {
    // All cases use the same cell, and the first item covering it answers, so the previous item
    // has to go.
    g_items.clear();
    attr_.assign(24 * 80, 0);
    add(1, 11, {3, 3}, {1, 1}, c.attr, "N");  // LOGIC qualifies whatever its attribute
    const auto p = run(false);
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[1].bytes[7], c.a) << std::hex << c.attr;
    EXPECT_EQ(p[1].bytes[9], c.b) << std::hex << c.attr;
  }
}

TEST_F(TmnetFields, EditableByALaterCellOfAOneRowField) {
  add(1, 11, {3, 3}, {1, 4}, 0, "N");
  // This is row 3, column 5, the third of the field's four cells; its first cell is not editable.
  attr_[2 * 80 + 4] = kEdit;
  const auto p = run(false);
  EXPECT_EQ(p[1].bytes[9], 0x80);
}

TEST_F(TmnetFields, Utf8AlphaWithAMaskGetsAPicture) {
  Item& i = add(1, 1, {2, 1}, {1, 6}, kEdit, "1234ab");
  i.cnv[cnv_off::alp_mask] = '9';
  attr_[1 * 80 + 2] = 0;  // the third cell is a literal of the mask
  const auto p = run(true);
  EXPECT_EQ(p[1].bytes[7], 0x04);
  // After the value come a 0x01 separator and the picture, with '_' for an editable cell and 'X'
  // for the literal third one. Flag 0x04 in byte 7 announces the picture.
  EXPECT_EQ(p[2].bytes, fields_str("1234ab\x01__X___"));
  // All editable: no picture.
  attr_[1 * 80 + 2] = kEdit;
  const auto q = run(true);
  EXPECT_EQ(q[1].bytes[7], 0);
  EXPECT_EQ(q[2].bytes, fields_str("1234ab"));
}

TEST_F(TmnetFields, Utf8ValuesAreTranscoded) {
  add(1, 1, {2, 1}, {1, 6}, kEdit, "Zo\xEB");
  const auto p = run(true);
  // The length counts bytes after transcoding: three characters become four bytes.
  EXPECT_EQ(get_be16(p[1].bytes.data() + 10), 4);
  EXPECT_EQ(p[2].bytes, fields_str("Zo\xC3\xAB"));
}

TEST_F(TmnetFields, DatesByClient) {
  Item& d = add(1, 3, {5, 10}, {1, 10}, kEdit, "", "2026-12-15");
  d.date = "20261215        ";
  d.ext = "15.12.2026";
  d.f.info.typed[1] = 8;  // highest: century
  d.f.info.typed[2] = 5;  // lowest: day
  const auto p = run(false);
  EXPECT_EQ(p[2].bytes, fields_str("20261215        "));
  const auto q = run(true);
  // Three parts separated by 0x01: the external form, the picture, and the universal date with
  // unused digit pairs dashed out. Pair n starts at offset 2 * (8 - n), so pairs 8 to 5 keep the
  // first eight characters.
  EXPECT_EQ(q[2].bytes, fields_str("15.12.2026\x01__________\x01" "20261215--------"));
}

TEST_F(TmnetFields, UnconvertibleDateIsBlankWithItsPairs) {
  Item& d = add(1, 3, {5, 10}, {1, 4}, kEdit, "");
  d.f.info.typed[1] = 6;
  d.f.info.typed[2] = 4;
  const auto q = run(true);
  // Pairs 6 to 4 are in use, which are offsets 4 to 9. They stay blank as there is no date, with
  // four dashes before them and six after.
  EXPECT_EQ(q[2].bytes, fields_str("    \x01____\x01----      ------"));
}

TEST_F(TmnetFields, ColoursGoIntoACopyOfTheWidget) {
  uint8_t m[kMwdgtSize], w[724] = {};
  pi_init_mwdgt(m);
  pi_fill_wdgt_from_mwdgt(w, m);
  Item& i = add(1, 1, {3, 4}, {1, 5}, kEdit, "abc");
  i.f.widget.assign(w, w + wdef::kSize);
  add(2, 1, {5, 4}, {1, 5}, kEdit, "def");
  // Row 3, column 4 is the first cell of the first field, and the next line sets that of the
  // second; the colour texts come from these extended attributes.
  attx_[2 * 80 + 3] = 0x62;
  attx_[4 * 80 + 3] = 0x9F;
  env_.feat |= TMNET_FEATURE_FIELD_WIDGETS;
  const auto p = run(true);
  // The second field first: no widget, the colour texts.
  EXPECT_EQ(p[3].bytes, (Bytes{0, 26}));
  EXPECT_EQ(p[4].bytes, fields_str("@SEFC=#0000A0@SEBC=#C0C0C0"));
  // The field with a widget gets the same two colour texts, then @SL=4,3, matching its column 4
  // and row 3.
  EXPECT_EQ(p[8].bytes, fields_str("@SEFC=#FF0000@SEBC=#0000FF@SL=4,3"));
  uint8_t fresh[724] = {};
  pi_fill_wdgt_from_mwdgt(fresh, m);
  EXPECT_EQ(std::memcmp(w, fresh, sizeof w), 0);
}

TEST_F(TmnetFields, TableWidgetLongText) {
  uint8_t m[kMwdgtSize], w[724] = {};
  pi_init_mwdgt(m);
  pi_fill_wdgt_from_mwdgt(w, m);
  w[wdef::wtype] = wdef::kTypeTable;
  put_le32(w + wdef::long_text, 9);
  Item& i = add(1, 1, {3, 4}, {1, 5}, kEdit, "abc");
  i.f.widget.assign(w, w + wdef::kSize);
  env_.feat |= TMNET_FEATURE_LONG_TEXT;
  env_.table_text = [](uint32_t h) -> const char* { return h == 9 ? "r1\nr2" : nullptr; };
  const auto p = run(false);
  // The pieces are the header, one record without text because "abc" fits its area, the long
  // text's 4-byte big-endian length and its bytes, then the two end pieces.
  ASSERT_EQ(p.size(), 1u + 1 + 2 + 2);
  EXPECT_EQ(p[2].type, TMNET_MSG_WIDGETS);
  EXPECT_EQ(p[2].bytes, (Bytes{0, 0, 0, 5}));
  EXPECT_EQ(p[3].bytes, fields_str("r1\nr2"));
}

}  // namespace
