// The statement vocabulary: the operand layouts against the language's
// description, the occurrence codec, the spellings in a language and the
// rendered lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "editors/editors.h"
#include "formats/formats_testseam.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/foundation_testseam.h"
#include "session/la.h"
#include "session/session_testseam.h"

namespace {

// The 57 layouts as the language describes them: "off+len KIND col/width
// fN" per operand ("h" for a hidden column), rows by opcode.
struct Layout {
  // Opcodes that share one layout. Each must lie between 0 and 123, since the test below uses it
  // to index an array of kStmtNoOpcode places, and an opcode listed under two different texts
  // would fail against one of them.
  std::vector<int> ops;
  // Compared character for character with what row_text writes, so spacing and separators count.
  // For example "30+1 YN 41/1 f11" is an operand stored at byte 30 in 1 byte, of kind YN, shown at
  // column 41 with width 1 and with flags 11 in decimal.
  const char* text;
};
// A row whose operands end without a FILLER, such as the one of 101, 102 and 103, leaves the rest
// of the 64 bytes undescribed. Such opcodes also belong in the gapped set of
// RowsTileTheOperandArea.
const Layout kLayouts[] = {
    {{0, 1, 14, 34, 45, 47, 79, 83, 104}, "0+64 TEXT 0/64"},
    {{2, 40, 44, 53, 58, 76, 87, 88, 89, 90, 91},
     "0+3 AP 0/3 f2; 3+30 PROC 4/30; 33+1 INVOC 37/10 f3; 34+1 YN 55/1 f11; 35+1 FAIL 63/1 f3; 36+28 FILLER"},
    {{3, 38, 52},
     "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+4 OCC 61/3; 34+3 AP 34/3 f2; 37+23 FIELD 38/22; 60+1 REL 31/2 f1; 61+3 FILLER"},
    {{4},
     "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+4 OCC 61/3; 34+3 AP 34/3 f2; 37+23 FIELD 38/22; 60+1 DIGIT 31/1 f131; 61+3 FILLER"},
    {{5, 9, 10, 11, 27, 28, 41, 46, 48, 49, 50, 56, 81, 92, 93, 94, 95, 105, 106},
     "0+4 OCC 27/3; 4+3 AP 0/3 f2; 7+23 FIELD 4/22; 30+4 OCC1 48/3; 34+30 FILLER"},
    {{6, 30},
     "0+3 AP 0/3 f3; 3+8 FILE 4/8 f1; 11+1 INEX 13/2 f1; 12+4 OCC 43/3; 16+3 AP 16/3 f2; 19+23 FIELD 20/22; 42+22 FILLER"},
    {{7}, "0+4 LOOPVAR 0/2 f1; 4+4 LOOPVAL 5/3 f1; 8+4 LOOPVAL 12/3 f1; 12+4 LOOPVAL 22/3 f3; 16+48 FILLER"},
    {{8}, "0+3 AP 0/3 f3; 3+8 FILE 4/8 f1; 11+1 HOLD 19/1 f3; 12+23 FIELD 42/22; 35+29 FILLER"},
    {{12}, "0+4 LOOPVAR 0/2 f1; 4+59 TEXT 5/59 f1; 63+1 FILLER"},
    {{13},
     "0+4 OCC 27/3; 4+3 AP 0/3 f2; 7+23 FIELD 4/22; 30+1 YN 41/1 f11; 31+1 YN 49/1 f11; 32+1 FAIL 57/1 f3; 33+31 FILLER"},
    {{15}, "0+3 AP 0/3 f3; 3+8 FILE 4/8 f1; 11+1 YN 29/1 f7; 12+52 FILLER"},
    {{16, 74},
     "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+4 OCC 61/3; 34+3 AP 34/3 f2; 37+23 FIELD 38/22 f1; 60+4 FILLER"},
    {{17, 19, 66},
     "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+4 OCC 61/3; 34+3 AP 34/3 f3; 37+23 FIELD 38/22 f1; 60+4 FILLER"},
    {{18, 119},
     "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FLDFI 4/22 f1; 30+4 OCC 61/3; 34+3 AP 34/3 f2; 37+23 FLDFI2 38/22 f1; 60+4 FILLER"},
    {{20, 78},
     "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+4 OCC 61/3; 34+3 AP 34/3 f2; 37+23 FIELD 38/22 f1; 60+1 ARITH 31/1 f1; 61+3 FILLER"},
    {{21}, "0+3 AP 0/3 f3; 3+30 PROC 4/30 f1; 33+31 FILLER"},
    {{22}, "0+3 AP 0/3 f3; 3+8 FILE 4/8 f1; 11+1 YN 21/1 f7; 12+1 FAIL 29/1 f3; 13+1 CACHE 37/7 f3; 14+50 FILLER"},
    {{23, 24},
     "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+4 OCC 61/3; 34+3 AP 34/3 f2; 37+23 FIELD 38/22 f1; 60+1 DATEPART 31/1 f1; 62+2 FILLER"},
    {{25, 82}, "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+4 OCC1 48/3; 34+30 FILLER"},
    {{26, 33, 116}, "0+3 AP 0/3 f3; 3+8 FILE 4/8 f1; 11+53 FILLER"},
    {{29, 32, 35, 80, 85, 107}, "0+64 FILLER"},
    {{31}, "0+4 LOOPVAR 0/2 f1; 4+60 FILLER"},
    {{36}, "0+3 AP 0/3; 3+30 PROC 4/30 f1; 33+31 FILLER"},
    {{37, 42}, "0+30 TEXT 0/30 f1; 30+34 FILLER"},
    {{39, 64, 84}, "0+3 AP 0/3 f3; 3+8 FILE 4/8 f1; 11+1 FAIL 29/1 f3; 12+52 FILLER"},
    {{43}, "0+1 YN 8/1 f7; 1+63 FILLER"},
    {{51}, "0+3 AP 0/3 f3; 3+8 FILE 4/8 f1; 11+1 YN 21/1 f7; 12+1 FAIL 29/1 f3; 13+1 YN 38/1 f3; 14+50 FILLER"},
    {{54}, "0+30 TEXT 0/30; 30+34 FILLER"},
    {{55}, "0+4 OCC 27/3; 4+3 AP 0/3 f2; 7+23 FLDFI2 4/22 f1; 30+1 AREA_ALL 31/14 f1; 31+1 YN 55/1 f11; 32+32 FILLER"},
    {{57},
     "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+4 POS 34/3 f1; 34+4 POS 43/3 f1; 38+4 POS 55/3 f1; 42+22 FILLER"},
    {{59, 60}, "0+3 AP 0/3 f3; 3+8 FILE 4/8 f1; 11+1 HOLD 19/1 f3; 12+1 FAIL 29/1 f3; 13+23 FIELD 42/22; 36+28 FILLER"},
    {{61}, "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FLDFI 4/22 f1; 30+1 AREA_ALL 31/14 f1; 31+1 YN 55/1 f11; 32+32 FILLER"},
    {{62, 75, 120, 121}, "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FLDFI 4/22 f1; 30+1 AREA 31/15 f1; 31+33 FILLER"},
    {{63, 108}, "0+4 OCC 27/3; 4+3 AP 0/3; 7+23 FIELD 4/22; 30+34 FILLER"},
    {{65}, "0+4 OCC 27/3; 4+3 AP 0/3 f2; 7+23 FIELD 4/22; 30+1 YN 49/1 f11; 31+1 FAIL 57/1 f3; 32+32 FILLER"},
    {{67}, "0+3 AP 0/3 f3; 3+8 FILE 4/8 f1; 11+1 FAIL 29/1 f3; 12+1 YN 38/1 f3; 13+51 FILLER"},
    {{68}, "0+3 AP 0/3 f3; 3+8 FILE 4/8 f1; 11+23 FIELD 42/22; 34+30 FILLER"},
    {{69},
     "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+4 OCC 61/3; 34+3 AP 34/3 f2; 37+23 FIELD 38/22; 60+4 FILLER"},
    {{70}, "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+34 FILLER"},
    {{71, 72},
     "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+4 OCC 61/3; 34+3 AP 34/3 f2; 37+23 FIELD 38/22; 60+1 LONGSHORT 31/1 f3; 61+3 FILLER"},
    {{73},
     "0+4 POS 9/3 f1; 4+4 POS 17/3 f1; 8+4 FROMINTO 21/4 f1; 12+4 POS 26/3 f1; 16+4 OCC 61/3; 20+3 AP 34/3 f2; 23+23 FIELD 38/22; 46+5 TEMPNAME 0/5 f1; 51+13 FILLER"},
    {{77}, "0+30 TEXT 0/30; 30+4 OCC 61/3; 34+3 AP 34/3; 37+23 FIELD 38/22; 60+4 FILLER"},
    {{86}, "0+50 TEXT 0/50; 50+14 FILLER"},
    {{96}, "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+1 AREA_ALL 36/14 f1; 31+1 FAIL 56/1 f3; 32+30 FILLER"},
    {{97},
     "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FIELD 4/22 f1; 30+3 AP 34/3 f2; 33+8 FILE 38/8 f1; 41+14 TEXT 47/14 f1; 55+9 FILLER"},
    {{98},
     "0+3 AP 0/3 f2; 3+8 FILE 4/8 f1; 11+14 TEXT 13/14 f1; 28+4 OCC 61/3; 32+3 AP 34/3 f2; 35+23 FIELD 38/22; 56+7 FILLER"},
    {{99}, "0+3 AP 0/3 f2; 3+8 FILE 4/8 f1; 11+14 TEXT 13/14 f1; 28+7 FILLER"},
    {{100}, "0+3 AP 0/3 f2; 3+8 FILE 4/8 f1; 28+4 OCC 61/3; 32+3 AP 34/3 f2; 35+23 FIELD 38/22; 56+7 FILLER"},
    {{101, 102, 103}, "0+3 AP 0/3 f2; 3+8 FILE 4/8 f1; 11+3 AP 34/3 f2; 14+8 FILE 38/8 f1"},
    {{109}, "0+4 OCC 27/3; 4+3 AP 0/3; 7+23 FIELD 4/22 f1; 30+34 FILLER"},
    {{110, 111, 123},
     "0+4 OCC h; 4+3 AP 0/3 f3; 7+22 FLDFI 4/22 f1; 29+1 HOLD 32/1 f3; 30+1 FAIL 37/1 f3; 31+22 FIELD 42/22; 54+10 FILLER"},
    {{112}, "0+4 OCC h; 4+3 AP 0/3 f3; 7+22 FLDFI 4/22 f1; 29+1 HOLD 32/1 f3; 30+22 FIELD 42/22; 53+11 FILLER"},
    {{113}, "0+4 OCC h; 4+3 AP 0/3 f3; 7+22 FLDFI 4/22 f1; 29+35 FILLER"},
    {{114, 115}, "0+4 OCC h; 4+3 AP 0/3 f3; 7+22 FLDFI 4/22 f1; 29+1 FAIL 32/1 f3; 30+34 FILLER"},
    {{117}, "0+4 OCC 27/3; 4+3 AP 0/3 f2; 7+23 FLDFI 4/22; 30+1 COPYSRC 32/8 f1; 31+33 FILLER"},
    {{118}, "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FLDFI 4/22 f1; 30+1 AREA_ALL 31/14 f1; 31+1 FILLER; 32+32 FILLER"},
    {{122}, "0+4 OCC 27/3; 4+3 AP 0/3 f3; 7+23 FLDFI 4/22 f1; 30+34 FILLER"},
};

// Indexed by the numeric value of the operand kind, with an empty name at 0. The order must follow
// the XME_ constants: a kind inserted among them needs its name at the same place here, or later
// kinds print under the wrong name.
const char* const kKindNames[] = {"",       "TEXT",     "AP",     "FIELD",    "OCC",       "OCC1",     "PROC",
                                  "INVOC",  "FAIL",     "REL",    "ARITH",    "YN",        "DIGIT",    "POS",
                                  "FILE",   "INEX",     "LOOPVAR", "LOOPVAL", "DATEPART",  "AREA",     "AREA_ALL",
                                  "LONGSHORT", "TEMPNAME", "FROMINTO", "HOLD", "FILLER",   "CACHE",    "FLDFI",
                                  "COPYSRC", "FLDFI2"};

// The row of an opcode written as the layouts are.
std::string row_text(int op) {
  size_t n = 0;
  const SeOperandDesc* row = xme_stmt_desc(op, &n);
  std::ostringstream out;
  for (size_t k = 0; k < n; ++k) {
    const SeOperandDesc& d = row[k];
    if (k > 0) out << "; ";
    out << d.off << "+" << d.len << " " << kKindNames[d.kind];
    // A filler ends here with its offset and length, so its column, width and flags are not
    // compared with the layout text.
    if (d.kind == XME_FILLER) continue;
    // A hidden operand has no column to show, so "h" replaces the column and width. Its flags, if
    // it has some, still follow.
    if (d.col == kSeHidden) out << " h";
    else out << " " << d.col << "/" << d.width;
    // Zero flags are left out rather than written as "f0", and the layout texts leave them out
    // too.
    if (d.flags != 0) out << " f" << d.flags;
  }
  return out.str();
}

TEST(SeVocab, EveryRowIsTheLanguagesLayout) {
  // Marks the opcodes met in kLayouts. Comparing texts alone would not notice an opcode that no
  // layout names; the last loop finds it by its unset mark.
  std::vector<bool> seen(kStmtNoOpcode, false);
  for (const Layout& l : kLayouts)
    for (int op : l.ops) {
      EXPECT_EQ(row_text(op), l.text) << "opcode " << op;
      seen[size_t(op)] = true;
    }
  for (int op = 0; op < kStmtNoOpcode; ++op) EXPECT_TRUE(seen[size_t(op)]) << "opcode " << op << " has no layout";
}

// Offsets ascend without overlap, FILLER closes the area, shown operands
// stay within the 64 columns; the four attribute rows of the language
// (PUTATTR, DELATTR, MOVEATTR and the GETATTRS family) and DATE ADD and
// DATE BTW and the record statements leave gaps (the FILLER of PUTATTR and
// MOVEATTR starts inside the field) as it lays them out.
TEST(SeVocab, RowsTileTheOperandArea) {
  // Rows excused from the exact tiling below. In 23, for example, DATEPART ends at byte 61 and the
  // filler starts at 62; in 96 the filler ends at 62 rather than 64; in 98 the last field runs to
  // byte 58 though its filler starts at 56. For these opcodes the stored offsets go unchecked
  // here, while the column limit still applies.
  const std::set<int> gapped = {23, 24, 96, 98, 99, 100, 101, 102, 103, 110, 111, 112, 113, 114, 115, 123};
  for (int op = 0; op < kStmtNoOpcode; ++op) {
    size_t n = 0;
    const SeOperandDesc* row = xme_stmt_desc(op, &n);
    ASSERT_GT(n, 0u) << op;
    // The first byte after the operands seen so far. In a row without gaps it equals the next
    // operand's offset, and 64 once the row is done.
    int at = 0;
    for (size_t k = 0; k < n; ++k) {
      const SeOperandDesc& d = row[k];
      if (!gapped.count(op)) {
        EXPECT_EQ(d.off, at) << "opcode " << op << " operand " << k;
        // The equality above fails for a gap as well as for an overlap. This check fails just for
        // an overlap, so its message tells the two apart.
        EXPECT_GE(int(d.off), at) << "opcode " << op << " overlaps at operand " << k;
      }
      at = d.off + d.len;
      // The column of a hidden operand is a marker and not a position, so adding a width to it
      // would mean nothing. The widest shown case reaches the limit exactly: an occurrence at
      // column 61 with width 3 ends at 64.
      if (d.col != kSeHidden && d.kind != XME_FILLER) {
        EXPECT_LE(d.col + d.width, 64) << op;
      }
    }
    if (!gapped.count(op)) {
      EXPECT_EQ(at, 64) << op;
    }
  }
}

struct OccCase {
  const char* text;
  uint16_t kind;
  // What se_get_occ answers: 0 when the text is refused, 1 for a number or a loop-index name, 2
  // for a blank text.
  int state;
  // The three characters expected when the stored value is displayed again, or null for a refused
  // text, where there is nothing to display.
  const char* shown;
};
TEST(SeVocab, Occurrences) {
  const OccCase cases[] = {
      {"  1", XME_OCC, 1, "001"}, {"-5 ", XME_OCC, 1, "-05"}, {"A  ", XME_OCC, 1, "A  "}, {"AI ", XME_OCC, 1, "AI "},
      {"1A ", XME_OCC, 0, nullptr}, {"--1", XME_OCC, 0, nullptr}, {"AB ", XME_OCC, 0, nullptr},
      {"   ", XME_OCC, 2, "   "}, {"-1 ", XME_POS, 0, nullptr}, {"12 ", XME_LOOPVAR, 0, nullptr},
  };
  for (const OccCase& c : cases) {
    uint8_t occ[4] = {};
    EXPECT_EQ(se_get_occ(c.text, 3, c.kind, occ), c.state) << c.text;
    if (c.shown == nullptr) continue;
    // Describes an occurrence at the start of the buffer: 4 stored bytes shown in 3 columns. The
    // display pads, so "  1" comes back as "001" and "-5 " as "-05".
    SeOperandDesc d{0, 0, 4, 3, XME_OCC, 0};
    char out[3];
    se_show_operand(d, occ, out);
    EXPECT_EQ(std::string(out, 3), c.shown) << c.text;
  }
  uint8_t stored[4];
  // The first two bytes hold the value and the next two its kind, where 0 means a number. Storing
  // -100 directly gives a number that needs four characters in a three-column operand, and it
  // shows as question marks.
  put_le16(stored, uint16_t(int16_t(-100)));
  put_le16(stored + 2, 0);
  SeOperandDesc d{0, 0, 4, 3, XME_OCC, 0};
  char out[3];
  se_show_operand(d, stored, out);
  EXPECT_EQ(std::string(out, 3), "???");
  // A positive number that is too wide is cut instead: 1234 keeps its last three digits and shows
  // as "234".
  put_le16(stored, 1234);
  se_show_operand(d, stored, out);
  EXPECT_EQ(std::string(out, 3), "234");
}

// A number 0 is no occurrence, except in BEG LOOP and the first of CNV TEXT.
TEST(SeVocab, ZeroOccurrenceIsNoneButInBegLoopAndFirstCnvText) {
  // Lays out and parses one statement, then returns the kind word of the occurrence stored at byte
  // `at` of the operand area. The kind follows the two value bytes, hence the 2 added to the
  // offset.
  auto occ_kind = [](const std::string& verb, const std::vector<std::string>& ops, size_t at) {
    std::string line;
    SeParseErr err;
    EXPECT_EQ(se_layout_line("", verb, ops, &line, &err), 1);
    uint8_t rec[kStmtRecSize];
    se_stmt_init(rec, SeStmtOwner{});
    se_parse_line(line.data(), line.size(), rec, &err);
    return get_le16(rec + kStmtOperands + at + 2);
  };
  // Byte 4 is the loop's start value, after the 4 bytes of the loop variable. Kind 0 shows that
  // the 0 was kept as a number.
  EXPECT_EQ(occ_kind("BEG LOOP", {"A", "0", "9", "1"}, 4), 0);
  // The occurrence of the first field lies at byte 0. Kind 2 means none, so "000" is stored as if
  // it had been left blank.
  EXPECT_EQ(occ_kind("SET", {"0XY", "F1", "000"}, 0), 2);
}

// A language of its own: a 10-character verb, a 3-character one, a
// template; the French texts only for "FRA".
std::map<std::string, std::map<uint32_t, std::string>> g_msgs;
// Serves messages from g_msgs in place of the message files. The language is taken as exactly
// three characters and needs no terminator. A missing language or number answers 0, which makes
// the caller fall back on its built-in words; a found text is copied without a terminator, its
// length being in `len`.
int test_reader(const char*, const char* lang, uint32_t number, LaMsg* out) {
  auto l = g_msgs.find(std::string(lang, 3));
  if (l == g_msgs.end()) return 0;
  auto m = l->second.find(number);
  if (m == l->second.end()) return 0;
  out->severity = 0;
  out->len = uint16_t(m->second.size());
  std::memcpy(out->text, m->second.data(), m->second.size());
  return 1;
}

// Gives each test a fresh message set, a selected language and an empty spelling state. The last
// matters because load_ilf_spellings keeps its tables while the language is unchanged, so a test
// could otherwise see the words of the one before it.
class SeSpell : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because the next statement, and the tests themselves, write through `com`.
    com_fill();
    com->com_gbl_scope = 1;
    mm_reset_for_tests();
    la_reset_for_tests();
    // Verb messages are numbered 105000 plus ten times the opcode, so opcode 12 reads 105120 and
    // opcode 13 reads 105130. The assignment replaces the whole map, which also drops the "ENG"
    // entry another test adds.
    g_msgs = {{"FRA",
               {{105000 + 10 * 12, "CALCULERXX"}, {105000 + 10 * 13, "APL"}, {106070, "DE"}, {106090, "   =  A"},
                {106260, "SOUS"}}}};
    la_set_msg_reader(test_reader);
    char code[] = "00 ";
    ASSERT_EQ(la_slct(code, 1), 1);
    se_spell_reset_for_tests();
  }
  void TearDown() override {
    // Takes the reader away and clears both states, so that suites run afterwards do not meet
    // these messages or the spellings made from them.
    la_set_msg_reader(nullptr);
    la_reset_for_tests();
    se_spell_reset_for_tests();
  }
};

TEST_F(SeSpell, TranslatedVerbsAreCutOrPaddedAndTheRestBuiltIn) {
  std::memcpy(com->com_lang, "FRA", 3);
  EXPECT_EQ(load_ilf_spellings(), 1);
  // Verbs are held in eight characters: the ten of "CALCULERXX" are cut to "CALCULER", and "APL"
  // is filled up with blanks.
  EXPECT_STREQ(opcode_tbl[12], "CALCULER");
  EXPECT_STREQ(opcode_tbl[13], "APL     ");
  EXPECT_STREQ(opcode_tbl[38], "IF      ");       // no message: built in
  EXPECT_STREQ(opcode_tbl[110], "READ    ");      // above 99: built in
  EXPECT_EQ(temp_spell_tbl[1], "DE");
  EXPECT_EQ(invoc_spell_tbl[0], "SOUS");
  EXPECT_EQ(ilf_spell_tbl[7], "   =  A");
  EXPECT_EQ(ilf_spell_tbl[12], "   =");          // built-in only
  EXPECT_EQ(se_verb_opcode("APL", 3), 13);
  // The look-up wants the whole spelling and not a prefix. The built-in word for opcode 12 is no
  // longer known either while a translation replaces it.
  EXPECT_EQ(se_verb_opcode("CALC", 4), -1);       // only as the language spells it
  EXPECT_EQ(load_ilf_spellings(), 0);             // same language: kept
  // Another language without messages: the built-in words again.
  std::memcpy(com->com_lang, "ENG", 3);
  // g_msgs has no "ENG" entry here, so each look-up fails. The checks below show that a reload
  // puts the built-in words back over the French ones instead of leaving them in place.
  EXPECT_EQ(load_ilf_spellings(), 1);
  EXPECT_STREQ(opcode_tbl[12], "CALC    ");
  EXPECT_EQ(temp_spell_tbl[1], "FROM");
  EXPECT_EQ(ilf_spell_tbl[7], "   =     TO      STEP");
}

// The verbs as the shipped English messages spell them: one opcode for
// each spelling, the older file statements in lower case, so that a row
// read back keeps the newer verb (BEG READ stays 112).
TEST_F(SeSpell, ShippedEnglishVerbsNameOneOpcodeEach) {
  std::ifstream in(KIVO_SOURCE_DIR "/src/session/messages/ENG.txt");
  ASSERT_TRUE(in.good());
  // Creates the entry the reader will search. The reference stays good while the loop fills it, as
  // a std::map does not move its elements.
  std::map<uint32_t, std::string>& eng = g_msgs["ENG"];
  std::string line;
  while (std::getline(in, line)) {
    unsigned number = 0, severity = 0;
    int text_at = 0;
    // sscanf does not count %n, so 2 means that both numbers were read. For a line "105120 0 CALC"
    // text_at becomes 9, the place where the text starts. The range keeps the verb messages and
    // passes over the other texts of the file.
    if (std::sscanf(line.c_str(), "%u %u %n", &number, &severity, &text_at) == 2 && number >= 105000 && number < 106000)
      eng[number] = line.substr(size_t(text_at));
  }
  // Without this, a change in the file's form that left no verb readable would let the test run on
  // the built-in words and say nothing about the messages.
  ASSERT_FALSE(eng.empty());
  std::memcpy(com->com_lang, "ENG", 3);
  EXPECT_EQ(load_ilf_spellings(), 1);
  std::map<std::string, int> seen;
  for (int op = 0; op < int(kStmtNoOpcode); ++op) {
    const std::string verb(opcode_tbl[op], 8);
    if (verb == "        ") continue;
    // emplace does not replace an existing entry: `fresh` is then false and `at` points to the
    // opcode that took the spelling first, so the failure names both.
    const auto [at, fresh] = seen.emplace(verb, op);
    EXPECT_TRUE(fresh) << "\"" << verb << "\" names " << at->second << " and " << op;
  }
  EXPECT_EQ(se_verb_opcode("BEG READ", 8), 112);
  EXPECT_EQ(se_verb_opcode("READ", 4), 110);
  EXPECT_EQ(se_verb_opcode("READNEXT", 8), 111);
  EXPECT_EQ(se_verb_opcode("WRITE", 5), 114);
  EXPECT_EQ(se_verb_opcode("REWRITE", 7), 115);
  EXPECT_EQ(se_verb_opcode("beg read", 8), 8);
}

// Golden lines: a statement of each kind of row with its template.
std::string render(const std::string& verb, const std::vector<std::string>& ops, const std::string& tf = "",
                   bool bold = false) {
  // The statement goes the whole way: operand texts to an input line, that line to a record, and
  // the record to a display line. A golden line therefore depends on the parser and the stored
  // codes as well as on the rendering.
  std::string line;
  SeParseErr err;
  EXPECT_EQ(se_layout_line(tf, verb, ops, &line, &err), 1) << verb;
  uint8_t rec[kStmtRecSize];
  se_stmt_init(rec, SeStmtOwner{});
  EXPECT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << verb << " " << err.msg;
  char out[80];
  SeGenOpts o;
  o.bold_mode = bold;
  se_gen_line(out, sizeof out, rec, o, nullptr);
  // The line is 80 characters without a terminator, so the string is built from its size; trailing
  // blanks are then dropped to keep the expected texts short.
  std::string s(out, sizeof out);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(SeSpell, GoldenLines) {
  // The T/F text takes six columns, the verb eight and a blank follows, so operands start after 15
  // characters. Within the operand part the template puts "=" at column 3, "TO" at 9 and "STEP" at
  // 17, and the numbers fall between them at 5, 12 and 22, shown with three digits.
  EXPECT_EQ(render("BEG LOOP", {"A", "1", "10", "1"}), "      BEG LOOP A  = 001 TO 010  STEP 001");
  EXPECT_EQ(render("SET", {"0XY", "CUSTOMER", "", "---", "ERRORS", "2"}, "T"),
            "T     SET      0XY CUSTOMER                   =  --- ERRORS                 002");
  EXPECT_EQ(render("INPUT", {"0XY", "ORDERS", "DETACHED", "Y", "1"}),
            "      INPUT    0XY ORDERS                           DETACHED     END? Y  FAIL 1");
  // BRIGHT spelt "BOLD" and DIM "NO BOLD" only for an OUTPUT owner.
  EXPECT_EQ(render("BRIGHT", {"0XY", "NAME"}, "", true),
            "      BOLD     0XY NAME                       (AT APPEARANCE #    )");
  EXPECT_EQ(render("BRIGHT", {"0XY", "NAME"}), "      BRIGHT   0XY NAME                       (AT APPEARANCE #    )");
  EXPECT_EQ(render("DIM", {"0XY", "NAME"}, "", true),
            "      NO BOLD  0XY NAME                       (AT APPEARANCE #    )");
  // The template's underlines show where no operand stands.
  EXPECT_EQ(render("WRITE", {"0XY", "CUSTFILE", "1"}), "      WRITE    0XY CUSTFILE               FAIL 1");
  EXPECT_EQ(render("CREATE", {"0XY", "CUSTFILE", "Y", "0", "NONE"}),
            "      CREATE   0XY CUSTFILE  SHARE? Y  FAIL 0 CACHE NONE");
  EXPECT_EQ(render("MESSAGE", {"Hello there"}), "      MESSAGE  Hello there");
  EXPECT_EQ(render("GOTO", {"THERE"}), "      GOTO     THERE");
}

// Golden lines of every layout: each opcode's record with a stored value in
// every operand (by its kind) and T/F text, rendered with the built-in
// words; one line an opcode in tests/data/se-lines.golden ("NNN|line").
// KIVO_WRITE_GOLDEN=1 writes the file after a deliberate change.
void store_by_kind(const SeOperandDesc& d, uint8_t* at) {
  // Copies at most the operand's own length, so a text never runs into its neighbour: in a 14-byte
  // TEXT the note becomes "Note on the ca". Shorter texts leave the blanks that se_stmt_init put
  // in the rest.
  auto put = [&](const char* t) { std::memcpy(at, t, std::min(std::strlen(t), size_t(d.len))); };
  switch (d.kind) {
    case XME_TEXT: put("Note on the case"); break;
    case XME_AP: put("0XY"); break;
    case XME_FIELD: case XME_FLDFI: case XME_FLDFI2: put("CUST-NAME"); break;
    case XME_PROC: put("ORDERS"); break;
    case XME_FILE: put("CUSTFILE"); break;
    case XME_ARITH: put("+"); break;
    case XME_DATEPART: put("D"); break;
    case XME_LONGSHORT: put("L"); break;
    case XME_TEMPNAME: put("TEMP1"); break;
    case XME_FROMINTO: put("INTO"); break;
    // The number 7 with kind 0, shown as "007".
    case XME_OCC: case XME_OCC1: case XME_POS: case XME_LOOPVAL: put_le16(at, 7); put_le16(at + 2, 0); break;
    // A loop-index name fills the two value bytes, and kind 1 marks it as a name rather than a
    // number.
    case XME_LOOPVAR: at[0] = 'I'; at[1] = ' '; put_le16(at + 2, 1); break;
    case XME_INVOC: case XME_FAIL: case XME_HOLD: case XME_DIGIT: case XME_REL: case XME_INEX: case XME_CACHE:
    case XME_COPYSRC: at[0] = 1; break;
    case XME_AREA: case XME_AREA_ALL: at[0] = 2; break;
    // A yes is stored as the character '1' and not as the byte 1 that the coded kinds above use.
    case XME_YN: at[0] = '1'; break;
    // A kind without a case stays blank in the record, so a new kind needs a value above before
    // the golden lines say anything about it.
    default: break;
  }
}

std::string every_layout_lines() {
  std::string out;
  for (int op = 0; op < int(kStmtNoOpcode); ++op) {
    uint8_t rec[kStmtRecSize];
    // A fresh record for each opcode keeps operands stored for one layout from showing up in the
    // next. The opcode and operands are then written directly, so the parser has no part in these
    // lines.
    se_stmt_init(rec, SeStmtOwner{});
    std::memcpy(rec + kStmtTf, "T F  ", 5);
    put_le16(rec + kStmtOpcode, uint16_t(op));
    size_t n = 0;
    const SeOperandDesc* row = xme_stmt_desc(op, &n);
    for (size_t k = 0; k < n; ++k)
      if (row[k].kind != XME_FILLER) store_by_kind(row[k], rec + kStmtOperands + row[k].off);
    char line[80];
    se_gen_line(line, sizeof line, rec, SeGenOpts{}, nullptr);
    std::string s(line, sizeof line);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    char head[16];
    // Three digits with leading zeros, so opcode 12 starts its line with "012|" and the file stays
    // in opcode order.
    std::snprintf(head, sizeof head, "%03d|", op);
    out += head + s + "\n";
  }
  return out;
}

TEST(SeGolden, EveryLayoutRendersItsTemplateAndOperands) {
  // This test has no fixture, so it clears spellings that other tests may have loaded; the golden
  // file holds the built-in words.
  se_spell_reset_for_tests();
  const std::string got = every_layout_lines();
  const std::string path = KIVO_SOURCE_DIR "/tests/data/se-lines.golden";
  // Having the variable set is enough, whatever its value. The temporary stream is closed at the
  // end of the statement, so the read below sees the new file and the comparison then passes by
  // itself. Without the variable, a missing file reads as empty and the test fails.
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << got;
  std::ifstream in(path, std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str());
}

// An opcode outside the table is shown, and then kept, as LABEL.
TEST_F(SeSpell, OpcodeAboveTheTableBecomesLabel) {
  uint8_t rec[kStmtRecSize];
  se_stmt_init(rec, SeStmtOwner{});
  // The table ends at 123, so 200 has no row of its own.
  put_le16(rec + kStmtOpcode, 200);
  std::memcpy(rec + kStmtOperands, "HERE", 4);
  char out[80];
  se_gen_line(out, sizeof out, rec, SeGenOpts{}, nullptr);
  EXPECT_EQ(std::string(out, 19), "      LABEL    HERE");
  // Rendering changes the record it is given: the opcode is replaced by 42, and a caller that
  // stores the record afterwards stores a LABEL.
  EXPECT_EQ(get_le16(rec + kStmtOpcode), 42);
}

// The old lower-case file verbs come in their current form.
TEST(SePreprocess, OldFileVerbsMoveTheirOperands) {
  uint8_t rec[kStmtRecSize];
  se_stmt_init(rec, SeStmtOwner{});
  put_le16(rec + kStmtOpcode, 59);
  uint8_t* ops = rec + kStmtOperands;
  // The layout of opcode 59: application at byte 0, file at 3, HOLD at 11, FAIL at 12 and the key
  // field at 13.
  std::memcpy(ops, "0XYCUSTFILE", 11);
  ops[11] = 2;  // HOLD
  ops[12] = 1;  // FAIL
  std::memcpy(ops + 13, "CUST-KEY              ", 22);
  se_preprocess_dstmt(rec, 0);
  EXPECT_EQ(get_le16(rec + kStmtOpcode), 110);
  // Opcode 110 begins with a 4-byte occurrence the old form lacks, which moves the application
  // from 0 to 4 and the file from 3 to 7. The file name also grows from 8 to 22 bytes, so HOLD
  // moves from 11 to 29, FAIL from 12 to 30 and the key field from 13 to 31.
  EXPECT_EQ(get_le16(ops + 2), 2);  // hidden occurrence: none
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ops + 4), 3), "0XY");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ops + 7), 22), "CUSTFILE              ");
  EXPECT_EQ(ops[29], 2);
  EXPECT_EQ(ops[30], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ops + 31), 8), "CUST-KEY");
  // Paired by place with the list below. The last two cross over: 64 becomes 115, REWRITE, and 84
  // becomes 114, WRITE.
  const uint16_t olds[] = {8, 33, 60, 64, 84};
  const uint16_t news[] = {112, 113, 111, 115, 114};
  // Just the opcode is set anew on each turn, and the operand bytes are whatever the turn before
  // left, so these turns check the change of opcode and not the move of the operands.
  for (int i = 0; i < 5; ++i) {
    put_le16(rec + kStmtOpcode, olds[i]);
    se_preprocess_dstmt(rec, 0);
    EXPECT_EQ(get_le16(rec + kStmtOpcode), news[i]);
  }
}

}  // namespace
