// Browse on a scripted editor: jumps inside the list and back, and the
// targets outside it, which "ILF EDITOR (BROWSE)" and "ILF EDITOR (XCOPY)"
// of "0AD" receive in ILFEPASS (functions registered in their place see
// the record's bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "designer/designer_testseam.h"
#include "designer/internal/se_browse.h"
#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "screen/screen_testseam.h"
#include "support/dictfiles.h"
#include "support/fmdata.h"
#include "support/screen_model.h"
#include "support/screen_record.h"
#include "support/wmstart.h"

namespace {

// A statement of the opcode with its operand bytes at their offsets.
SeRec browse_stmt(uint16_t op, std::initializer_list<std::pair<size_t, std::string>> ops) {
  SeRec r{};
  se_stmt_init(r.data(), SeStmtOwner{});
  put_le16(r.data() + kStmtOpcode, op);
  for (const auto& [off, text] : ops) std::memcpy(r.data() + kStmtOperands + off, text.data(), text.size());
  return r;
}
std::string label30(const char* name) {
  std::string s(name);
  s.resize(30, ' ');
  return s;
}
// The read key of BEG READ and END READ: occurrence 4, application 3, name 22.
std::string read_key(const char* ap, const char* file) {
  std::string s(4, '\0');
  s += ap;
  std::string f(file);
  f.resize(22, ' ');
  return s + f;
}

// The first descriptor of a kind in the opcode's row.
const SeOperandDesc* browse_desc(uint16_t op, uint16_t kind) {
  size_t n = 0;
  const SeOperandDesc* row = xme_stmt_desc(op, &n);
  for (size_t i = 0; i < n; ++i)
    if (row[i].kind == kind && row[i].col != kSeHidden) return &row[i];
  return nullptr;
}

class SeBrowseEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    // The installation describes both dialogs; without their records the
    // functions below stand in for them.
    ASSERT_TRUE(dict_drop_installed_process("0AD", PT_SUBR, "ILF EDITOR (BROWSE)"));
    ASSERT_TRUE(dict_drop_installed_process("0AD", PT_INPUT, "ILF EDITOR (XCOPY)"));
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    screen_standin_reset();
    wm::xwm_reset_for_tests();
    ASSERT_TRUE(start_window_manager());
    std::memcpy(req.ap, "0LA", 3);
    std::memcpy(req.ver, "00", 2);
    std::memset(req.owner, ' ', 30);
    std::memcpy(req.owner, "KIVO MENU", 9);
    req.type = 1;
    req.ep = 1;
    req.message = 0x01020304;
    ASSERT_EQ(se_build_screen(&blk, req), SE_RES_OK);
    owner = pi_pcb_new();
    owner->invoc[INVOC_TYPE] = PT_SUBR;
    owner->show_srf[0] = 7;
    owner->show_srf[1] = 9;
    blk.pcb = owner;
    for (const char* name : {"ILF EDITOR (BROWSE)", "ILF EDITOR (XCOPY)"}) {
      pi_sys_register("0AD", name, [this, name](uint8_t* inv) -> uint32_t {
        ARB* a = ilfepass_open(req);
        uint8_t rec[kSeEditReqSize] = {};
        const bool read = a != nullptr && ilfepass_read(a, rec, true);
        seen.push_back(std::string(name) + "|" + char('0' + inv[INVOC_TYPE]) + char('0' + inv[INVOC_KIND]) +
                       char('0' + inv[INVOC_CHAIN_MODE]) + char(inv[INVOC_ORIGIN]) + "|" +
                       std::to_string(get_le32(inv + INVOC_SRF)) + "," + std::to_string(get_le32(inv + INVOC_WND)));
        records.emplace_back(rec, rec + kSeEditReqSize);
        if (dialog_result != INVOC_OK) {
          if (a != nullptr) {
            EXPECT_TRUE(ilfepass_close(a));
          }
          return dialog_result;
        }
        if (read && !answer.empty()) {
          EXPECT_TRUE(ilfepass_put(a, answer.data(), true));
        }
        if (a != nullptr) {
          EXPECT_TRUE(ilfepass_close(a));
        }
        return INVOC_OK;
      });
    }
  }
  void TearDown() override {
    pi_sys_reset();
    se_free_lines(&blk);
    se_free_screen(&blk);
    pi_pcb_free(owner);
    end_window_manager();
    screen_standin_reset();
  }
  void load(const std::vector<SeRec>& recs) {
    se_load(&blk, recs, 0);
    asm_scr(&blk);
  }
  // The cursor on line n (its row shown from the top), at a line column.
  void cursor_on(size_t n, int col = 7) {
    blk.top_line = blk.lines.head[0];
    se_fix_end(&blk);
    blk.row = int(n) + 1;
    blk.col = col;
  }
  size_t cursor_line_no() const { return se_line_no(se_cursor_line(blk)); }
  // The browse record as the table of targets gives it.
  std::vector<uint8_t> golden(const char* ap, const std::string& name, uint8_t type, const char* kind,
                              uint32_t field_no) const {
    std::vector<uint8_t> r(kSeEditReqSize, 0);
    std::memcpy(r.data(), ap, 3);
    std::memcpy(r.data() + 3, req.ver, 2);
    std::memset(r.data() + 5, ' ', 30);
    std::memcpy(r.data() + 5, name.data(), name.size());
    r[35] = type;
    if (kind != nullptr) std::memcpy(r.data() + 37, kind, 3);
    put_le32(r.data() + 56, field_no);
    put_le32(r.data() + 60, req.message);
    return r;
  }

  FmDataDir data;
  SeEditReq req{};
  SeEditBlk blk;
  PCB* owner = nullptr;
  std::vector<std::string> seen;
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> answer;  // what the dialog writes back, none when empty
  uint32_t dialog_result = INVOC_OK;
};

// Jumps inside the list: one table of the cursor line, the option and the
// line shown after it (0: nothing changes).
TEST_F(SeBrowseEditor, JumpsInsideTheList) {
  const std::string x = label30("X"), y = label30("Y");
  const std::string ab("AB\x01\x00", 4), cd("CD\x01\x00", 4);
  load({
      browse_stmt(STMT_LABEL, {{0, x}}),                                      // 1
      browse_stmt(STMT_GOTO, {{0, x}}),                                       // 2
      browse_stmt(STMT_CALC, {}),                                             // 3
      browse_stmt(STMT_GOSUB, {{0, "0LA"}, {3, x}}),                          // 4
      browse_stmt(STMT_GOTO, {{0, x}}),                                       // 5
      browse_stmt(STMT_BEG_LOOP, {{0, ab}}),                                  // 6
      browse_stmt(STMT_END_LOOP, {{0, ab}}),                                  // 7
      browse_stmt(STMT_BEG_LOOP, {{0, ab}}),                                  // 8
      browse_stmt(STMT_BEG_LOOP, {{0, cd}}),                                  // 9
      browse_stmt(STMT_END_LOOP, {{0, cd}}),                                  // 10
      browse_stmt(STMT_END_LOOP, {{0, ab}}),                                  // 11
      browse_stmt(STMT_BEG_READ, {{0, read_key("0XY", "ORDERS")}}),          // 12
      browse_stmt(STMT_END_READ, {{0, read_key("0XY", "OTHER")}}),           // 13
      browse_stmt(STMT_END_READ, {{0, read_key("0XY", "ORDERS")}}),          // 14
      browse_stmt(STMT_GOTO, {{0, y}}),                                       // 15
  });
  struct Case {
    size_t from;
    int option;
    size_t to;
  };
  const Case cases[] = {
      {2, 91, 1},  {2, 95, 4},  {4, 95, 5},  {4, 91, 1},   {1, 91, 2},  {1, 95, 2},  {5, 93, 1},
      {11, 91, 8}, {8, 91, 11}, {7, 91, 6},  {12, 91, 14}, {14, 91, 12}, {15, 91, 0}, {15, 95, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " option " + std::to_string(c.option));
    blk.browse_stack.clear();
    cursor_on(c.from);
    EXPECT_EQ(browse_ilf(&blk, owner, &req, c.option), 1);
    EXPECT_EQ(cursor_line_no(), c.to != 0 ? c.to : c.from);
    EXPECT_EQ(blk.browse_stack.size(), c.to != 0 ? 1u : 0u);
  }
  EXPECT_TRUE(seen.empty());

  // Two jumps and two PREV IMAGE come back to the start; a third finds
  // nothing.
  blk.browse_stack.clear();
  cursor_on(2);
  ASSERT_EQ(browse_ilf(&blk, owner, &req, 91), 1);
  ASSERT_EQ(cursor_line_no(), 1u);
  ASSERT_EQ(browse_ilf(&blk, owner, &req, 91), 1);
  ASSERT_EQ(cursor_line_no(), 2u);
  EXPECT_EQ(browse_pop(&blk), 1);
  EXPECT_EQ(cursor_line_no(), 1u);
  EXPECT_EQ(browse_pop(&blk), 1);
  EXPECT_EQ(cursor_line_no(), 2u);
  EXPECT_EQ(browse_pop(&blk), 0);

  // The starting line deleted: PREV IMAGE shows nothing, even when a new
  // line has taken its memory.
  cursor_on(5);
  ASSERT_EQ(browse_ilf(&blk, owner, &req, 91), 1);
  ASSERT_EQ(cursor_line_no(), 1u);
  SeLine* start = se_line_at(blk, 5);
  OLD_LINE(start, &blk.lines);
  --blk.line_cnt;
  SeLine* again = se_add_line(&blk, browse_stmt(STMT_GOTO, {{0, x}}).data());
  (void)again;
  const int row = blk.row;
  SeLine* top = blk.top_line;
  EXPECT_EQ(browse_pop(&blk), 0);
  EXPECT_EQ(blk.row, row);
  EXPECT_EQ(blk.top_line, top);
}

// A statement that names nothing offers the choice of another set; a
// cancelled choice (255) returns 0 and opens nothing.
TEST_F(SeBrowseEditor, NamingNothingOffersTheChoiceOfASet) {
  load({browse_stmt(STMT_CALC, {})});
  cursor_on(1);
  answer.assign(kSeEditReqSize, 0);
  se_req_encode(req, answer.data());
  answer[35] = 255;
  EXPECT_EQ(browse_ilf(&blk, owner, &req, 91), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "ILF EDITOR (XCOPY)|201k|7,9");
  std::vector<uint8_t> cur(kSeEditReqSize);
  se_req_encode(req, cur.data());
  EXPECT_EQ(records[0], cur);  // the current request, as it stands
  EXPECT_EQ(cursor_line_no(), 1u);

  // A dialog that ends in a run error chose nothing: the record as the
  // editor wrote it opens no nested editor.
  dialog_result = INVOC_RUN_ERROR;
  answer.clear();
  const size_t windows = screen_standin_window_count();
  EXPECT_EQ(browse_ilf(&blk, owner, &req, 91), 0);
  EXPECT_EQ(external_copy(&blk, owner, &req), 0);
  EXPECT_EQ(screen_standin_window_count(), windows);
  EXPECT_EQ(seen.size(), 3u);
}

// Targets outside the list: the bytes "ILF EDITOR (BROWSE)" receives.
TEST_F(SeBrowseEditor, TargetsOutsideTheListAsGoldenRecords) {
  const SeOperandDesc* pass_ap = browse_desc(STMT_PASS, XME_AP);
  const SeOperandDesc* pass_fld = browse_desc(STMT_PASS, XME_FLDFI2);
  const SeOperandDesc* close_ap = browse_desc(STMT_CLOSE, XME_AP);
  const SeOperandDesc* close_fi = browse_desc(STMT_CLOSE, XME_FILE);
  const SeOperandDesc* act_ap = browse_desc(STMT_ACTION, XME_AP);
  const SeOperandDesc* act_proc = browse_desc(STMT_ACTION, XME_PROC);
  ASSERT_TRUE(pass_ap && pass_fld && close_ap && close_fi && act_ap && act_proc);
  std::string n22("N"), copies("PRINT COPIES"), orders("ORDERS");
  n22.resize(22, ' ');
  copies.resize(22, ' ');
  orders.resize(8, ' ');
  load({
      browse_stmt(STMT_ACTION, {{act_ap->off, "0XY"}, {act_proc->off, label30("SHIP ORDERS")}}),
      browse_stmt(STMT_GOSUB, {{0, "0XY"}, {3, label30("NO SUCH LABEL")}}),
      browse_stmt(STMT_PASS, {{pass_ap->off, "---"}, {pass_fld->off, n22}}),
      browse_stmt(STMT_PASS, {{pass_ap->off, "0LA"}, {pass_fld->off, copies}}),
      browse_stmt(STMT_CLOSE, {{close_ap->off, "0LA"}, {close_fi->off, orders}}),
  });
  uint8_t copies_elem[kDelemSize];
  ASSERT_EQ(se_get_delem("0LA", "PRINT COPIES", copies_elem), 1);
  struct Case {
    size_t line;
    int col;
    std::vector<uint8_t> rec;
  };
  const Case cases[] = {
      {1, 7, golden("0XY", "SHIP ORDERS", 4, nullptr, 0)},
      {2, 7, golden("0XY", "NO SUCH LABEL", 6, nullptr, 0)},
      {3, 16 + pass_fld->col, golden("0LA", "N", 255, "WRK", 0)},
      {4, 16 + pass_fld->col + 2, golden("0LA", "PDF0", 255, "FLD", get_le16(copies_elem + 300))},
      {5, 16 + close_fi->col, golden("0LA", "ORDERS", 255, "FIL", 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line));
    seen.clear();
    records.clear();
    cursor_on(c.line, c.col);
    EXPECT_EQ(browse_ilf(&blk, owner, &req, 91), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "ILF EDITOR (BROWSE)|601k|7,9");
    EXPECT_EQ(records[0], c.rec);
    EXPECT_EQ(cursor_line_no(), c.line);
  }
  EXPECT_NE(get_le16(copies_elem + 300), 0);
}

// The chosen set: a request naming an application APPL lacks opens
// nothing and returns 0; one naming a set runs the nested editor (here
// read-only on a process of "0LA", left with CANCEL), whose result comes
// back, and the outer editor's globals are its own again.
TEST_F(SeBrowseEditor, AChosenSetRunsANestedEditor) {
  load({browse_stmt(STMT_CALC, {})});
  cursor_on(1);
  SeEditReq bad = req;
  std::memcpy(bad.ap, "QQQ", 3);
  answer.assign(kSeEditReqSize, 0);
  se_req_encode(bad, answer.data());
  const size_t windows = screen_standin_window_count();
  EXPECT_EQ(browse_ilf(&blk, owner, &req, 91), 0);
  EXPECT_EQ(screen_standin_window_count(), windows);
  EXPECT_EQ(screen_standin_replies_left(), 0u);

  SeEditReq other = req;
  other.message = 0;
  std::memset(other.owner, ' ', 30);
  std::memcpy(other.owner, "KIVO SESSION", 12);
  other.type = 2;
  se_req_encode(other, answer.data());
  screen_standin_push_key(SE_KEY_CANCEL);
  const SeDicts before = se_dicts();
  const SeEditReq context = se_context();
  EXPECT_EQ(browse_ilf(&blk, owner, &req, 91), 1);
  EXPECT_EQ(screen_standin_replies_left(), 0u);
  EXPECT_EQ(std::memcmp(se_context().owner, context.owner, 30), 0);
  EXPECT_EQ(se_dicts().cur_delem, before.cur_delem);
  EXPECT_EQ(std::memcmp(se_dicts().ap, before.ap, 3), 0);
}

// XCopy, scripted: the source is "KIVO SESSION" of "0LA" (22 statements);
// the outer editor's set belongs to the request `req` at its key template.
class SeXcopyEditor : public SeBrowseEditor {
 protected:
  void SetUp() override {
    SeBrowseEditor::SetUp();
    se_key_template(req, blk.key_tmpl.data());
    std::memcpy(blk.stamp_user, "ABC", 3);
    os_kivo_time(blk.edit_stamp);
    blk.paste_arb = se_paste_buffer();
    source = req;
    std::memset(source.owner, ' ', 30);
    std::memcpy(source.owner, "KIVO SESSION", 12);
    source.type = 2;
    source.message = 0;
    answer.assign(kSeEditReqSize, 0);
    se_req_encode(source, answer.data());
    ARB* stmt = nullptr;
    uint32_t stat = 0;
    ASSERT_TRUE(se_open_stmt(source, &stmt, &stat));
    uint8_t tmpl[kStmtRecSize];
    se_key_template(source, tmpl);
    ASSERT_TRUE(se_read_set(stmt, tmpl, &source_recs));
    (void)FM_CLOSE(stmt, 0);
    ASSERT_GE(source_recs.size(), 6u);
    if (get_le16(source_recs[0].data() + kStmtOpcode) == STMT_DEBUG) source_recs.erase(source_recs.begin());
  }
  void TearDown() override {
    if (blk.paste_arb != nullptr) (void)FM_CLOSE(blk.paste_arb, 0);
    blk.paste_arb = nullptr;
    SeBrowseEditor::TearDown();
  }
  // A waiting show answered with the key on statement row n (from 1).
  static void reply_on(int key, int n) {
    WmShowReply r;
    r.key = key;
    r.region = n;
    r.row = 1;
    r.col = 7;
    screen_standin_push_reply(r);
  }
  // The outer set's operand areas in order.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (SeLine* l = blk.lines.head[0]; l != nullptr; l = se_next(l))
      out.emplace_back(reinterpret_cast<const char*>(l->stmt + kStmtOperands), kStmtOperandLen);
    return out;
  }
  std::string source_text(size_t n) const {
    return std::string(reinterpret_cast<const char*>(source_recs[n - 1].data() + kStmtOperands), kStmtOperandLen);
  }
  SeEditReq source{};
  std::vector<SeRec> source_recs;
};

// Statements 3 to 5 into an empty set, and in front of statement 2 of
// four; a range marked upwards comes in list order.
TEST_F(SeXcopyEditor, CopiesTheRangeWithTheDestinationsKeyAndStamps) {
  struct Case {
    const char* name;
    size_t outer;        // statements of the outer set
    int first, last;     // the rows marked in the source
    int to;              // the row of "XCopy To Where?"
  };
  const Case cases[] = {
      {"empty set", 0, 3, 5, 1},
      {"in front of 2 of 4", 4, 3, 5, 2},
      {"marked upwards", 4, 5, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    std::vector<SeRec> outer;
    for (size_t i = 0; i < c.outer; ++i) {
      SeRec r = browse_stmt(STMT_COMMENT, {{0, "OLD " + std::to_string(i + 1)}});
      std::memcpy(r.data(), blk.key_tmpl.data(), 48);
      outer.push_back(r);
    }
    load(outer);
    const std::vector<std::string> before = texts();
    blk.row = 2;
    reply_on(SE_KEY_ENTER, c.first);
    reply_on(SE_KEY_ENTER, c.last);
    reply_on(SE_KEY_ENTER, c.to);
    // While the XCOPY session runs, row 1 shows the chosen set's context
    // line in a window of the screen's width with attribute 192.
    int context_shows = 0;
    screen_watch_shows([&](const WmModelView& v) {
      for (const WmModelWindow& w : v.windows) {
        if (w.srf == 0 || w.row != 1 || w.rows != 1 || w.regions.empty() || w.regions[0].rfind("KIVO SESSION", 0) != 0)
          continue;
        uint32_t mask = 0;
        uint8_t colour = 0;
        EXPECT_EQ(w.cols, 80);
        EXPECT_TRUE(screen_attr_at(w.handle, 1, 1, 1, &mask, &colour));
        EXPECT_EQ(mask, 192u);
        EXPECT_TRUE(screen_attr_at(w.handle, 1, 1, 80, &mask, &colour));
        EXPECT_EQ(mask, 192u);
        ++context_shows;
      }
    });
    EXPECT_EQ(external_copy(&blk, owner, &req), 1);
    screen_watch_shows(nullptr);
    EXPECT_GE(context_shows, 2);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "ILF EDITOR (XCOPY)|201k|7,9");
    std::vector<std::string> want = before;
    const size_t at = c.outer == 0 ? 0 : size_t(c.to - 1);
    want.insert(want.begin() + long(at), {source_text(3), source_text(4), source_text(5)});
    EXPECT_EQ(texts(), want);
    ASSERT_EQ(blk.line_cnt, c.outer + 3);
    uint32_t seq = 1;
    for (SeLine* l = blk.lines.head[0]; l != nullptr; l = se_next(l), ++seq) {
      EXPECT_EQ(get_le32(l->stmt + kStmtSeq), seq);
      EXPECT_EQ(std::memcmp(l->stmt, blk.key_tmpl.data(), 48), 0);
      const bool copied = seq > at && seq <= at + 3;
      if (copied) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(l->stmt + kStmtAddedBy), 3), "ABC");
      }
      if (copied) {
        EXPECT_EQ(std::memcmp(l->stmt + kStmtAdded, blk.edit_stamp, 8), 0);
      }
    }
    EXPECT_EQ(se_xcopy_opt(), 0);
    EXPECT_EQ(blk.messages.back(), "3 statements copied to system clipboard");
    blk.messages.clear();
  }
}

// CANCEL at "XCopy To Where?" inserts nothing; a cancelled choice ("E")
// leaves the editor as it was; sessions on empty sets end with CANCEL or
// END.
TEST_F(SeXcopyEditor, CancelsLeaveTheSetAsItWas) {
  std::vector<SeRec> outer;
  for (int i = 0; i < 2; ++i) {
    SeRec r = browse_stmt(STMT_COMMENT, {{0, "OLD " + std::to_string(i + 1)}});
    std::memcpy(r.data(), blk.key_tmpl.data(), 48);
    outer.push_back(r);
  }
  load(outer);
  const std::vector<std::string> before = texts();
  blk.row = 3;
  reply_on(SE_KEY_ENTER, 3);
  reply_on(SE_KEY_ENTER, 4);
  reply_on(SE_KEY_CANCEL, 2);
  EXPECT_EQ(external_copy(&blk, owner, &req), 1);
  EXPECT_EQ(texts(), before);
  EXPECT_EQ(blk.row, 3);
  EXPECT_TRUE(blk.messages.empty());

  answer[55] = 'E';
  const size_t windows = screen_standin_window_count();
  EXPECT_EQ(external_copy(&blk, owner, &req), 0);
  EXPECT_EQ(texts(), before);
  EXPECT_EQ(screen_standin_window_count(), windows);

  // An empty source set in an empty destination: CANCEL, then END.
  load({});
  std::memset(source.owner, ' ', 30);
  std::memcpy(source.owner, "NO SUCH PROCESS", 15);
  se_req_encode(source, answer.data());
  for (int key : {SE_KEY_CANCEL, SE_KEY_END}) {
    screen_standin_push_key(key);
    EXPECT_EQ(external_copy(&blk, owner, &req), 0);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    EXPECT_EQ(blk.line_cnt, 0u);
  }
}

}  // namespace
