// The screen model's records and front-end blocks byte for byte, and the key
// order of each work file on records that differ in one segment.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm1_fmt.h"

namespace {

using namespace wm;

// A block of `size` zero bytes with the given pieces written over it, each
// an offset and its bytes in hex.
std::vector<uint8_t> golden(size_t size, std::vector<std::pair<size_t, std::string>> pieces) {
  // Everything not named by a piece stays zero, so a golden block also pins the padding between
  // fields. A piece has to end within `size`, since its offset is used as given.
  std::vector<uint8_t> b(size, 0);
  // Two hex digits make one byte: the piece {12, "2a000000"} puts 2a at byte 12 and zeros at 13 to
  // 15. The digits must have no blanks between them, because the pairs are counted from the start
  // of the string.
  for (auto& [off, fmt_hex] : pieces)
    for (size_t i = 0; i + 1 < fmt_hex.size(); i += 2) b[off + i / 2] = uint8_t(std::stoul(fmt_hex.substr(i, 2), nullptr, 16));
  return b;
}

// Blocks are compared as text in groups of four bytes, so that a failure shows which word differs:
// the bytes 1, 0, 0, 0, 2 give "01000000 02".
std::string fmt_hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i != 0 && i % 4 == 0) s += ' ';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

// The fields sit at fixed offsets of the compiled definition. The TWDGT record holds this block
// from its byte 4 on, so the row at 4 here is expected at 8 there, the parent type at 108 becomes
// 112 and the widget type at 520 becomes 524.
std::vector<uint8_t> def652() {
  std::vector<uint8_t> d(kWdgtDefSize, 0);
  put_le32(d.data() + 4, 3);   // row
  put_le32(d.data() + 8, 7);   // column
  put_le32(d.data() + 12, 1);  // rows
  put_le32(d.data() + 16, 10);  // columns
  put_le32(d.data() + 108, 5);  // parent type
  d[520] = 9;                   // widget type
  return d;
}

// Each field set here has its own value, so a swapped pair shows up in the TITM golden bytes: 85
// is 55000000 at byte 212, and 100520 is a8880100 at 216.
std::vector<uint8_t> item232() {
  std::vector<uint8_t> it(kItemSize, 0);
  put_le32(it.data() + item_off::region, 0x00100002);
  put_le32(it.data() + item_off::row, 2);
  put_le32(it.data() + item_off::col, 5);
  it[item_off::cnv + 18] = 1;  // the conversion block's element type
  put_le32(it.data() + item_off::disp, 85);
  put_le32(it.data() + item_off::msg_no, 100520);
  put_le32(it.data() + item_off::row_width, 40);
  it[item_off::cnv_flag] = 1;
  put_le32(it.data() + item_off::mod_state, 0x00200001);
  return it;
}

// `build` is a function so that the encoder runs inside the test and not while the table is being
// made; `what` names the case when the bytes differ.
struct GoldenCase {
  const char* what;
  std::function<std::vector<uint8_t>()> build;
  std::vector<uint8_t> want;
};

// The vector starts as zeros, so a byte that box_put left alone would read as zero here. The
// attribute run case below fills its buffer first to tell the two apart.
std::vector<uint8_t> put_box(const BoxEntry& b) {
  std::vector<uint8_t> r(kBoxSize);
  box_put(r.data(), b);
  return r;
}
// The box is the same for each look, so only the flag word at byte 16 changes between the window
// box cases. The first four numbers are corners, top, left, bottom and right, as the line box
// shows with 21, 1, 21, 80.
BoxEntry window_box(const WindowBoxLook& w) { return {2, 3, 10, 40, window_box_flags(w), 0x00300001}; }

// The table is built on the first call and kept, so the reference stays good for the rest of the
// run. Its hex strings are split at field borders where that helps reading; the compiler joins
// them.
const std::vector<GoldenCase>& golden_cases() {
  static const std::vector<GoldenCase> cases = {
      {"a new surface's RECT",
       [] {
         // The last value is the mark that rect_text prints as "new"; it takes the single byte 32,
         // and the three bytes after it are padding that must be zero.
         Rect r{0, 0, 1, 1, kUnbounded, kUnbounded, kUnbounded, kUnbounded, 1};
         std::vector<uint8_t> b(kRectSize);
         rect_put(b.data(), r);
         return b;
       },
       golden(36, {{8, "0100000001000000ffffff7fffffff7fffffff7fffffff7f01"}})},
      {"a window's RECT under another",
       [] {
         // Bottom and right are given as 0 and left to fix_edges, which works them out from the
         // size: 5 + 4 - 1 = 8 and 10 + 20 - 1 = 29, the 08 and 1d of the golden bytes.
         Rect r{0x00100003, 0x00100002, 5, 10, 0, 0, 4, 20, 0};
         r.fix_edges();
         std::vector<uint8_t> b(kRectSize);
         rect_put(b.data(), r);
         return b;
       },
       golden(36, {{0, "03001000" "02001000" "05000000" "0a000000" "08000000" "1d000000" "04000000" "14000000"}})},
      {"TRECT of a logical piece",
       [] {
         // The whole RECT comes first, then the position kind in one byte at 36, then the corners
         // on the screen from byte 40. Both rectangles are 3 rows by 6 columns, as the piece is
         // only moved.
         Trect t{{0, 0x00100002, 3, 4, 5, 9, 3, 6, 1}, kPosLogical, 4, 2, 6, 7};
         std::vector<uint8_t> b(kTrectSize);
         trect_put(b.data(), t);
         return b;
       },
       golden(56, {{4, "02001000030000000400000005000000090000000300000006000000" "01"},
                   {36, "05"},
                   {40, "04000000020000000600000007000000"}})},
      {"TKEYMAP",
       [] {
         // The name fills all ten bytes here, with no terminator; bytes 10 and 11 are padding
         // before the number at 12.
         std::vector<uint8_t> b(kKeymapRecSize);
         keymap_rec_put(b.data(), "DATA ENTRY", 0x2A);
         return b;
       },
       golden(16, {{0, "4441544120454e545259"}, {12, "2a000000"}})},
      {"TKEYMAP with a short name",
       [] {
         // A name shorter than ten characters is filled up with blanks (20), not zeros, so the
         // four letters of EDIT are followed by six blanks.
         std::vector<uint8_t> b(kKeymapRecSize);
         keymap_rec_put(b.data(), "EDIT", 7);
         return b;
       },
       golden(16, {{0, "45444954202020202020"}, {12, "07000000"}})},
      {"TITM of a 4-character item",
       [] { return titm_build(item232().data(), 2, 8, "ABCD"); },
       golden(247, {{0, "020010000200000005000000"},
                    {30, "01"},
                    {212, "55000000a8880100280000000100000001002000"},
                    {232, "020000000800000041424344"}})},
      {"TCHR of an item's run",
       [] {
         // The attribute word 0x0204 is stored low byte first at byte 24, the one-byte field
         // follows at 28, and the two handles start at 32 after three bytes of padding.
         Chr c{0x00100002, 3, 4, 3, 9, 6, 0x0200 | 0x0004, 2, 0x00400001, 0x00400002};
         std::vector<uint8_t> b(kChrSize);
         chr_put(b.data(), c);
         return b;
       },
       golden(40, {{0, "0200100003000000040000000300000009000000060000000402000002"},
                   {32, "0100400002004000"}})},
      {"TWDGT",
       [] {
         // The region comes first, the definition follows unchanged from byte 4, and the last two
         // arguments land at 656 and 660, behind the definition.
         std::vector<uint8_t> b(kWdgtSize);
         wdgt_put(b.data(), 0x00100002, def652().data(), 3, 16);
         return b;
       },
       golden(672, {{0, "02001000" "00000000" "03000000" "07000000" "01000000" "0a000000"},
                    {112, "05"},
                    {524, "09"},
                    {656, "0300000010000000"}})},
      {"show request head",
       [] {
         // Fourteen words of four bytes. The one at byte 24 has no value set here and is expected
         // as zero; the key 299 after it reads 2b010000.
         ShowRequest s;
         s.terminal = 0x00500001;
         s.mode = 0x2B;
         s.keymap = 0x2A;
         s.cur_row = 4;
         s.cur_col = 12;
         s.timeout = 30;
         s.key = 299;
         s.result_type = 1;
         s.box_count = 3;
         s.wdgt_count = 1;
         s.cur2_row = 5;
         s.cur2_col = 1;
         s.key2 = 257;
         std::vector<uint8_t> b(kShowHeadSize);
         show_head_put(b.data(), s);
         return b;
       },
       golden(56, {{0, "010050002b0000002a000000040000000c0000001e00000000000000"
                       "2b010000010000000300000001000000050000000100000001010000"}})},
      {"window box, plain", [] { return put_box(window_box({})); },
       golden(24, {{0, "02000000030000000a00000028000000" "00000440" "01003000"}})},
      {"window box, boxed, scrolling, deactivated",
       [] { return put_box(window_box({1, 0, 0, 0, true, 2})); },
       golden(24, {{0, "02000000030000000a00000028000000" "000001c8" "01003000"}})},
      {"window box, first option, option word",
       [] { return put_box(window_box({0, 1, 0, 5, false, 0})); },
       golden(24, {{0, "02000000030000000a00000028000000" "00000cd0" "01003000"}})},
      {"window box, second option, all bytes",
       [] { return put_box(window_box({1, 1, 1, 1, false, 4})); },
       golden(24, {{0, "02000000030000000a00000028000000" "00000df8" "01003000"}})},
      {"region cell", [] { return put_box({4, 3, 6, 40, cell_box_flags(false), 0}); },
       golden(24, {{0, "04000000030000000600000028000000" "00000200"}})},
      {"current region cell", [] { return put_box({4, 3, 6, 40, cell_box_flags(true), 0}); },
       golden(24, {{0, "04000000030000000600000028000000" "00000600"}})},
      {"attribute box", [] { return put_box({7, 2, 9, 30, attr_box_flags(0x08004000 | 0x00C0 | 0x0200), 0}); },
       golden(24, {{0, "0700000002000000090000001e000000" "c0402048"}})},
      {"status area of 24 rows", [] { return put_box(status_area_box(24, 80)); },
       golden(24, {{0, "160000000100000018000000500000000000" "0040"}})},
      {"line at row 21", [] { return put_box(line_box(21, 80)); },
       golden(24, {{0, "150000000100000015000000500000000000" "0050"}})},
      {"widget entry of a scrolled cell",
       [] {
         // Unlike TWDGT, the entry does not keep the definition's own row: row 3 is expected as 5,
         // moved by the 2 passed in, while column 7 moves by 0.
         std::vector<uint8_t> b(kWdgtEntrySize);
         wdgt_entry_put(b.data(), 4, def652().data(), 2, 0);
         return b;
       },
       golden(656, {{0, "04000000" "00000000" "05000000" "07000000" "01000000" "0a000000"}, {112, "05"}, {524, "09"}})},
      {"attribute run",
       [] {
         // The buffer is filled with EE first, so the zeros expected in bytes 9 to 11 prove that
         // run_put clears its padding itself.
         std::vector<uint8_t> b(kRunSize, 0xEE);
         run_put(b.data(), {12, 5, 0x00001245, 3});
         return b;
       },
       golden(12, {{0, "0c00050045120000" "03"}})},
      {"keymap rows",
       [] {
         // A row is a two-byte code and 25 two-byte units, 52 bytes. Two rows and the end row,
         // whose code is ffff, make 156.
         KeymapRow a;
         a.code = 257;
         a.seq[0] = 27;
         a.seq[1] = 79;
         a.seq[2] = 80;
         KeymapRow b;
         b.code = 10000;
         b.seq[0] = 9;
         return keymap_rows_put({a, b});
       },
       golden(156, {{0, "01011b004f005000"}, {52, "1027" "0900"}, {104, "ffff"}})},
  };
  return cases;
}

TEST(WmFormats, EveryRecordAndBlockMatchesItsGoldenBytes) {
  // EXPECT lets the loop go on after a mismatch, so one run reports each record that is wrong.
  for (const GoldenCase& c : golden_cases()) EXPECT_EQ(fmt_hex(c.build()), fmt_hex(c.want)) << c.what;
}

TEST(WmFormats, DecodersReadWhatTheEncodersWrote) {
  Rect r{0x00100003, 0x00100002, 5, 10, 8, 29, 4, 20, 1};
  // One buffer serves all the records, so it has the size of the longest, 56 bytes for both TRECT
  // and the show request head. It is not cleared in between: a field that an encoder failed to
  // write would read back as the previous record's bytes.
  uint8_t b[kTrectSize];
  rect_put(b, r);
  EXPECT_EQ(rect_get(b), r);
  Trect t{r, kPosStatus, 22, 10, 25, 29};
  trect_put(b, t);
  EXPECT_EQ(trect_get(b), t);
  Chr c{7, 1, 2, 1, 9, 8, 0x08000010, 4, 11, 12};
  chr_put(b, c);
  EXPECT_EQ(chr_get(b), c);
  BoxEntry x{1, 2, 3, 4, 0x80000000, 9};
  box_put(b, x);
  EXPECT_EQ(box_get(b), x);
  // The largest values of the attribute word and the byte after it show that neither is cut short
  // or sign-extended on the way back.
  AttrRun u{80, 1, 0xFFFFFFFF, 255};
  run_put(b, u);
  EXPECT_EQ(run_get(b), u);
  ShowRequest s;
  s.cur_row = 3;
  s.key = 355;
  // A negative key has to come back as -1 and not as a large positive number.
  s.key2 = -1;
  show_head_put(b, s);
  ShowRequest back;
  show_head_get_result(b, &back);
  EXPECT_EQ(back.cur_row, 3);
  EXPECT_EQ(back.key, 355);
  EXPECT_EQ(back.key2, -1);
}

// Keymap rows: the list ends at the end row; a block that stops without one
// is refused.
TEST(WmFormats, KeymapRowsEndAtTheEndRowOnly) {
  KeymapRow a;
  a.code = 300;
  // Index 24 is the last of a row's 25 units, so this also checks that the row is read to its end.
  a.seq[24] = 0xABCD;
  std::vector<uint8_t> b = keymap_rows_put({a});
  std::vector<KeymapRow> back;
  ASSERT_TRUE(keymap_rows_get(b.data(), b.size(), &back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].seq[24], 0xABCD);
  // One row and the end row take 104 bytes. With 103 the end row is incomplete, and the list is
  // refused although its only real row is whole.
  EXPECT_FALSE(keymap_rows_get(b.data(), b.size() - 1, &back));
  // No bytes at all is not an empty list either: that too needs its end row.
  EXPECT_FALSE(keymap_rows_get(b.data(), 0, &back));
}

TEST(WmFormats, AnItemRecordLongerThanTheLimitIsNotBuilt) {
  std::vector<uint8_t> it = item232();
  // The record is the fixed part plus the text, so this text reaches the limit exactly. One
  // character more yields an empty vector, which is how titm_build reports that it built nothing.
  EXPECT_EQ(titm_build(it.data(), 1, 1, std::string(kTitmMax - kTitmFixed, 'x')).size(), kTitmMax);
  EXPECT_TRUE(titm_build(it.data(), 1, 1, std::string(kTitmMax - kTitmFixed + 1, 'x')).empty());
}

// ---------------------------------------------------------------- key order

class WmWorkFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    // The file types stay registered from one test to the next in the same process, so fms_init
    // runs only when the memory type has no table yet.
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    mmfile_reset_for_tests();
  }
  void TearDown() override { mmfile_reset_for_tests(); }

  // Creates the file, writes the records in the given order, and reads
  // them back by key `key`: the order of their tags (the byte at `tag`).
  std::string order(FDB f, uint8_t key, size_t len, std::vector<std::vector<uint8_t>> recs, size_t tag) {
    // The access block is taken from the file definition right after the create, so the file has
    // to stay open. `f` is a copy, and the caller's definition does not receive that pointer.
    f.fdb_opt = FI_OPT_LEAVE_OPEN;
    EXPECT_EQ(fm_create(&f, 0), 1);
    ARB* a = f.fdb_arb;
    // The EXPECT above does not stop the function; this return keeps a failed create from going on
    // with a null pointer, and its text then fails the caller's comparison.
    if (a == nullptr) return "no file";
    EXPECT_EQ(a->arb_sarb != nullptr, true);
    for (auto& r : recs) {
      a->arb_rec = r.data();
      a->arb_rlen = a->arb_cur_len = uint16_t(r.size());
      a->arb_key_no = key;
      a->arb_mod = 0;
      EXPECT_EQ(fm_write(a), 1);
    }
    std::string out;
    std::vector<uint8_t> buf(len);
    a->arb_rec = buf.data();
    a->arb_rlen = uint16_t(len);
    a->arb_key_no = key;
    // No key value is given: ARB_FIRST places the start before the lowest entry of the key, so the
    // reads that follow walk the whole file in key order.
    a->arb_key = nullptr;
    a->arb_key_len = 0;
    a->arb_mod = ARB_FIRST;
    if (fm_start(a) == 1) {
      a->arb_mod = 0;
      while (fm_rdnxt(a) == 1) {
        out += char(buf[tag]);
        // The modifier is set back to 0 before each read, so that neither ARB_FIRST nor anything
        // left by the last call affects the next one.
        a->arb_mod = 0;
      }
    }
    a->arb_mod = ARB_CLOSE_SCRATCH;
    fm_close(a);
    return out;
  }
};

// Records that differ in one segment each, written out of order; the tag
// byte (a spare byte of the record) names each.
std::vector<uint8_t> rect_rec(uint32_t obsc, uint32_t owner, int32_t top, int32_t left, int32_t bottom, int32_t right,
                              char tag) {
  std::vector<uint8_t> b(kRectSize);
  rect_put(b.data(), Rect{obsc, owner, top, left, bottom, right, 1, 1, 0});
  // Written after rect_put, which would otherwise clear it: byte 33 is the first padding byte
  // behind the mark at 32, outside the key segments.
  b[33] = uint8_t(tag);
  return b;
}

TEST_F(WmWorkFiles, RectangleKeysOrderEachSegment) {
  KDB k[kWmMaxKeys];
  SDB s[kWmMaxSegs];
  FDB f;
  INIT_RECT_FDB(&f, k, s);
  EXPECT_EQ(f.fdb_rlen, kRectSize);
  EXPECT_EQ(f.fdb_kind, FI_KIND_MEM);
  EXPECT_EQ(f.fdb_size, 40u);
  EXPECT_EQ(std::string(f.fdb_path.path_ap, 3), " WM");
  EXPECT_EQ(std::string(f.fdb_path.path_db, 3), " RE");
  // Key 0: owner, top, left; a negative left sorts first.
  std::vector<std::vector<uint8_t>> recs = {
      rect_rec(0, 2, 1, 1, 9, 9, 'd'), rect_rec(0, 1, 2, 1, 9, 9, 'c'), rect_rec(0, 1, 1, 5, 9, 9, 'b'),
      rect_rec(0, 1, 1, -3, 9, 9, 'a')};
  // The -3 also shows that the segment is compared as a signed number; taken as unsigned bytes it
  // would sort after 5.
  EXPECT_EQ(order(f, 0, kRectSize, recs, 33), "abcd");
  // Key 1: obscured by, top, left, duplicates kept.
  INIT_RECT_FDB(&f, k, s);
  recs = {rect_rec(1, 5, 1, 1, 9, 9, 'e'), rect_rec(0, 4, 3, 1, 9, 9, 'd'), rect_rec(0, 3, 1, 7, 9, 9, 'b'),
          rect_rec(0, 2, 1, 1, 9, 9, 'a'), rect_rec(0, 6, 1, 7, 2, 2, 'c')};
  std::string by1 = order(f, 1, kRectSize, recs, 33);
  // The records tagged b and c share obscured by 0, top 1 and left 7. Both must be kept, but their
  // order among themselves is left open.
  EXPECT_TRUE(by1 == "abcde" || by1 == "acbde") << by1;
  // Key 2: obscured by, bottom, right.
  INIT_RECT_FDB(&f, k, s);
  // The values pull against each other so that segment order matters: 'a' leads by its bottom of 2
  // despite a right of 50, and 'd' comes last by its first segment despite the smallest bottom.
  recs = {rect_rec(0, 1, 1, 1, 9, 9, 'c'), rect_rec(0, 2, 1, 1, 9, 3, 'b'), rect_rec(0, 3, 1, 1, 2, 50, 'a'),
          rect_rec(7, 4, 1, 1, 1, 1, 'd')};
  EXPECT_EQ(order(f, 2, kRectSize, recs, 33), "abcd");
}

TEST_F(WmWorkFiles, ScreenPictureIsKeyedByBottomThenRight) {
  KDB k[kWmMaxKeys];
  SDB s[kWmMaxSegs];
  FDB f;
  INIT_TRECT_FDB(&f, k, s);
  EXPECT_EQ(std::string(f.fdb_path.path_db, 3), " TR");
  auto rec = [](int32_t bottom, int32_t right, int32_t top, char tag) {
    std::vector<uint8_t> b(kTrectSize);
    trect_put(b.data(), Trect{{}, kPosPhysical, top, 1, bottom, right});
    b[37] = uint8_t(tag);
    return b;
  };
  // The record tagged b has the largest top yet belongs in the middle, so top plays no part in the
  // key.
  EXPECT_EQ(order(f, 0, kTrectSize, {rec(21, 80, 1, 'c'), rec(21, 40, 9, 'b'), rec(3, 80, 1, 'a')}, 37), "abc");
}

TEST_F(WmWorkFiles, KeymapIndexIsKeyedByName) {
  KDB k[kWmMaxKeys];
  SDB s[kWmMaxSegs];
  FDB f;
  INIT_TKEYMAP_FDB(&f, k, s);
  auto rec = [](const char* name, char tag) {
    std::vector<uint8_t> b(kKeymapRecSize);
    keymap_rec_put(b.data(), name, 1);
    b[10] = uint8_t(tag);
    return b;
  };
  // The two DATA names differ only in their tenth character, which shows that the key covers the
  // full width of the name.
  EXPECT_EQ(order(f, 0, kKeymapRecSize, {rec("EDIT", 'c'), rec("DATA ENTRZ", 'b'), rec("DATA ENTRY", 'a')}, 10),
            "abc");
}

// Runs and widgets: key 0 ascending and key 1 descending over region, row
// and column; items: key 0.
TEST_F(WmWorkFiles, RegionKeysOfItemsRunsAndWidgets) {
  struct Case {
    const char* what;
    void (*init)(FDB*, KDB*, SDB*);
    size_t len;
    size_t region, row, col, tag;
    uint8_t keys;
  };
  // The last numbers of a row are the tag's offset and the count of keys. The tag lies outside the
  // key fields: in padding at 29 for TCHR, behind the last written word at 664 for TWDGT, and
  // inside the text, which starts at 240, for TITM.
  const Case cases[] = {
      {"TCHR", INIT_TCHR_FDB, kChrSize, chr_off::region, chr_off::row, chr_off::col, 29, 2},
      {"TWDGT", INIT_TWDGT_FDB, kWdgtSize, wdgt_off::region, wdgt_off::row, wdgt_off::col, 664, 2},
      {"TITM", INIT_TITM_FDB, 250, item_off::region, item_off::row, item_off::col, 242, 1},
  };
  for (const Case& c : cases) {
    auto rec = [&](uint32_t reg, int32_t row, int32_t col, char tag) {
      std::vector<uint8_t> b(c.len, 0);
      put_le32(b.data() + c.region, reg);
      put_le32(b.data() + c.row, uint32_t(row));
      put_le32(b.data() + c.col, uint32_t(col));
      b[c.tag] = uint8_t(tag);
      return b;
    };
    std::vector<std::vector<uint8_t>> recs = {rec(2, 1, 1, 'd'), rec(1, 2, 1, 'c'), rec(1, 1, 9, 'b'),
                                              rec(1, 1, 2, 'a')};
    // Each key gets a freshly set up definition and a new file, and order() takes the records by
    // value, so the second pass starts from the same data as the first.
    for (uint8_t key = 0; key < c.keys; ++key) {
      KDB k[kWmMaxKeys];
      SDB s[kWmMaxSegs];
      FDB f;
      c.init(&f, k, s);
      EXPECT_EQ(order(f, key, c.len, recs, c.tag), key == 0 ? "abcd" : "dcba") << c.what << " key " << int(key);
    }
  }
}

TEST(WmWorkFileNames, EveryWorkFileIsNamedByItsCodeWithTheSizeHint) {
  struct Case {
    const char* code;
    void (*init)(FDB*, KDB*, SDB*);
    uint16_t rlen;
    uint8_t var, nkey;
    uint32_t hint;
  };
  // TITM is the only one marked as variable in length, so its 32767 is an upper bound; the other
  // lengths are exact.
  const Case cases[] = {{"RE", INIT_RECT_FDB, 36, 0, 3, 40},     {"TR", INIT_TRECT_FDB, 56, 0, 1, 40},
                        {"KM", INIT_TKEYMAP_FDB, 16, 0, 1, 40},  {"IT", INIT_TITM_FDB, 32767, 1, 1, 50},
                        {"CH", INIT_TCHR_FDB, 40, 0, 2, 50},     {"WG", INIT_TWDGT_FDB, 672, 0, 2, 5},
                        {"MW", INIT_MSG_WDGT_FDB, 724, 0, 3, 10}};
  for (const Case& c : cases) {
    KDB k[kWmMaxKeys];
    SDB s[kWmMaxSegs];
    FDB f;
    c.init(&f, k, s);
    // The names start with a blank, so the two-letter code is compared from the second character.
    EXPECT_EQ(std::string(f.fdb_path.path_db + 1, 2), c.code);
    EXPECT_EQ(std::string(f.fdb_path.path_ap + 1, 2), "WM") << c.code;
    EXPECT_EQ(f.fdb_rlen, c.rlen) << c.code;
    EXPECT_EQ(f.fdb_var, c.var) << c.code;
    EXPECT_EQ(f.fdb_nkey, c.nkey) << c.code;
    EXPECT_EQ(f.fdb_size, c.hint) << c.code;
    EXPECT_EQ(f.fdb_kind, FI_KIND_MEM) << c.code;
    EXPECT_EQ(f.fdb_acc, 15) << c.code;
    EXPECT_EQ(f.fdb_shr, 15) << c.code;
  }
  for (const char* code : {"SI", "SC", "MI", "MC"}) {
    FDB f;
    INIT_WM_LINE_FDB(&f, code);
    EXPECT_EQ(f.fdb_rlen, code[1] == 'I' ? 232 : 40) << code;
    EXPECT_EQ(f.fdb_nkey, 0) << code;
    EXPECT_EQ(f.fdb_size, 10u) << code;
  }
}

}  // namespace
