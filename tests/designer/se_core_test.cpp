// The statement editor's core: loading a set, the key mapping, scrolling,
// the menus and the request's bytes.
#include "designer/se.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/design.h"
#include "foundation/coding.h"

namespace {

// Builds one statement record: se_stmt_init lays down the blank form for a default owner, then the
// opcode, sequence number and operand text go over it, so the init has to come first. The text is
// copied without its terminator, and the bytes after it stay as the init left them. It must fit
// the record's operand area.
SeRec stmt(uint16_t op, uint32_t seq, const char* text = "") {
  SeRec r{};
  se_stmt_init(r.data(), SeStmtOwner{});
  put_le16(r.data() + kStmtOpcode, op);
  put_le32(r.data() + kStmtSeq, seq);
  std::memcpy(r.data() + kStmtOperands, text, std::strlen(text));
  return r;
}

// Statement i, counted from 0, gets sequence number (i + 1) * 100, so a position of 2000 names the
// 20th. Opcode 59 falls on the 1st, 4th, 7th and so on, the rest have opcode 0. The stamp is an
// extra record in front: set_of(40, true) holds 41 records but 40 statements.
std::vector<SeRec> set_of(size_t n, bool stamp) {
  std::vector<SeRec> v;
  if (stamp) v.push_back(stmt(86, 0, "STAMP"));
  for (size_t i = 0; i < n; ++i) v.push_back(stmt(i % 3 == 0 ? 59 : 0, uint32_t((i + 1) * 100), "x"));
  return v;
}

TEST(SeCore, LoadsTheSetAfterTheStampWithThePositionCentred) {
  SeEditBlk blk;
  blk.rows = 18;
  se_load(&blk, set_of(40, true), 2000);  // the 20th statement
  ASSERT_EQ(blk.line_cnt, 40u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blk.stamp_rec.data() + kStmtOperands), 5), "STAMP");
  EXPECT_EQ(get_le16(blk.lines.head[0]->stmt + kStmtOpcode), 110);  // old "read" in its current form
  // The nodes in order, each record renumbered, linked both ways.
  size_t n = 0;
  // Both link directions are walked because a broken back link would not show when going forward.
  // The stored sequence numbers 100, 200, ... must have become 1, 2, ..., in list order.
  for (SeLine* l = blk.lines.head[0]; l != nullptr; l = se_next(l)) {
    EXPECT_EQ(get_le32(l->stmt + kStmtSeq), ++n);
    if (se_next(l) != nullptr) {
      EXPECT_EQ(se_prev(se_next(l)), l);
    }
  }
  EXPECT_EQ(n, 40u);
  EXPECT_EQ(se_line_no(blk.lines.head[1]), 40u);
  EXPECT_EQ(se_top_no(blk), 20u - 9u);
  EXPECT_EQ(blk.row, 2 + 9);
  EXPECT_FALSE(blk.at_end);
  // Near the end the top moves on up so that the area stays full.
  se_load(&blk, set_of(40, true), 3900);
  EXPECT_EQ(se_top_no(blk) - 1 + size_t(blk.rows), 40u + 1);
  EXPECT_EQ(blk.row, 2 + int(38 - (se_top_no(blk) - 1)));
  // A position that matches nothing: the first line on top.
  se_load(&blk, set_of(40, false), 12345);
  EXPECT_EQ(se_top_no(blk), 1u);
  EXPECT_EQ(blk.row, 2);
}

// A set holding just the stamp must behave like one with no records: the stamp is not counted as a
// line, there is no top line, and the cursor still gets a valid row.
TEST(SeCore, StampOnlyAndEmptySetsShowEnd) {
  for (bool stamp : {true, false}) {
    SeEditBlk blk;
    se_load(&blk, set_of(0, stamp), 0);
    EXPECT_EQ(blk.line_cnt, 0u);
    EXPECT_EQ(blk.top_line, nullptr);
    EXPECT_TRUE(blk.at_end);
    EXPECT_EQ(blk.row, 2);
    const auto rows = se_area_text(&blk);
    EXPECT_EQ(rows[0].substr(0, 5), "[END]");
  }
}

// One key press: mode, flags, lines and row set up the block, xcopy and key are the arguments, cmd
// is the expected return value and mode_after the mode the call leaves behind.
struct OverrideCase {
  uint16_t mode;
  int xcopy;
  uint8_t flags;
  size_t lines;
  int row;
  int key;
  int cmd;
  uint16_t mode_after;
};
// The rows pin down three outcomes: a key passed on unchanged (321), a key turned into another
// code or command (276 into 280, 268 into SE_CMD_EDIT), and a key refused with SE_CMD_NONE.
// Context decides: 268 stays 268 when the set is empty, and 3 starts a copy in normal mode but
// passes through as 3 once a selection exists.
TEST(SeCore, OptionOverride) {
  const OverrideCase cases[] = {
      {SE_MODE_NORMAL, 0, 0, 5, 3, 276, 280, SE_MODE_NORMAL},
      {SE_MODE_NORMAL, 0, 0x20, 5, 3, 274, SE_CMD_NONE, SE_MODE_NORMAL},
      {SE_MODE_NORMAL, 0, 0x10, 0, 2, 274, SE_CMD_NONE, SE_MODE_NORMAL},
      {SE_MODE_NORMAL, 0, 0x10, 5, 2, 274, 274, SE_MODE_NORMAL},
      {SE_MODE_NORMAL, 0, 0, 5, 3, 104, SE_CMD_NONE, SE_MODE_NORMAL},
      {SE_MODE_NORMAL, 0, 0, 5, 3, 268, SE_CMD_EDIT, SE_MODE_NORMAL},
      {SE_MODE_NORMAL, 0, 0, 0, 2, 268, 268, SE_MODE_NORMAL},
      {SE_MODE_NORMAL, 0, 0, 5, 3, 266, SE_CMD_MARK, SE_MODE_DELETE_THRU},
      {SE_MODE_NORMAL, 0, 0, 5, 3, 2, SE_CMD_MARK, SE_MODE_MOVE_THRU},
      {SE_MODE_NORMAL, 0, 0, 5, 3, 3, SE_CMD_MARK, SE_MODE_COPY_THRU},
      {SE_MODE_NORMAL, 0, 0, 5, 3, 23, SE_CMD_MARK, SE_MODE_SELECT_THRU},
      {SE_MODE_NORMAL, 0, 0, 5, 3, 265, SE_CMD_INSERT, SE_MODE_NORMAL},
      {SE_MODE_NORMAL, 0, 0, 5, 3, 7, SE_CMD_MARK, SE_MODE_SELECT_THRU},
      {SE_MODE_NORMAL, 0, 0, 5, 3, 8, 22, SE_MODE_NORMAL},
      {SE_MODE_NORMAL, 0, 0, 5, 3, 321, 321, SE_MODE_NORMAL},
      {SE_MODE_DELETE_THRU, 0, 0, 5, 3, 304, SE_CMD_EXEC, SE_MODE_DELETE_THRU},
      {SE_MODE_DELETE_THRU, 0, 0, 5, 3, 13, SE_CMD_EXEC, SE_MODE_DELETE_THRU},
      {SE_MODE_DELETE_THRU, 0, 0, 5, 3, 9, SE_CMD_NONE, SE_MODE_DELETE_THRU},
      {SE_MODE_MOVE_TO, 0, 0, 5, 3, 13, SE_CMD_MOVE_TO, SE_MODE_MOVE_TO},
      {SE_MODE_COPY_TO, 0, 0, 5, 3, 304, SE_CMD_COPY_TO, SE_MODE_COPY_TO},
      {SE_MODE_MOVE_TO, 0, 0, 5, 3, 7, SE_CMD_RESPECIFY, SE_MODE_MOVE_TO},
      {SE_MODE_SELECTED, 0, 0, 5, 3, 3, 3, SE_MODE_SELECTION_OP},
      {SE_MODE_SELECTED, 0, 0, 5, 3, 21, 21, SE_MODE_SELECTION_OP},
      {SE_MODE_SELECTED, 0, 0, 5, 3, 266, 266, SE_MODE_SELECTION_OP},
      {SE_MODE_SELECTED, 0, 0, 5, 3, 9, SE_CMD_NONE, SE_MODE_SELECTED},
      {SE_MODE_NORMAL, 1, 0, 5, 3, 13, SE_CMD_XCOPY, SE_MODE_NORMAL},
      {SE_MODE_NORMAL, 1, 0, 5, 3, 278, SE_CMD_XCOPY, SE_MODE_NORMAL},
      {SE_MODE_NORMAL, 1, 0, 5, 3, 5, SE_CMD_NONE, SE_MODE_NORMAL},
  };
  for (const OverrideCase& c : cases) {
    SeEditBlk blk;
    // The load comes before the row is set because se_load places the cursor itself and would
    // overwrite the case's row.
    se_load(&blk, set_of(c.lines, false), 0);
    blk.mode = c.mode;
    blk.show_flags = c.flags;
    blk.row = c.row;
    EXPECT_EQ(se_option_override(&blk, c.key, c.xcopy), c.cmd) << "key " << c.key << " mode " << c.mode;
    EXPECT_EQ(blk.mode, c.mode_after) << "key " << c.key << " mode " << c.mode;
  }
}

// Rows of the area: the line numbers shown (0 "[END]", -1 blank).
std::vector<int> shown(SeEditBlk* blk) {
  std::vector<int> out;
  for (const std::string& r : se_area_text(blk)) {
    // The "[END]" and blank rows are sorted out first because std::stoi throws on text without a
    // number. The number is read from the operand text at offset 15, not from the record's
    // sequence number, so this works just for sets made by numbered().
    if (r.rfind("[END]", 0) == 0) out.push_back(0);
    else if (r.find_first_not_of(' ') == std::string::npos) out.push_back(-1);
    else out.push_back(std::stoi(r.substr(15, 4)));
  }
  return out;
}

// Each statement carries its own number as four digits of operand text, which shown() reads back
// from the drawn row. More than 9999 lines would outgrow the four characters it cuts out.
std::vector<SeRec> numbered(size_t n) {
  std::vector<SeRec> v;
  for (size_t i = 0; i < n; ++i) {
    char text[24];
    std::snprintf(text, sizeof text, "%04zu", i + 1);
    v.push_back(stmt(45, uint32_t(i + 1), text));
  }
  return v;
}

// Screens of 24, 30 and 20 lines give areas of 18, 24 and 18 rows, as a screen below 24 lines
// counts as 24.
TEST(SeCore, ScrollTables) {
  for (int scr_rows : {24, 30, 20}) {
    SeEditBlk blk;
    blk.rows = se_stmt_rows(scr_rows);
    blk.cols = scr_rows == 30 ? 100 : 80;
    EXPECT_EQ(blk.rows, std::max(scr_rows, 24) - 6);
    const size_t r = size_t(blk.rows);
    // Exactly rows - 1 lines: all of them and "[END]".
    se_load(&blk, numbered(r - 1), 0);
    auto rows = shown(&blk);
    EXPECT_EQ(rows.front(), 1);
    EXPECT_EQ(rows.back(), 0);
    EXPECT_TRUE(blk.at_end);
    se_scroll(&blk, SE_KEY_SCROLL_UP);
    EXPECT_EQ(se_top_no(blk), 1u);  // "[END]" visible: nothing
    se_scroll(&blk, SE_KEY_SCROLL_DOWN);
    EXPECT_EQ(se_top_no(blk), 1u);  // at the first line: nothing
    // 40 lines: SCROLL LAST shows rows - 1 lines and "[END]", the cursor on row `rows`.
    se_load(&blk, numbered(40), 0);
    se_scroll(&blk, SE_KEY_SCROLL_LAST);
    rows = shown(&blk);
    EXPECT_EQ(rows.front(), int(40 - (r - 2)));
    EXPECT_EQ(rows[r - 2], 40);
    EXPECT_EQ(rows.back(), 0);
    EXPECT_EQ(blk.row, blk.rows);
    se_scroll(&blk, SE_KEY_SCROLL_UP);
    EXPECT_EQ(shown(&blk).front(), int(40 - (r - 2)));
    se_scroll(&blk, SE_KEY_SCROLL_DOWN);
    // Scrolling down lowers the top line number by one, here from 24 to 23, which pushes "[END]"
    // off the area.
    EXPECT_EQ(shown(&blk).front(), int(40 - (r - 2)) - 1);
    EXPECT_FALSE(blk.at_end);
    // SCROLL 1ST: the first line on top, the cursor where its line went.
    blk.row = 3;
    se_scroll(&blk, SE_KEY_SCROLL_1ST);
    EXPECT_EQ(se_top_no(blk), 1u);
    se_scroll(&blk, SE_KEY_SCROLL_NEXT);
    EXPECT_EQ(se_top_no(blk) - 1, std::min(r - 1, 40 - r + 1));  // stops once "[END]" shows
  }
}

// The flags after the menu number are gui, inquire, paste and modified, in that order. Besides the
// wording, the checks hold the padding to 80 columns and the second line of menu 4 to text that
// ends in column 79.
TEST(SeCore, MenusInBothWordings) {
  std::string l1, l2;
  se_menu_lines(5, true, false, false, false, &l1, &l2);
  EXPECT_EQ(l1.substr(0, 46), " Move Through What?       RETURN) Current Line");
  EXPECT_EQ(l2.substr(0, 45), "                          CANCEL) Cancel Move");
  se_menu_lines(5, false, false, false, false, &l1, &l2);
  EXPECT_EQ(l1.substr(0, 47), " Move Through What?       RETURN (Current Line)");
  EXPECT_EQ(l2.substr(0, 46), "                          Cancel (Cancel Move)");
  EXPECT_EQ(l1.size(), 80u);
  se_menu_lines(0, false, true, false, false, &l1, &l2);
  EXPECT_EQ(l1.substr(0, 50), "  1) Toolbox                             4) Search");
  se_menu_lines(0, false, false, true, true, &l1, &l2);
  EXPECT_EQ(l2.substr(0, 49), "  7) Select      8) Paste   11) Restore  13) Save");
  se_menu_lines(4, false, false, false, false, &l1, &l2);
  EXPECT_EQ(l2.find_last_not_of(' ') + 1, 79u);
}

// Every menu in both wordings (a client of feature 1, "gui", and the
// terminal), with menu 0's and menu 21's variants, as
// tests/data/se-menus.golden holds them: "NN gui|line 1|line 2" with the
// trailing blanks of the 80 columns cut. KIVO_WRITE_GOLDEN=1 writes it.
TEST(SeCore, EveryMenuGoldenInBothWordings) {
  // The width is checked before the blanks are cut, since a golden line without them could not
  // show a menu line of the wrong length.
  auto cut = [](std::string t) {
    EXPECT_EQ(t.size(), 80u);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  std::string got;
  // Menu 0 has five variants (plain, paste, modified, both, inquiry), menu 21 has two and the
  // other twenty have one: 27 for each wording, 54 golden lines. Variant 1 of menu 21 sets inquire
  // and paste together, so its label names both.
  for (int n = 0; n < 22; ++n)
    for (bool gui : {true, false})
      for (int variant = 0; variant < (n == 0 ? 5 : n == 21 ? 2 : 1); ++variant) {
        const bool inquire = variant == 4 || (n == 21 && variant == 1);
        const bool paste = variant == 1 || variant == 3, modified = variant == 2 || variant == 3;
        std::string l1, l2;
        se_menu_lines(n, gui, inquire, paste, modified, &l1, &l2);
        char head[64];
        std::snprintf(head, sizeof head, "%02d %s%s%s%s|", n, gui ? "gui" : "term", inquire ? " inquiry" : "",
                      paste ? " paste" : "", modified ? " modified" : "");
        got += head + cut(l1) + "|" + cut(l2) + "\n";
      }
  const std::string path = KIVO_SOURCE_DIR "/tests/data/se-menus.golden";
  // The temporary stream is closed at the end of this statement, so the read below sees the
  // complete file. A run that writes the golden therefore compares the text with itself. If the
  // file can't be opened, want stays empty and the comparison fails.
  if (std::getenv("KIVO_WRITE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << got;
  std::ifstream in(path, std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str());
}

TEST(SeCore, AttributeRunsOfARowInEachMode) {
  SeEditBlk blk;
  SeRec r = stmt(45, 1, "Hello");
  SeGenItems items;
  char line[80];
  // se_gen_line supplies the items from which se_attr_runs places its runs. The same items serve
  // again after the mode changes, as the attributes follow the block's mode.
  se_gen_line(line, sizeof line, r.data(), SeGenOpts{}, &items);
  auto runs = se_attr_runs(blk, 45, items);
  ASSERT_GE(runs.size(), 4u);
  EXPECT_EQ(runs[0].attr, 0x240Eu);          // T/F, upper case
  EXPECT_EQ(runs[2].attr, 0x200Au);          // MESSAGE keeps its lower case
  blk.mode = SE_MODE_MARK;
  runs = se_attr_runs(blk, 45, items);
  for (const SeRun& run : runs) EXPECT_NE(run.attr & 0x0040u, 0u);
  blk.mode = SE_MODE_EDIT;
  SeRec s = stmt(69, 1);
  se_gen_line(line, sizeof line, s.data(), SeGenOpts{}, &items);
  runs = se_attr_runs(blk, 69, items);
  EXPECT_EQ(runs[0].attr, 0x240Eu | 0x1041u);
  EXPECT_EQ(runs[2].attr, 0x240Au);          // SET's verb upper case again
}

// The runs of one SET row in each mode, with and without upcase: T/F,
// verb, first operand, and the gaps (mark bit only).
TEST(SeCore, AttributeRunsOfASetRowByMode) {
  struct Case {
    uint16_t mode;
    bool upcase;
    uint32_t tf, verb, operand, gap;
  };
  // Turning upcase off removes 0x0400 from each text run. Edit mode adds 0x1041 to the T/F run and
  // 0x1045 to the operand, insert-verb mode adds 0x1045 to the verb alone, and mark mode adds 0x40
  // everywhere, gaps included. So T/F in edit mode is 0x240E | 0x1041 = 0x344F.
  const Case cases[] = {
      {SE_MODE_NORMAL, true, 0x240E, 0x240A, 0x240A, 0},
      {SE_MODE_NORMAL, false, 0x200E, 0x200A, 0x200A, 0},
      {SE_MODE_EDIT, true, 0x240E | 0x1041, 0x240A, 0x240A | 0x1045, 0},
      {SE_MODE_INSERT_VERB, true, 0x240E, 0x240A | 0x1045, 0x240A, 0},
      {SE_MODE_INSERT_ARGS, false, 0x200E | 0x1041, 0x200A, 0x200A | 0x1045, 0},
      {SE_MODE_MARK, true, 0x240E | 0x40, 0x240A | 0x40, 0x240A | 0x40, 0x40},
  };
  SeRec s = stmt(69, 1);
  SeGenItems items;
  char line[80];
  se_gen_line(line, sizeof line, s.data(), SeGenOpts{}, &items);
  for (const Case& c : cases) {
    SeEditBlk blk;
    blk.mode = c.mode;
    blk.upcase = c.upcase;
    const auto runs = se_attr_runs(blk, 69, items);
    ASSERT_GE(runs.size(), 6u);
    EXPECT_EQ(runs[0].from, 1);
    EXPECT_EQ(runs[0].to, 5);
    EXPECT_EQ(runs[0].attr, c.tf) << "mode " << c.mode;
    EXPECT_EQ(runs[1].attr, c.gap) << "mode " << c.mode;
    EXPECT_EQ(runs[2].from, 7);
    EXPECT_EQ(runs[2].attr, c.verb) << "mode " << c.mode;
    EXPECT_EQ(runs[3].attr, c.gap) << "mode " << c.mode;
    bool operand_seen = false;
    // Each run must start one column after the previous one ended, so a hole or an overlap fails
    // at once. The final value 80 is one past the last column, 79.
    int at = 16;
    for (size_t k = 4; k < runs.size(); ++k) {
      EXPECT_EQ(runs[k].from, at) << "runs tile columns 16 to 79";
      at = runs[k].to + 1;
      if (runs[k].attr == c.operand && c.operand != c.gap) operand_seen = true;
    }
    EXPECT_EQ(at, 80);
    EXPECT_TRUE(operand_seen) << "mode " << c.mode;
  }
}

TEST(SeRequest, GoldenBytes) {
  SeEditReq q;
  std::memcpy(q.ap, "0XY", 3);
  std::memcpy(q.ver, "01", 2);
  std::memset(q.owner, ' ', 30);
  std::memcpy(q.owner, "ORDERS", 6);
  q.type = 2;
  q.qual = 1;
  // Four different byte values make a wrong byte order visible: the frame must come out as 4, 3,
  // 2, 1.
  q.frame = 0x01020304;
  q.image = 5;
  q.child_opt = 6;
  q.child = 0x0A0B0C0D;
  q.ep = 23;
  q.saved = 1;
  q.mem_file = 0;
  q.result = 6;
  q.position = 2000;
  q.message = 300070;
  uint8_t b[kSeEditReqSize];
  // The 0xEE fill proves that the encoder writes the zero bytes between fields itself, at offsets
  // 37 to 39 and 46 to 47. Bytes it skipped would still read 0xEE.
  std::memset(b, 0xEE, sizeof b);
  se_req_encode(q, b);
  const uint8_t want[kSeEditReqSize] = {
      '0', 'X', 'Y', '0', '1', 'O', 'R', 'D', 'E', 'R', 'S', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 2, 1, 0, 0, 0, 4, 3, 2, 1, 5, 6, 0, 0,
      0x0D, 0x0C, 0x0B, 0x0A, 23, 1, 0, 6, 0xD0, 0x07, 0, 0, 0x26, 0x94, 0x04, 0};
  EXPECT_EQ(std::vector<uint8_t>(b, b + 64), std::vector<uint8_t>(want, want + 64));
  SeEditReq back;
  se_req_decode(b, &back);
  EXPECT_EQ(back.frame, q.frame);
  EXPECT_EQ(back.message, 300070u);
}

}  // namespace
