// The statement editor's edit and insert modes, block commands and search
// and replace on a scripted editor: the screen on the window manager with
// the scripted front end answering each show with its cursor and typed
// values, the lines, sequences and stamps checked afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "designer/designer_testseam.h"
#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "filemgr/filemgr_testseam.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/screen.h"
#include "screen/screen_testseam.h"
#include "session/la.h"
#include "session/session_testseam.h"
#include "support/screen_model.h"
#include "support/screen_record.h"
#include "support/tempdir.h"
#include "support/wmstart.h"

namespace {

constexpr uint8_t kModesUser[3] = {'D', 'E', 'V'};

// A statement of the fixture's owner from its line text.
SeRec modes_stmt(const char* line) {
  SeRec r{};
  SeStmtOwner o;
  o.type = 2;
  o.name = "ORDERS";
  o.ep = 1;
  se_stmt_init(r.data(), o);
  char buf[kSeLineWidth];
  std::memset(buf, ' ', sizeof buf);
  std::memcpy(buf, line, std::strlen(line));
  SeParseErr err;
  se_parse_line(buf, sizeof buf, r.data(), &err);
  return r;
}

std::string modes_text(const uint8_t* rec) {
  char line[kSeLineWidth];
  std::memset(line, ' ', sizeof line);
  se_gen_stmt(line, sizeof line, rec);
  std::string t(line, sizeof line);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// A reply: key, cursor at (statement row, col), typed values (region row
// 1 of the cursor's region).
WmShowReply modes_reply(int key, int row = 0, int col = 0, std::vector<std::pair<int, std::string>> typed = {}) {
  WmShowReply r;
  r.key = key;
  if (row != 0) {
    r.region = row - 1;
    r.row = 1;
    r.col = col;
  }
  for (auto& [c, t] : typed) r.typed.push_back(WmTyped{1, c, t});
  return r;
}

class SeModes : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    com_text_set(com->com_data_path, data.path().c_str(), data.path().size());
    screen_standin_reset();
    wm::xwm_reset_for_tests();
    mmfile_reset_for_tests();
    ASSERT_TRUE(start_window_manager());
    std::memcpy(req.ap, "0XY", 3);
    std::memcpy(req.ver, "01", 2);
    ASSERT_EQ(se_build_screen(&blk, req), SE_RES_OK);
    std::memcpy(blk.stamp_user, kModesUser, 3);
    put_le32(blk.edit_stamp, 5000);
    put_le32(blk.edit_stamp + 4, 77);
    blk.key_tmpl = modes_stmt("");
    put_le16(blk.key_tmpl.data() + kStmtOpcode, kStmtNoOpcode);
    blk.paste_arb = se_paste_buffer();
    ASSERT_NE(blk.paste_arb, nullptr);
  }
  void TearDown() override {
    se_free_lines(&blk);
    se_free_screen(&blk);
    end_window_manager();
    screen_standin_reset();
    mmfile_reset_for_tests();
    se_edit_reset_for_tests();
    com_text_set(com->com_data_path, nullptr, 0);
  }
  void load(const std::vector<std::string>& lines) {
    std::vector<SeRec> recs;
    for (const std::string& l : lines) recs.push_back(modes_stmt(l.c_str()));
    se_load(&blk, recs, 0);
    blk.modified = false;
    asm_scr(&blk);
  }
  void replies(const std::vector<WmShowReply>& rs) {
    for (const WmShowReply& r : rs) screen_standin_push_reply(r);
  }
  // The lines' texts in order, each checked for its sequence.
  std::vector<std::string> texts() {
    std::vector<std::string> v;
    uint32_t n = 0;
    for (SeLine* l = blk.lines.head[0]; l != nullptr; l = se_next(l)) {
      EXPECT_EQ(se_line_no(l), ++n);
      v.push_back(modes_text(l->stmt));
    }
    EXPECT_EQ(blk.line_cnt, n);
    return v;
  }
  uint8_t* stmt(size_t n) { return se_line_at(blk, n)->stmt; }
  TempDir data;
  SeEditReq req;
  SeEditBlk blk;
};


bool modes_changed(const uint8_t* rec) { return get_le32(rec + kStmtChanged) != kStmtNoStamp; }
bool modes_added(const uint8_t* rec) { return get_le32(rec + kStmtAdded) != kStmtNoStamp; }

// Edit mode over rows the parser refuses (a BEG LOOP without its loop
// values): refused ENTERs then CANCEL put every row back, rows that did
// not change get no stamp; the error passes with option 88 only; a
// warning repeated on the next ENTER passes.
TEST_F(SeModes, EditMode) {
  const char* bad = "      BEG LOOP AB 1 TO 5";
  {
    SCOPED_TRACE("cancel after refusals");
    load({"      MESSAGE  ONE", bad, "      MESSAGE  THREE"});
    const std::vector<std::string> before = texts();
    replies({modes_reply(SE_KEY_ENTER), modes_reply(SE_KEY_ENTER), modes_reply(SE_KEY_CANCEL)});
    edit(&blk);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    EXPECT_EQ(texts(), before);
    for (size_t n = 1; n <= 3; ++n) EXPECT_FALSE(modes_changed(stmt(n))) << n;
    EXPECT_EQ(blk.mode, SE_MODE_NORMAL);
    EXPECT_EQ(blk.menu, 0);
  }
  {
    SCOPED_TRACE("forced");
    load({"      MESSAGE  ONE", bad});
    replies({modes_reply(SE_KEY_ENTER), modes_reply(SE_KEY_ENTER), modes_reply(88)});
    edit(&blk);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    EXPECT_FALSE(modes_changed(stmt(1)));
    EXPECT_EQ(get_le16(stmt(2) + kStmtOpcode), STMT_BEG_LOOP);
  }
  {
    SCOPED_TRACE("warning twice");
    load({"      MESSAGE  ONE", "      SET      X TO 1"});
    replies({modes_reply(SE_KEY_ENTER), modes_reply(SE_KEY_ENTER)});
    edit(&blk);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    EXPECT_EQ(blk.mode, SE_MODE_NORMAL);
  }
}

// The verb of an insert: the spellings, then the abbreviations in their
// order; BOLD and NO BOLD only in an OUTPUT owner.
TEST_F(SeModes, InsertVerbs) {
  struct Case {
    const char* verb;
    bool bold_mode;
    int op;
  };
  const Case cases[] = {{"S       ", false, STMT_SET},       {"READP   ", false, 123},
                        {"RECIEVE ", false, STMT_RECEIVE},   {"BOLD    ", true, STMT_BRIGHT},
                        {"NO BOLD ", true, STMT_DIM},        {"BOLD    ", false, -1},
                        {"XYZZY   ", false, -1},             {"MESSAGE ", false, STMT_MESSAGE},
                        {"EL      ", false, STMT_END_LOOP},  {"R       ", false, STMT_READ}};
  for (const Case& c : cases) {
    blk.bold_mode = c.bold_mode;
    EXPECT_EQ(se_resolve_verb(blk, c.verb), c.op) << c.verb;
  }
}

// Insert on a scripted editor: the verb typed, the operands forced; an
// unknown verb stays open; CANCEL takes the line out; below the last line
// the insert appends; into an empty list it is the whole list; a cursor
// that leaves the row comes back with the bell.
TEST_F(SeModes, InsertSessions) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int row;
    bool bold_mode;
    std::vector<WmShowReply> replies;
    int result;
    int op;  // of the new line
    std::vector<std::string> after;
  };
  const std::vector<std::string> one = {"      MESSAGE  ONE"};
  const Case cases[] = {
      {"S is SET", one, 2, false, {modes_reply(SE_KEY_ENTER, 2, 7, {{7, "S"}}), modes_reply(88, 2, 1)}, 1,
       STMT_SET, {"", "      MESSAGE  ONE"}},
      {"READP", one, 2, false, {modes_reply(SE_KEY_ENTER, 2, 7, {{7, "READP"}}), modes_reply(88, 2, 1)}, 1, 123,
       {"", "      MESSAGE  ONE"}},
      {"RECIEVE", one, 2, false, {modes_reply(SE_KEY_ENTER, 2, 7, {{7, "RECIEVE"}}), modes_reply(88, 2, 1)}, 1,
       STMT_RECEIVE, {"", "      MESSAGE  ONE"}},
      {"BOLD in an OUTPUT owner", one, 2, true,
       {modes_reply(SE_KEY_ENTER, 2, 7, {{7, "BOLD"}}), modes_reply(88, 2, 1)}, 1, STMT_BRIGHT,
       {"", "      MESSAGE  ONE"}},
      {"BOLD elsewhere", one, 2, false,
       {modes_reply(SE_KEY_ENTER, 2, 7, {{7, "BOLD"}}), modes_reply(SE_KEY_CANCEL, 2, 7)}, 0, 0, one},
      {"unknown then MESSAGE", one, 2, false,
       {modes_reply(SE_KEY_ENTER, 2, 7, {{7, "XYZZY"}}), modes_reply(SE_KEY_ENTER, 2, 7, {{7, "MESSAGE"}}),
        modes_reply(SE_KEY_ENTER, 2, 16, {{16, "NEW"}})},
       1, STMT_MESSAGE, {"      MESSAGE  NEW", "      MESSAGE  ONE"}},
      {"below the last", one, 3, false,
       {modes_reply(SE_KEY_ENTER, 3, 7, {{7, "MESSAGE"}}), modes_reply(SE_KEY_ENTER, 3, 16, {{16, "TWO"}})}, 1,
       STMT_MESSAGE, {"      MESSAGE  ONE", "      MESSAGE  TWO"}},
      {"empty list", {}, 2, false,
       {modes_reply(SE_KEY_ENTER, 2, 7, {{7, "MESSAGE"}}), modes_reply(SE_KEY_ENTER, 2, 16, {{16, "ONLY"}})}, 1,
       STMT_MESSAGE, {"      MESSAGE  ONLY"}},
      {"cursor off the row", one, 2, false,
       {modes_reply(SE_KEY_ENTER, 2, 7, {{7, "MESSAGE"}}), modes_reply(SE_KEY_ENTER, 3, 16),
        modes_reply(SE_KEY_ENTER, 2, 16, {{16, "BACK"}})},
       1, STMT_MESSAGE, {"      MESSAGE  BACK", "      MESSAGE  ONE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.lines);
    blk.bold_mode = c.bold_mode;
    blk.row = c.row;
    replies(c.replies);
    EXPECT_EQ(insert(&blk), c.result);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    const std::vector<std::string> got = texts();
    ASSERT_EQ(got.size(), c.after.size());
    for (size_t i = 0; i < got.size(); ++i)
      if (!c.after[i].empty()) {
        EXPECT_EQ(got[i], c.after[i]) << i;
      }
    if (c.result == 1) {
      SeLine* added = se_line_at(blk, size_t(c.row - 1));
      EXPECT_EQ(get_le16(added->stmt + kStmtOpcode), c.op);
      EXPECT_TRUE(modes_added(added->stmt));
      EXPECT_EQ(blk.mode, SE_MODE_NORMAL);
    }
  }
}

// An unknown verb: message 200060 reads in words that fit a verb (as they
// fit a token name, a pattern or a security class), and the verb stays
// open until CANCEL.
TEST_F(SeModes, InsertUnknownVerbMessage) {
  load({"      MESSAGE  ONE"});
  blk.row = 2;
  la_reset_for_tests();
  la_set_msg_reader(la_source_reader);  // the texts straight from their source
  std::memcpy(com->com_lang, "ENG", 3);
  char lang[] = "00 ";
  ASSERT_EQ(la_slct(lang, com->com_gbl_scope), 1);
  char text[100];
  ASSERT_NE(la_get_str(text, sizeof text, 200060), nullptr);
  EXPECT_STREQ(text, "Value is not valid");
  blk.msg_list = la_create_fi(79, com->com_scope_lvl);
  ASSERT_NE(blk.msg_list, 0u);
  replies({modes_reply(SE_KEY_ENTER, 2, 7, {{7, "XYZZY"}}), modes_reply(SE_KEY_CANCEL, 2, 7)});
  EXPECT_EQ(insert(&blk), 0);
  la_free_fi(blk.msg_list);
  blk.msg_list = 0;
  la_reset_for_tests();
  EXPECT_EQ(screen_standin_replies_left(), 0u);
  EXPECT_EQ(texts(), (std::vector<std::string>{"      MESSAGE  ONE"}));
}

// Option 77 on an APPEND: the next insert opens with APPEND; with
// KIVO_SMART_ILF an END LOOP after BEG LOOP A, BEG LOOP B, END LOOP B gets
// loop A, and without it nothing.
TEST_F(SeModes, InsertContinuationAndSmartDefaults) {
  load({"      MESSAGE  ONE"});
  blk.row = 3;
  replies({modes_reply(SE_KEY_ENTER, 3, 7, {{7, "A"}}), modes_reply(77, 3, 1)});
  EXPECT_EQ(insert(&blk), 1);
  EXPECT_TRUE(blk.append_cont);
  blk.row = 4;
  replies({modes_reply(88, 4, 1)});
  EXPECT_EQ(insert(&blk), 1);
  EXPECT_EQ(screen_standin_replies_left(), 0u);
  EXPECT_FALSE(blk.append_cont);
  ASSERT_EQ(blk.line_cnt, 3u);
  EXPECT_EQ(get_le16(stmt(2) + kStmtOpcode), STMT_APPEND);
  EXPECT_EQ(get_le16(stmt(3) + kStmtOpcode), STMT_APPEND);

  // BEG LOOP id = 1 TO 5, END LOOP id: the operand text by its columns.
  auto loop = [](bool beg, const char* id) {
    std::string text(64, ' ');
    text.replace(0, 1, id);
    if (beg) {
      text.replace(5, 1, "1");
      text.replace(12, 1, "5");
    }
    return modes_stmt(((beg ? "      BEG LOOP " : "      END LOOP ") + text).c_str());
  };
  for (bool smart : {true, false}) {
    SCOPED_TRACE(smart ? "smart" : "plain");
    if (smart) setenv("KIVO_SMART_ILF", "1", 1);
    se_load(&blk, {loop(true, "A"), loop(true, "B"), loop(false, "B")}, 0);
    ASSERT_EQ(modes_text(stmt(2)).substr(0, 16), "      BEG LOOP B");
    asm_scr(&blk);
    blk.row = 5;
    replies({modes_reply(SE_KEY_ENTER, 5, 7, {{7, "EL"}}), modes_reply(88, 5, 1)});
    EXPECT_EQ(insert(&blk), 1);
    unsetenv("KIVO_SMART_ILF");
    ASSERT_EQ(blk.line_cnt, 4u);
    EXPECT_EQ(get_le16(stmt(4) + kStmtOpcode), STMT_END_LOOP);
    const std::string end = texts()[3];
    EXPECT_EQ(end.rfind(smart ? "      END LOOP A" : "      END LOOP", 0), 0u) << end;
    if (!smart) {
      EXPECT_EQ(end.find('A'), std::string::npos) << end;
    }
  }
}

// The continuation mark: a '+' in line column 79 of an APPEND row is
// blanked, the statement forced, and the next insert opens with APPEND.
TEST_F(SeModes, ContinuationMark) {
  load({"      MESSAGE  ONE"});
  // The APPEND row's item that covers column 79.
  SeRec app = modes_stmt("      APPEND");
  SeGenItems items;
  char line[kSeLineWidth];
  SeGenOpts opts;
  opts.insert_args = true;
  se_gen_line(line, sizeof line, app.data(), opts, &items);
  int start = 0;
  for (size_t k = 0; k < items.n; ++k)
    if (items.ops[k].col + 1 <= 79 && items.ops[k].col + items.ops[k].width >= 79) start = items.ops[k].col + 1;
  ASSERT_GT(start, 0);
  std::string mark(size_t(79 - start), ' ');
  mark += "+";
  blk.row = 3;
  replies({modes_reply(SE_KEY_ENTER, 3, 7, {{7, "APPEND"}}), modes_reply(SE_KEY_ENTER, 3, start, {{start, mark}})});
  EXPECT_EQ(insert(&blk), 1);
  EXPECT_TRUE(blk.append_cont);
  EXPECT_EQ(screen_standin_replies_left(), 0u);
  ASSERT_EQ(blk.line_cnt, 2u);
  EXPECT_EQ(get_le16(stmt(2) + kStmtOpcode), STMT_APPEND);
  EXPECT_EQ(texts()[1].find('+'), std::string::npos) << texts()[1];
}

// Blocks: a range marked from line 8 and closed on line 3; a delete of one
// asks nothing, of two asks with menu 19 and CANCEL deletes nothing; a move
// into its own range rings the bell; a move below the last appends; a copy
// of 2 to 4 in front of 7.
TEST_F(SeModes, Blocks) {
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back("      MESSAGE  L" + std::to_string(i));
  auto names = [&]() {
    std::string out;
    for (const std::string& t : texts()) out += t.substr(15) + " ";
    return out;
  };
  {
    SCOPED_TRACE("range");
    load(ten);
    blk.row = 9;
    blk.mode = SE_MODE_COPY_THRU;
    del_move_copy(&blk);
    blk.row = 4;
    exec(&blk);
    EXPECT_EQ(blk.range_lo, 3);
    EXPECT_EQ(blk.range_hi, 8);
    EXPECT_EQ(blk.mode, SE_MODE_COPY_TO);
    EXPECT_EQ(blk.paste_cnt, 6);
    ASSERT_FALSE(blk.messages.empty());
    EXPECT_EQ(blk.messages.back(), "6 statements copied to system clipboard");
  }
  {
    SCOPED_TRACE("delete one");
    load(ten);
    blk.row = 3;
    blk.mode = SE_MODE_DELETE_THRU;
    del_move_copy(&blk);
    exec(&blk);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    EXPECT_EQ(names(), "L1 L3 L4 L5 L6 L7 L8 L9 L10 ");
    EXPECT_EQ(blk.mode, SE_MODE_NORMAL);
  }
  {
    SCOPED_TRACE("delete two, cancelled");
    load(ten);
    blk.row = 3;
    blk.mode = SE_MODE_DELETE_THRU;
    del_move_copy(&blk);
    blk.row = 4;
    replies({modes_reply(SE_KEY_CANCEL)});
    exec(&blk);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    EXPECT_EQ(blk.line_cnt, 10u);
    EXPECT_EQ(blk.mode, SE_MODE_NORMAL);
  }
  {
    SCOPED_TRACE("move");
    load(ten);
    blk.row = 3;
    blk.mode = SE_MODE_MOVE_THRU;
    del_move_copy(&blk);
    blk.row = 5;
    exec(&blk);
    EXPECT_EQ(blk.mode, SE_MODE_MOVE_TO);
    blk.row = 4;
    blk.show_flags = 0;
    use_buf(&blk, SE_CMD_MOVE_TO);
    EXPECT_NE(blk.show_flags & 0x04, 0);
    EXPECT_EQ(blk.mode, SE_MODE_MOVE_TO);
    blk.row = 12;  // below the last line
    use_buf(&blk, SE_CMD_MOVE_TO);
    EXPECT_EQ(names(), "L1 L5 L6 L7 L8 L9 L10 L2 L3 L4 ");
    EXPECT_TRUE(modes_added(stmt(8)));
    EXPECT_EQ(blk.mode, SE_MODE_NORMAL);
    EXPECT_EQ(blk.paste_cnt, 0);
  }
  {
    SCOPED_TRACE("copy");
    load(ten);
    blk.row = 3;
    blk.mode = SE_MODE_COPY_THRU;
    del_move_copy(&blk);
    blk.row = 5;
    exec(&blk);
    blk.row = 8;
    use_buf(&blk, SE_CMD_COPY_TO);
    EXPECT_EQ(names(), "L1 L2 L3 L4 L5 L6 L2 L3 L4 L7 L8 L9 L10 ");
  }
}

// The clipboard text: each line to its last non-blank, then the client's
// separator when it has one, else LF.
TEST_F(SeModes, ClipboardText) {
  load({"      *        a comment   ", "      MESSAGE  L2"});
  blk.row = 2;
  blk.mode = SE_MODE_COPY_THRU;
  del_move_copy(&blk);
  exec(&blk);
  EXPECT_EQ(blk.messages.back(), "1 statement copied to system clipboard");
  EXPECT_EQ(se_clipboard_text(&blk), "      *        a comment\n");
  setenv("client.line.separator", "\r\n", 1);
  EXPECT_EQ(se_clipboard_text(&blk), "      *        a comment\r\n");
  unsetenv("client.line.separator");
}

// Deleting the last statements of a long list fills the window to "[END]".
TEST_F(SeModes, DeleteAtTheEndFillsTheWindow) {
  std::vector<std::string> forty;
  for (int i = 1; i <= 40; ++i) forty.push_back("      MESSAGE  L" + std::to_string(i));
  load(forty);
  se_scroll(&blk, SE_KEY_SCROLL_LAST);
  asm_scr(&blk);
  blk.row = int(38 - se_top_no(blk)) + 2;
  blk.mode = SE_MODE_DELETE_THRU;
  del_move_copy(&blk);
  blk.row = int(40 - se_top_no(blk)) + 2;
  replies({modes_reply(SE_KEY_ENTER)});
  exec(&blk);
  EXPECT_EQ(blk.line_cnt, 37u);
  EXPECT_EQ(blk.line_cnt - se_top_no(blk) + 1, 17u);
  EXPECT_TRUE(blk.at_end);
}

// Search texts: the effective length and the exact compare.
TEST(SeSearchText, LengthsAndCompare) {
  auto pad = [](const char* t) {
    std::string s(t);
    s.resize(30, ' ');
    return s;
  };
  EXPECT_EQ(se_text_len(pad("ABC").c_str()), 3);
  EXPECT_EQ(se_text_len(pad("ABC _").c_str()), 4);
  EXPECT_EQ(se_text_len(std::string(30, 'X').c_str()), 30);
  const char* line = "      MESSAGE  XABCY ABC DEF";
  EXPECT_EQ(is_sub_str(line, int(std::strlen(line)), "ABC", 3), 17);
  EXPECT_EQ(is_sub_str(line, int(std::strlen(line)), "ABC ", 4), 22);
  EXPECT_EQ(is_sub_str(line, int(std::strlen(line)), "abc", 3), -1);
}

}  // namespace
namespace {
// A prompt reply: the key and the text typed into the prompt's field.
WmShowReply prompt_reply(int key, int col = 0, const std::string& text = "") {
  WmShowReply r;
  r.key = key;
  r.region = 1;
  r.row = 1;
  r.col = col != 0 ? col : 1;
  if (col != 0) r.typed.push_back(WmTyped{1, col, text});
  return r;
}

std::string prompt_text(SeEditBlk* blk, SeWnd n) {
  wm::Treg* g = wm::find_treg(wm::wnd_handles().get(blk->wnd[n]), 1);
  return g != nullptr ? g->text.substr(0, 44) : "<none>";
}

// Search: two hits, then the end of the list; the hit rows and columns.
TEST_F(SeModes, SearchHitsAndTheEnd) {
  load({"      MESSAGE  XABCY", "      MESSAGE  ABC DEF ABC", "      MESSAGE  abc"});
  blk.row = 2;
  blk.col = 1;
  replies({prompt_reply(SE_KEY_ENTER, 31, "ABC"), modes_reply(SE_KEY_ENTER), modes_reply(SE_KEY_ENTER),
           modes_reply(SE_KEY_ENTER), prompt_reply(SE_KEY_CANCEL)});
  EXPECT_EQ(search(&blk, 0), 0);
  EXPECT_EQ(screen_standin_replies_left(), 0u);
  EXPECT_EQ(std::string(blk.old_text, 3), "ABC");
  EXPECT_EQ(prompt_text(&blk, SE_WND_SEARCH), "Last Occurrence of String Already on Screen ");
  EXPECT_EQ(blk.row, 3);
  EXPECT_EQ(blk.col, 24);
  EXPECT_EQ(blk.menu, 0);
}

// The T/F columns lose their attribute while a search runs and get 14
// back after it, 1038 with the upper-case bit.
TEST_F(SeModes, SearchTfColumnsAttribute) {
  load({"      MESSAGE  XABCY", "      MESSAGE  ABC"});
  for (const bool up : {true, false}) {
    blk.upcase = up;
    blk.row = 2;
    blk.col = 1;
    std::vector<uint32_t> during;
    screen_watch_shows([&](const WmModelView&) {
      uint32_t mask = 0;
      uint8_t colour = 0;
      during.push_back(screen_attr_at(blk.wnd[SE_WND_STMT], 2, 1, 1, &mask, &colour) ? mask : 0);
    });
    replies({prompt_reply(SE_KEY_ENTER, 31, "ABC"), prompt_reply(SE_KEY_CANCEL)});
    EXPECT_EQ(search(&blk, 0), 0);
    screen_watch_shows(nullptr);
    ASSERT_FALSE(during.empty());
    for (uint32_t m : during) EXPECT_EQ(m & 0x0F, 0u);
    uint32_t mask = 0;
    uint8_t colour = 0;
    ASSERT_TRUE(screen_attr_at(blk.wnd[SE_WND_STMT], 2, 1, 1, &mask, &colour));
    EXPECT_EQ(mask, up ? 1038u : 14u);
    EXPECT_EQ(blk.tf_attr, -1);
  }
}

// The undefined-name warnings: the file's or the application's window on
// the status surface once for a statement, taken off by the next parse.
TEST_F(SeModes, UndefinedNameWarningWindows) {
  load({"      MESSAGE  ONE"});
  wm::SrfDef status;  // a status surface as the session's
  status.rows = 3;
  status.cols = 80;
  ASSERT_TRUE(wm::wm_create_srf(&status, com->com_scope_lvl));
  const uint32_t stat_was = com->com_stat_srf;
  com->com_stat_srf = status.handle;
  wm::Tsrf* stat = wm::srf_handles().get(status.handle);
  wm::Twnd* ap = wm::wnd_handles().get(blk.wnd[SE_WND_AP_WARN]);
  wm::Twnd* fi = wm::wnd_handles().get(blk.wnd[SE_WND_FI_WARN]);
  ASSERT_EQ(ap->srf, nullptr);
  for (const bool file : {false, true}) {
    blk.dstmt_last.fill(0);
    blk.ap_warn_shown = !file;
    blk.fi_warn_shown = file;
    SeParseErr err{};
    err.column = 20;
    EXPECT_TRUE(se_undefined_name_warning(&blk, stmt(1), err));
    EXPECT_EQ((file ? fi : ap)->srf, stat);
    EXPECT_EQ((file ? ap : fi)->srf, nullptr);
    EXPECT_EQ(blk.col, 20);
    EXPECT_FALSE(se_undefined_name_warning(&blk, stmt(1), err));  // the same statement again
    se_row_to_line_buf(&blk, 0);
    (void)se_degen_stmt(&blk, stmt(1), &err);
    EXPECT_EQ(ap->srf, nullptr);
    EXPECT_EQ(fi->srf, nullptr);
  }
  com->com_stat_srf = stat_was;
  wm::wm_destroy_srf(stat);
}

// Edit with typing: a row typed over is stamped changed, an unchanged row
// is not, a row added in this call keeps only its added stamp.
TEST_F(SeModes, EditTypedStamps) {
  load({"      MESSAGE  ONE", "      MESSAGE  TWO", "      MESSAGE  THREE"});
  audit_update_add(&blk, stmt(2));
  replies({modes_reply(12, 3, 16, {{16, "DOS"}}), modes_reply(SE_KEY_ENTER, 4, 16, {{16, "TRES"}})});
  edit(&blk);
  EXPECT_EQ(screen_standin_replies_left(), 0u);
  EXPECT_EQ(texts(), (std::vector<std::string>{"      MESSAGE  ONE", "      MESSAGE  DOS", "      MESSAGE  TRES"}));
  EXPECT_FALSE(modes_changed(stmt(1)));
  EXPECT_FALSE(modes_added(stmt(1)));
  EXPECT_TRUE(modes_added(stmt(2)));
  EXPECT_FALSE(modes_changed(stmt(2)));
  EXPECT_TRUE(modes_changed(stmt(3)));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stmt(3) + kStmtChangedBy), 3), "DEV");
  EXPECT_TRUE(blk.modified);
}

// Search texts on the scripted editor: "ABC _" finds ABC and a blank;
// "abc" finds nothing ("Search String Not Found"); a search started in
// Select Through What? comes back to its menu.
TEST_F(SeModes, SearchTexts) {
  const std::vector<std::string> lines = {"      MESSAGE  XABCY", "      MESSAGE  ABC DEF"};
  {
    SCOPED_TRACE("ABC _");
    load(lines);
    blk.row = 2;
    blk.col = 1;
    replies({prompt_reply(SE_KEY_ENTER, 31, "ABC _"), modes_reply(SE_KEY_CANCEL)});
    EXPECT_EQ(search(&blk, 0), 0);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    EXPECT_EQ(blk.row, 3);
    EXPECT_EQ(blk.col, 16);
  }
  {
    SCOPED_TRACE("abc");
    load(lines);
    blk.row = 2;
    blk.col = 1;
    replies({prompt_reply(SE_KEY_ENTER, 31, "abc"), prompt_reply(SE_KEY_CANCEL)});
    EXPECT_EQ(search(&blk, 0), 0);
    EXPECT_EQ(prompt_text(&blk, SE_WND_SEARCH), "Search String Not Found - Cancel to Continue");
  }
  {
    SCOPED_TRACE("from Select Through What?");
    load(lines);
    blk.row = 2;
    blk.mode = SE_MODE_SELECT_THRU;
    del_move_copy(&blk);
    EXPECT_EQ(blk.menu, 20);
    replies({prompt_reply(SE_KEY_ENTER, 31, "DEF"), modes_reply(SE_KEY_CANCEL)});
    search(&blk, 0);
    EXPECT_EQ(blk.menu, 20);
    EXPECT_EQ(blk.mode, SE_MODE_SELECT_THRU);
  }
}

// Replace: A by ABC in a full field cuts the field's last two characters;
// a verb (IF) is never changed and replace-all passes over it to the end;
// a replacement that makes the statement invalid shows menu 14 and CANCEL
// leaves it as it was.
TEST_F(SeModes, Replace) {
  {
    SCOPED_TRACE("field cut");
    const std::string full = "      MESSAGE  A" + std::string(62, 'X') + "Z";
    load({full});
    blk.row = 2;
    blk.col = 1;
    WmShowReply p = prompt_reply(SE_KEY_ENTER, 8, "A");
    p.typed.push_back(WmTyped{1, 48, "ABC"});
    replies({p, modes_reply(SE_KEY_ENTER), prompt_reply(SE_KEY_CANCEL)});
    search(&blk, 1);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    EXPECT_EQ(texts()[0], "      MESSAGE  ABC" + std::string(61, 'X'));
    EXPECT_TRUE(modes_changed(stmt(1)));
    EXPECT_TRUE(blk.modified);
  }
  {
    SCOPED_TRACE("IF passed over, replace all");
    load({"      IF       A = B", "      MESSAGE  IF IT"});
    const std::string if_line = texts()[0];
    blk.row = 2;
    blk.col = 1;
    WmShowReply p = prompt_reply(SE_KEY_ENTER, 8, "IF");
    p.typed.push_back(WmTyped{1, 48, "OF"});
    replies({p, modes_reply(9), prompt_reply(SE_KEY_CANCEL)});
    search(&blk, 1);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    const std::vector<std::string> t = texts();
    EXPECT_EQ(t[0], if_line);
    EXPECT_FALSE(modes_changed(stmt(1)));
    EXPECT_EQ(t[1], "      MESSAGE  OF IT");
  }
  {
    SCOPED_TRACE("invalid, CANCEL on menu 14");
    std::string text(64, ' ');
    text.replace(0, 1, "A");
    text.replace(5, 1, "1");
    text.replace(12, 1, "5");
    load({"      BEG LOOP " + text});
    const SeRec before = [&] {
      SeRec r{};
      std::memcpy(r.data(), stmt(1), kStmtRecSize);
      return r;
    }();
    blk.row = 2;
    blk.col = 1;
    // The loop's start value replaced by a name it cannot hold.
    WmShowReply p = prompt_reply(SE_KEY_ENTER, 8, "1");
    p.typed.push_back(WmTyped{1, 48, "%"});
    replies({p, modes_reply(SE_KEY_ENTER), modes_reply(SE_KEY_CANCEL)});
    EXPECT_EQ(search(&blk, 1), 0);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    EXPECT_EQ(std::memcmp(stmt(1), before.data(), kStmtRecSize), 0);
    EXPECT_FALSE(blk.modified);

  }
}

// The status area's text by the block's state.
TEST_F(SeModes, StatusArea) {
  blk.inquire = false;
  blk.modified = false;
  EXPECT_STREQ(se_status_text(blk), "Chg");
  blk.modified = true;
  EXPECT_STREQ(se_status_text(blk), "Chg*");
  blk.inquire = true;
  EXPECT_STREQ(se_status_text(blk), "Inq");
}

}  // namespace
