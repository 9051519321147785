// The debugger's dialogue: scripted stops through the run loop (breakpoint,
// step, step over a GOSUB and over a COPY not run yet, step out, run to the
// end of the statement set, cancel), breakpoint toggling on a TRAP, the
// commands while stopped on an error, the moves of the view, and the GUI
// records DBGIF and DBGSTMT byte for byte.
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "foundation/codes.h"
#include "foundation/foundation_testseam.h"
#include "interp/internal/dbgstmt.h"
#include "formats/design.h"
#include "formats/formats.h"
#include "screen/screen.h"
#include "support/screen_record.h"
#include "interp/dbg_windows.h"
#include "interp/ii_fixture.h"

namespace {

// The program of the dialogue tests, block 1: each statement one
// instruction (the library of the COPY holds S5).
//   0 S0 NOP          4 S1 NOP           8 S2 GOSUB 64 (returns to 24)
//  24 S3 NOP         28 S4 COPY (ends before 48)   40 S5 NOP   44 END COPY
//  48 S6 NOP         52 S7 END          64 S8 NOP   68 S9 RETURN
constexpr uint16_t kDbgStmtOff[] = {0, 4, 8, 24, 28, 40, 48, 52, 64, 68};
constexpr int kDbgStmts = 10;

class DbgStmtTest : public IiFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    ii_inst_fns[INST_NOP] = ii_inst_fns[INST_NOP + 1] = [](IiExecBlock*, IiCtx* ctx) { PC_ADJUST(kInstBareLen, ctx); };
    disp.assign(size_t(kDbgStmts) * kDbgLineSize, 0);
  }
  ~DbgStmtTest() override { screen_watch_shows(nullptr); }

  // Builds the program with statement `brk` (or none) carrying a breakpoint
  // and statement `trap` (or none) being a TRAP instead of a NOP.
  void program(int brk, int trap = -1) {
    blocks.clear();
    uint8_t* b = block(1);
    auto flags = [&](int s) { return uint8_t(kInstFlagStmt | (s == brk ? kInstFlagBreak : 0)); };
    for (int s : {0, 1, 3, 5, 6, 8}) op(b, kDbgStmtOff[s], s == trap ? INST_TRAP : INST_NOP, flags(s));
    uint8_t* g = op(b, 8, INST_GOSUB, flags(2));
    inst_addr_put(g + GOSUB_OFF_TARGET, InstAddr{1, 64});
    inst_addr_put(g + GOSUB_OFF_RETURN, InstAddr{1, 24});
    uint8_t* c = op(b, 28, INST_COPY, flags(4));
    inst_addr_put(c + COPY_OFF_END, InstAddr{1, 48});
    op(b, 44, INST_END_COPY);
    op(b, 52, INST_END, flags(7));
    op(b, 68, INST_RETURN, flags(9));
    reload();
  }

  // The view of a stop: every statement of the program, current the one
  // at the program counter.
  DbgView view(IiCtx* ctx) {
    DbgView v;
    v.disp = disp.data();
    v.inst = insts;
    v.count = kDbgStmts;
    v.height = 4;
    for (int s = 0; s < kDbgStmts; ++s) {
      put_le32(disp.data() + size_t(s) * kDbgLineSize + DBG_LINE_TRAP, uint32_t(s));
      insts[s] = at(1, kDbgStmtOff[s]);
      if (insts[s] == ctx->pc) v.cur = s;
    }
    v.err_pending = pcb.dbg != nullptr ? pcb.dbg->err_pending : 0;
    return v;
  }

  // Scripts the dialogue: each stop records its statement and answers the
  // next end codes (a cursor row before a code: "row:code").
  void script() {
    com->com_no_db_traps = 0;
    debugger_started(std::vector<uint16_t>(kDbgStmtOff, kDbgStmtOff + kDbgStmts));
    ii_on_dbg([](PCB*) { return 1; }, [this](IiExecBlock* blk, IiCtx* ctx, uint32_t* result) {
      do {
        DbgView v = view(ctx);
        stops.push_back(v.cur);
        dbg_stmt_loop(&v, blk, ctx, result, [this](DbgView* w) {
          if (codes.empty()) return uint32_t(kDbgContinue);
          auto [row, code] = codes.front();
          codes.pop_front();
          if (row > 0) w->cursor = row;
          shown_err.push_back(w->err_pending);
          return code;
        });
        if (pcb.dbg != nullptr) pcb.dbg->err_pending = v.err_pending;
      } while (*result == kDbgShowAgain);
      return 1;
    });
  }

  // The debugger block of the program as the debug file gives it: one
  // statement set with a trap per statement, a statement window of one
  // line (the current statement, written as "S<n>" into a real window of
  // one row) and no statement file.
  void real_block() {
    debugger_started(std::vector<uint16_t>(kDbgStmtOff, kDbgStmtOff + kDbgStmts));
    DbgBlk* d = pcb.dbg;
    d->disp.assign(size_t(kDbgStmts) * kDbgLineSize, 0);
    for (int s = 0; s < kDbgStmts; ++s) {
      uint8_t* line = d->disp.data() + size_t(s) * kDbgLineSize;
      put_le32(line + DBG_LINE_TRAP, uint32_t(s));
      std::memset(line + DBG_LINE_TEXT, ' ', kDbgStmtText);
      line[DBG_LINE_TEXT] = 'S';
      line[DBG_LINE_TEXT + 1] = char('0' + s);
    }
    d->toc.assign(kTocSize, 0);
    d->toc[TOC_EP] = 5;
    put_le32(d->toc.data() + TOC_FIRST, 0);
    put_le32(d->toc.data() + TOC_LAST, kDbgStmts - 1);
    d->toc_cnt = 1;
    d->stmt_rows = 1;
    d->scr_cols = 4;
    d->wnd_stmt = dbg_test_window(1, 4);
    ASSERT_NE(d->wnd_stmt, 0u);
    std::memcpy(d->stmt_ap, "TST", 3);
    com->com_no_db_traps = 0;
    watch();
  }
  // A new front end whose shows record what the statement window holds.
  void watch() {
    screen_standin_reset();
    seen_stmts.clear();
    screen_watch_shows([this](const WmModelView& m) {
      const std::vector<std::string> rows = pcb.dbg != nullptr ? dbg_window_rows(m, pcb.dbg->wnd_stmt) : std::vector<std::string>{};
      seen_stmts.push_back(rows.empty() ? std::string() : rows[0].substr(0, 2));
    });
  }
  // The statements the window showed, one per show.
  std::vector<std::string> shown() const { return seen_stmts; }

  uint32_t go() {
    IiExecBlock req = request(1, 0);
    com_dbg_ctl_bits = DBG_ENTERED;
    return run(1, 0, &req);
  }

  std::vector<uint8_t> disp;
  uint8_t* insts[kDbgStmts];
  std::deque<std::pair<int, uint32_t>> codes;
  std::vector<int> stops;
  std::vector<uint8_t> shown_err;
  std::vector<std::string> seen_stmts;
};

TEST_F(DbgStmtTest, StepsOverGosubAndCopyAndRunsToTheEnd) {
  program(0);
  script();
  codes = {{0, kDbgStep}, {0, kDbgStep}, {0, kDbgStepOver}, {0, kDbgStep}, {0, kDbgStepOver}, {0, kDbgRunToEnd},
           {0, kDbgContinue}};
  EXPECT_EQ(go(), uint32_t(INVOC_OK));
  // S8 and S9 run inside the GOSUB, S5 inside the COPY, without a stop.
  EXPECT_EQ(stops, (std::vector<int>{0, 1, 2, 3, 4, 6, 7}));
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(inst_op(at(1, 8)), INST_GOSUB + 1);  // relocated by the step over
  EXPECT_EQ(inst_op(at(1, 28)), INST_COPY + 1);
}

TEST_F(DbgStmtTest, TheDialogueRunsOnTheHeadlessWindowManager) {
  program(0);
  real_block();
  for (int32_t key : {kDbgStep, kDbgStep, kDbgStepOver, kDbgStep, kDbgStepOver, kDbgRunToEnd, kDbgContinue})
    screen_standin_push_key(key);
  EXPECT_EQ(go(), uint32_t(INVOC_OK));
  EXPECT_EQ(shown(), (std::vector<std::string>{"S0", "S1", "S2", "S3", "S4", "S6", "S7"}));
  EXPECT_EQ(screen_standin_replies_left(), 0u);
}

TEST_F(DbgStmtTest, TheDialogueOnTheHeadlessWindowManagerTogglesAndCancels) {
  program(-1, 3);
  real_block();
  // Stopped by the TRAP: the cursor on its own line toggles it off; the
  // next run passes it.
  WmShowReply toggle;
  toggle.key = kDbgToggle;
  toggle.row = 1;
  screen_standin_push_reply(toggle);
  screen_standin_push_key(kDbgContinue);
  EXPECT_EQ(go(), uint32_t(INVOC_OK));
  EXPECT_FALSE(dbg_break_active(at(1, 24)));
  EXPECT_EQ(shown(), (std::vector<std::string>{"S3", "S3"}));
  watch();
  EXPECT_EQ(go(), uint32_t(INVOC_OK));
  EXPECT_TRUE(shown().empty());
  // Toggled on again from a breakpoint, the TRAP stops; cancel ends the run.
  at(1, 0)[INST_OFF_FLAGS] |= kInstFlagBreak;
  for (int32_t key : {kDbgLineForward, kDbgLineForward, kDbgLineForward}) screen_standin_push_key(key);
  screen_standin_push_reply(toggle);
  screen_standin_push_key(kDbgContinue);
  screen_standin_push_key(kDbgCancel);
  EXPECT_EQ(go(), uint32_t(INVOC_CANCEL));
  EXPECT_EQ(get_le16(pdf7.data() + kPdf7Option), kDbgCancel);
  EXPECT_EQ(shown(), (std::vector<std::string>{"S0", "S1", "S2", "S3", "S3", "S3"}));
}

TEST_F(DbgStmtTest, StepOverACopyNotRunYetStopsAfterItsEnd) {
  program(4);
  script();
  codes = {{0, kDbgStepOver}, {0, kDbgContinue}};
  EXPECT_EQ(go(), uint32_t(INVOC_OK));
  EXPECT_EQ(stops, (std::vector<int>{4, 6}));
  EXPECT_EQ(at(1, 48)[INST_OFF_FLAGS] & kInstFlagRefresh, 0);  // the run loop took the mark
}

TEST_F(DbgStmtTest, StepOutStopsAtTheReturn) {
  program(8);
  script();
  codes = {{0, kDbgStepOut}, {0, kDbgStep}, {0, kDbgContinue}};
  EXPECT_EQ(go(), uint32_t(INVOC_OK));
  EXPECT_EQ(stops, (std::vector<int>{8, 9, 3}));
}

TEST_F(DbgStmtTest, CancelEndsTheProcessWithStatus278) {
  program(1);
  script();
  codes = {{0, kDbgCancel}};
  EXPECT_EQ(go(), uint32_t(INVOC_CANCEL));
  EXPECT_EQ(get_le16(pdf7.data() + kPdf7Option), kDbgCancel);
  EXPECT_EQ(stops, (std::vector<int>{1}));
}

TEST_F(DbgStmtTest, TogglingABreakpointOnATrapDisablesAndEnablesIt) {
  program(-1, 3);
  script();
  // Stopped by the TRAP at S3 (cursor row 2 shows S3 with the window from S2).
  codes = {{0, kDbgFirstPage}, {4, kDbgToggle}, {0, kDbgContinue}};
  EXPECT_EQ(go(), uint32_t(INVOC_OK));
  EXPECT_EQ(stops, (std::vector<int>{3}));
  EXPECT_NE(at(1, 24)[INST_OFF_FLAGS] & kInstFlagBreak, 0);
  EXPECT_FALSE(dbg_break_active(at(1, 24)));
  stops.clear();
  EXPECT_EQ(go(), uint32_t(INVOC_OK));  // disabled: no stop
  EXPECT_TRUE(stops.empty());
  // Toggled again, from a breakpoint at S0, the TRAP stops again.
  at(1, 0)[INST_OFF_FLAGS] |= kInstFlagBreak;
  codes = {{0, kDbgFirstPage}, {4, kDbgToggle}, {0, kDbgContinue}, {0, kDbgContinue}};
  EXPECT_EQ(go(), uint32_t(INVOC_OK));
  EXPECT_EQ(stops, (std::vector<int>{0, 3}));
  EXPECT_TRUE(dbg_break_active(at(1, 24)));
}

TEST_F(DbgStmtTest, ToggleAndJumpOutsideTheWindowOrOnATrapAreRefused) {
  program(-1, 3);
  IiCtx ctx{};
  ctx.pc = at(1, 24);  // the TRAP
  DbgView v = view(&ctx);
  dbg_view_place(&v);
  uint32_t code = 0;
  v.cursor = 0;
  EXPECT_EQ(dbg_command(&v, nullptr, &ctx, kDbgToggle, &code), 1);
  EXPECT_EQ(v.error_signal, 1);
  v.cursor = 1;
  EXPECT_EQ(dbg_command(&v, nullptr, &ctx, kDbgJump, &code), 1);
  EXPECT_EQ(v.error_signal, 1);
  EXPECT_EQ(ctx.pc, at(1, 24));
}

TEST_F(DbgStmtTest, StoppedOnAnErrorOnlyTheListedCommandsActAndJumpResumes) {
  program(-1);
  IiCtx ctx{};
  ctx.pc = at(1, 24);
  DbgView v = view(&ctx);
  v.err_pending = 1;
  dbg_view_place(&v);
  EXPECT_EQ(dbg_line_attr(&v, 3), DBG_ATTR_ERROR);
  uint32_t code = 999;
  for (uint32_t c : {kDbgContinue, kDbgStep, kDbgStepOut, kDbgRunToEnd, kDbgStepOver, kDbgWatchField, kDbgStack}) {
    SCOPED_TRACE(c);
    com_dbg_ctl_bits = DBG_ENTERED;
    EXPECT_EQ(dbg_command(&v, nullptr, &ctx, c, &code), 1);
    EXPECT_EQ(com_dbg_ctl_bits, DBG_ENTERED);
    EXPECT_EQ(ctx.pc, at(1, 24));
    EXPECT_EQ(at(1, 48)[INST_OFF_FLAGS] & kInstFlagRefresh, 0);
  }
  EXPECT_EQ(code, 999u);
  v.cursor = v.cur - v.top + 3;  // two lines below: S5
  EXPECT_EQ(dbg_command(&v, nullptr, &ctx, kDbgJump, &code), 0);
  EXPECT_EQ(code, kDbgShowAgain);
  EXPECT_EQ(ctx.pc, at(1, 40));
  EXPECT_EQ(v.err_pending, 0);
}

TEST_F(DbgStmtTest, MovesKeepTheViewInsideTheSet) {
  program(-1);
  IiCtx ctx{};
  ctx.pc = at(1, 48);  // S6
  DbgView v = view(&ctx);
  dbg_view_place(&v);
  EXPECT_EQ(v.top, 5);  // height 4: one line above the current
  EXPECT_EQ(v.cursor, 2);
  EXPECT_EQ(dbg_line_attr(&v, 6), DBG_ATTR_CURRENT);
  struct Case {
    uint32_t code;
    int32_t top;
  } cases[] = {{kDbgPageForward, 8}, {kDbgPageForward, 8}, {kDbgLineForward, 9}, {kDbgLineForward, 9},
               {kDbgPageBack, 6},    {kDbgLineBack, 5},    {kDbgFirstPage, 0},  {kDbgLineBack, 0},
               {kDbgLastPage, 6}};
  uint32_t code = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(dbg_command(&v, nullptr, &ctx, c.code, &code), 1);
    EXPECT_EQ(v.top, c.top);
  }
}

// A stop the debug file cannot place (no trap for the instruction, or a
// statement set that does not hold the current trap) is a system error and
// ends as a failed show does: the run goes on. The stop runs in a child
// whose alarm ends it, so a stop that never ends fails the test.
TEST_F(DbgStmtTest, AStopTheDebugFileCannotPlaceEndsAfterItsSystemError) {
  struct Case {
    const char* name;
    void (*damage)(DbgBlk* d);
    const char* fault;
  } cases[] = {
      {"no trap", [](DbgBlk* d) { d->trap_ndx.erase(d->trap_ndx.begin(), d->trap_ndx.begin() + 2); },
       "Missing trap_blk for this instruction"},
      {"short set", [](DbgBlk* d) { put_le32(d->toc.data() + TOC_LAST, 0); },
       "asm_dbg_scr() - the current trap is not in its statement set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program(1);
    real_block();
    c.damage(pcb.dbg);
    pid_t pid = fork();
    if (pid == 0) {
      alarm(60);
      os_reset_for_tests();
      bool ok = go() == INVOC_OK && os_first_sys_err().find(c.fault) != std::string::npos && shown().empty();
      _exit(ok ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(st)) << "the stop did not end (signal " << WTERMSIG(st) << ")";
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
  }
}

// ---------------------------------------------------------------- GUI records

DbgFldLine field_line(const char* ap, const char* name, const char* occ, const char* value) {
  DbgFldLine f;
  std::memcpy(f.ap, ap, 3);
  std::memset(f.name, ' ', 22);
  std::memcpy(f.name, name, std::strlen(name));
  std::memcpy(f.occ, occ, 3);
  f.value.assign(80, ' ');
  std::memcpy(f.value.data(), value, std::strlen(value));
  return f;
}

std::string blanks(size_t n) { return std::string(n, ' '); }
std::string dbgstmt_pad(const std::string& s, size_t n) { return s + blanks(n - s.size()); }

TEST(DbgGui, DbgIfRecordBytes) {
  DbgFldLine f1 = field_line("TST", "QTY", "001", "50");
  DbgIfData d{};
  std::memcpy(d.tf, "T-   ", 5);
  dbg_ep_desc(d.ep_desc, "ORDER ENTRY", "INP", false, 21, 12, 0, 0, "Before Frame");
  d.fld[0] = &f1;
  d.fld[1] = nullptr;
  d.err_text = "Division by zero";
  d.curs_row = 3;
  d.curs_col = 1;
  d.fld_entry = false;
  d.fld_edit = true;
  std::memcpy(d.ap, "TST", 3);
  std::memcpy(d.ver, "01", 2);
  uint8_t rec[kDbgIfSize];
  dbg_fill_dbgif(rec, d);
  std::string want = "T-   " + dbgstmt_pad(blanks(19) + "ORDER ENTRY 0000012 INP " + blanks(6) + "Before Frame", 74) + "TST" +
                     dbgstmt_pad("QTY", 22) + "001" + blanks(28) + dbgstmt_pad("50", 256) + blanks(256) +
                     dbgstmt_pad("Division by zero", 256) + blanks(1) + std::string("\3\0\0\0\1\0\0\0\0\0", 10) + "01" +
                     "TST01" + blanks(3);
  ASSERT_EQ(want.size(), kDbgIfSize);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), kDbgIfSize), want);

  // The process's answer comes back with the command, the cursor and the lines.
  put_le16(rec + DBGIF_CMD, 304);
  put_le32(rec + DBGIF_CURS_ROW, 7);
  std::memcpy(rec + DBGIF_F2_NAME, "PRICE", 5);
  std::memcpy(rec + DBGIF_F1_VALUE, "75", 2);
  DbgFldLine a, b;
  uint32_t cmd = 0, row = 0, col = 0;
  dbg_read_dbgif(rec, &cmd, &row, &col, &a, &b, true);
  EXPECT_EQ(cmd, 304u);
  EXPECT_EQ(row, 7u);
  EXPECT_EQ(col, 1u);
  EXPECT_EQ(std::string(b.name, 5), "PRICE");
  EXPECT_EQ(std::string(a.value.data(), 3), "75 ");
}

TEST(DbgGui, DbgStmtRecordBytes) {
  uint8_t dl[kDbgLineSize] = {};
  put_le32(dl + DBG_LINE_TRAP, 9);
  std::memset(dl + DBG_LINE_TEXT, ' ', kDbgStmtText);
  std::memcpy(dl + DBG_LINE_TEXT, "T     SET     TST QTY", 21);
  DbgFldLine f2 = field_line("TST", "PRICE", "001", "12.50");
  uint8_t rec[kDbgStmtSize];
  dbg_fill_dbgstmt(rec, 5, dl, true, false, nullptr, &f2);
  std::string want = std::string("\5\0\0\0", 4) + "10" + blanks(2) + dbgstmt_pad("T     SET     TST QTY", 256) + blanks(105) +
                     "TST" + dbgstmt_pad("PRICE", 22) + dbgstmt_pad("12.50", 80) + blanks(2);
  ASSERT_EQ(want.size(), kDbgStmtSize);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), kDbgStmtSize), want);
}

TEST(DbgGui, EventPointDescriptionsByKind) {
  auto r = [](const std::string& text, size_t n) { return blanks(n - text.size()) + text; };
  const std::string proc = r("CALC", 30);
  struct Case {
    int ep;
    bool subr;
    const char* name;
    std::string want;
  } cases[] = {
      {1, true, "Before Process", proc + " " + r("Before Process", 18)},
      {2, false, "After Process", proc + " SUB " + r("After Process", 18)},
      {22, false, "Frame", proc + " 0000003 SUB " + r("Frame", 18)},
      {41, false, "Image", proc + " 0000003.002 SUB " + r("Image", 18)},
      {61, false, "Child", proc + " 0000003.002.000017 SUB " + r("Child", 18)},
  };
  for (const Case& c : cases) {
    char out[74];
    dbg_ep_desc(out, "CALC", "SUB", c.subr, c.ep, 3, 2, 17, c.name);
    EXPECT_EQ(std::string(out, 74), dbgstmt_pad(c.want, 74)) << c.ep;
  }
  EXPECT_EQ(dbg_ep_msg(1, false), 1030u);
  EXPECT_EQ(dbg_ep_msg(1, true), 1040u);
  EXPECT_EQ(dbg_ep_msg(10, false), 1130u);
  EXPECT_EQ(dbg_ep_msg(11, false), 1250u);
  EXPECT_EQ(dbg_ep_msg(25, false), 1180u);
  EXPECT_EQ(dbg_ep_msg(44, false), 1220u);
  EXPECT_EQ(dbg_ep_msg(62, false), 1240u);
  EXPECT_EQ(dbg_ep_msg(45, false), 0u);
}

TEST(DbgGui, FieldOffsetsStayInsideTheElementsOccurrences) {
  uint8_t delem[kDelemSize] = {};
  put_le16(delem + delem_off::offset, 10);
  put_le16(delem + delem_off::length, 5);
  put_le16(delem + delem_off::occurs, 3);
  struct Case {
    uint32_t occ;
    int off;  // -1: none
  } cases[] = {{0, 10}, {1, 10}, {3, 20}, {4, -1}, {1000, -1}, {0xFFFFFFFFu, -1}};
  for (const Case& c : cases) {
    uint32_t off = 0;
    EXPECT_EQ(dbg_fld_offset(delem, c.occ, &off), c.off >= 0) << c.occ;
    if (c.off >= 0) {
      EXPECT_EQ(off, uint32_t(c.off)) << c.occ;
    }
  }
  put_le16(delem + delem_off::occurs, 0);  // a single field
  uint32_t off = 0;
  EXPECT_TRUE(dbg_fld_offset(delem, 1, &off));
  EXPECT_FALSE(dbg_fld_offset(delem, 2, &off));
}

}  // namespace

namespace {

// The fields the field lines show, by the statement's verb.
TEST(DbgFields, ChosenByTheStatementsOpcode) {
  struct Case {
    const char* verb;
    std::vector<std::string> ops;
    std::vector<std::string> want;  // "AP NAME OCC" of each field
  } cases[] = {
      {"IF", {"0XY", "ORD-NO", "2", "EQ", "0XY", "LIMIT", "3"}, {"0XY ORD-NO 002", "0XY LIMIT 003"}},
      {"SET", {"0XY", "QTY", "", "", "50"}, {"0XY QTY    "}},        // a constant is no field
      {"COMPUTE", {"0XY", "TOTAL", "AI", "+", "0XY", "AMOUNT", "3"}, {"0XY TOTAL AI ", "0XY AMOUNT 003"}},
      {"BLANK", {"0XY", "NOTE", "", ""}, {"0XY NOTE    "}},
      {"PASS", {"0XY", "NOTE", "", "FIELD", "N"}, {"0XY NOTE    "}},
      {"PASS", {"0XY", "ORDERS", "", "RECORD", "N"}, {}},
      {"END LOOP", {"A"}, {"0LA A    "}},
      {"GOTO", {"DONE"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    std::string line;
    SeParseErr err;
    ASSERT_EQ(se_layout_line("", c.verb, c.ops, &line, &err), 1) << err.column;
    uint8_t rec[kStmtRecSize];
    se_stmt_init(rec, SeStmtOwner{});
    ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << err.msg << " " << err.column;
    DbgStmtField f[2];
    int n = dbg_stmt_fields(rec, f);
    std::vector<std::string> got;
    for (int k = 0; k < n; ++k) {
      char occ[3];
      dbg_occ_text(f[k].occ, occ);
      std::string name(f[k].name, 22);
      name.erase(name.find_last_not_of(' ') + 1);
      got.push_back(std::string(f[k].ap, 3) + " " + name + " " + std::string(occ, 3));
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace

// ---------------------------------------------------------------- the tool processes (266, 272)

#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "support/scripted.h"
#include "support/screen_model.h"

namespace {

class DbgToolTest : public DbgStmtTest {
 protected:
  void SetUp() override {
    DbgStmtTest::SetUp();
    program(0);
    real_block();
    pcb.dbg->srf[0] = 11;
    pcb.dbg->srf[1] = 12;
    pcb.handle = 4242;  // the handle invocations know the process by
  }
  void TearDown() override {
    script_results("");
    pi_sys_reset();
    if (pcb.dbg != nullptr) pcb.dbg->srf[0] = pcb.dbg->srf[1] = 0;  // no surfaces of its own to destroy
    DbgStmtTest::TearDown();
  }
  // Registers a tool that records how it was invoked and whether watches
  // were on while it ran.
  void record(const char* name) {
    pi_sys_register("0LA", name, [this](uint8_t* inv) -> uint32_t {
      seen.push_back(ut_trimmed(inv + INVOC_NAME, 30) + " " + std::string(reinterpret_cast<char*>(inv + INVOC_AP), 5) +
                     " " + std::to_string(inv[INVOC_TYPE]) + " " + std::to_string(inv[INVOC_KIND]) + " " +
                     char(inv[INVOC_ORIGIN]) + " " + std::to_string(get_le32(inv + INVOC_SRF)) + "," +
                     std::to_string(get_le32(inv + INVOC_WND)) + " " + std::to_string(get_le32(inv + INVOC_PCB)) +
                     ((com_dbg_ctl_bits & DBG_WATCHES) != 0 ? " watching" : " paused"));
      return INVOC_END;
    });
  }
  // Runs the program stopping at S0 with watches on.
  uint32_t go_watching() {
    IiExecBlock req = request(1, 0);
    com_dbg_ctl_bits = DBG_ENTERED | DBG_WATCHES;
    return run(1, 0, &req);
  }
  std::vector<std::string> seen;
};

TEST_F(DbgToolTest, WatchFieldAndStackRunTheirToolsForTheDebuggedProcessWithWatchesPaused) {
  record("WATCH FIELD");
  record("STACK (EDIT)");
  for (int32_t key : {kDbgWatchField, kDbgStack, kDbgContinue}) screen_standin_push_key(key);
  EXPECT_EQ(go_watching(), uint32_t(INVOC_OK));
  EXPECT_EQ(seen, (std::vector<std::string>{"WATCH FIELD 0LA00 2 0 k 11,12 4242 paused",
                                            "STACK (EDIT) 0LA00 2 0 k 11,12 4242 paused"}));
  // The dialogue went on after each tool, and the watches are on again.
  EXPECT_EQ(shown(), (std::vector<std::string>{"S0", "S0", "S0"}));
  EXPECT_NE(com_dbg_ctl_bits & DBG_WATCHES, 0u);
  EXPECT_EQ(screen_standin_replies_left(), 0u);
}

// A tool that ends fatally, one the system does not hold and one that
// leaves its level by a jump: the dialogue goes on; watches are resumed
// each time, also when the invocation takes the stop with it.
TEST_F(DbgToolTest, AFailingToolLeavesTheDialogueGoingAndTheWatchesResumed) {
  script_results("WATCH_FIELD=37");  // the built-in tool ends fatally
  pi_sys_register("0LA", "STACK (EDIT)", nullptr);
  for (int32_t key : {kDbgWatchField, kDbgStack, kDbgStep, kDbgContinue}) screen_standin_push_key(key);
  EXPECT_EQ(go_watching(), uint32_t(INVOC_OK));
  EXPECT_EQ(shown(), (std::vector<std::string>{"S0", "S0", "S0", "S1"}));
  EXPECT_NE(com_dbg_ctl_bits & DBG_WATCHES, 0u);

  script_results("");
  pi_sys_register("0LA", "WATCH FIELD", [](uint8_t*) -> uint32_t { scope_jump(INVOC_FATAL); });
  watch();
  for (int32_t key : {kDbgWatchField, kDbgContinue}) screen_standin_push_key(key);
  EXPECT_EQ(go_watching(), uint32_t(INVOC_OK));
  EXPECT_EQ(shown(), (std::vector<std::string>{"S0", "S0"}));
  EXPECT_NE(com_dbg_ctl_bits & DBG_WATCHES, 0u);

  // An unwind nobody asked for leaves the stop by a jump; the watches are
  // resumed on the way out.
  pi_sys_register("0LA", "WATCH FIELD", [](uint8_t*) -> uint32_t { return INVOC_UNWIND; });
  watch();
  screen_standin_push_key(kDbgWatchField);
  EXPECT_EQ(go_watching(), uint32_t(INVOC_UNWIND));
  EXPECT_NE(com_dbg_ctl_bits & DBG_WATCHES, 0u);
}

// Stopped on an error, 266 and 272 are not among the commands that act:
// they count as 329 and run no tool.
TEST_F(DbgToolTest, StoppedOnAnErrorTheToolsDoNotRun) {
  record("WATCH FIELD");
  record("STACK (EDIT)");
  IiCtx ctx{};
  ctx.pc = at(1, 0);
  IiExecBlock blk = request(1, 0);
  DbgView v = view(&ctx);
  v.err_pending = 1;
  dbg_view_place(&v);
  uint32_t code = 999;
  for (uint32_t c : {kDbgWatchField, kDbgStack}) EXPECT_EQ(dbg_command(&v, &blk, &ctx, c, &code), 1);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(code, 999u);
  v.err_pending = 0;
  EXPECT_EQ(dbg_command(&v, &blk, &ctx, kDbgStack, &code), 1);
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
