// The debugger's status line at each stop (T/F mask, process, frame, image
// and item numbers of the statement's owner) on the headless window
// manager, and the "DEBUG" front end driving the same stops as the
// character dialogue.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "interp/dbg_windows.h"
#include "interp/internal/dbginit.h"
#include "interp/internal/dbgstmt.h"
#include "interp/ii_fixture.h"
#include "frames/frames.h"
#include "interp/interp_testseam.h"
#include "foundation/codes.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "executors/executors_testseam.h"
#include "screen/screen.h"
#include "support/screen_record.h"
#include "screen/tmnet.h"
#include "support/screen_model.h"

namespace {

// The program, block 1. Statement set 0 runs for the image event point 41
// (image 2 of frame 12), set 1 for the child event point 61 (child 17):
//    0 S0 NOP (T/F)   4 S1 NOP    8 S2 GOSUB 64 (returns to 24)
//   24 S3 NOP        28 S4 END   64 S5 NOP    68 S6 RETURN
//   32 S7 NOP (T/F)  36 S8 NOP   40 S9 END
constexpr uint16_t kStmtOff[] = {0, 4, 8, 24, 28, 64, 68, 32, 36, 40};
constexpr int kStmts = 10;
constexpr int kSetA = 7;  // S0-S6 are set 0, S7-S9 set 1
constexpr uint16_t kEpImage = 41, kEpChild = 61;

// The T/F levels the first statement of each set leaves: S0 the first
// level (shown first) true, S7 the first false and the second true.
void tf_nop(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* base = MADDR(blk->inst_arb, 1);
  if (ctx->pc == base) SET_TF(TF_TRUE, 10, &ctx->tf_msk);
  if (ctx->pc == base + 32) {
    SET_TF(TF_FALSE, 10, &ctx->tf_msk);
    SET_TF(TF_TRUE, 8, &ctx->tf_msk);
  }
  PC_ADJUST(kInstBareLen, ctx);
}

class DbgStat : public IiFixture {
 protected:
  explicit DbgStat(bool shows = true) : IiFixture(shows) {}
  void SetUp() override {
    IiFixture::SetUp();
    dbgstmt_reset_for_tests();
    ii_inst_fns[INST_NOP] = ii_inst_fns[INST_NOP + 1] = tf_nop;
    screen_standin_reset();
    unsetenv("KIVO_OLD_DBG");
    compiled_records();
  }
  void TearDown() override {
    screen_watch_shows(nullptr);
    unsetenv("KIVO_OLD_DBG");
    tmnet_handshake_reset(0, 0);
    pi_sys_reset();
    piexec_reset_for_tests();
    IiFixture::TearDown();
    dbgstmt_reset_for_tests();
  }

  // The module's frame, image and child records the statement keys name.
  void compiled_records() {
    em.assign(kEmBlkSize, 0);
    module.em = em.data();
    std::vector<uint8_t> frm(kCfrmSize, 0), img(kCimgSize, 0), chld(kCchldSize, 0);
    put_le32(frm.data() + CFRM_SEQ, 3);
    put_le32(frm.data() + CFRM_NO, 12);
    put_le32(img.data() + CIMG_SEQ, 5);
    put_le32(img.data() + CIMG_FRM_SEQ, 3);
    img[CIMG_NO] = 2;
    put_le32(chld.data() + CCHLD_SEQ, 6);
    put_le32(chld.data() + CCHLD_NO, 17);
    sub_file(EMS_CFRM, "FR", frm);
    sub_file(EMS_CIMG, "IM", img);
    sub_file(EMS_CCHLD, "CH", chld);
  }
  void sub_file(EmSub sub, const char* code, std::vector<uint8_t>& rec) {
    ARB* a = mem_file([&](FDB* f) {
      INIT_FDB(f, FI_KIND_MEM, uint16_t(rec.size()), 0, nullptr, 0);
      INIT_UNIQUE_PATH(f, "TS", code, PATH_TYPE_DATA);
    });
    ASSERT_NE(a, nullptr);
    write(a, rec);
    put_le32(em.data() + em_handle_off(sub), fm_arb_handles.put(a));
  }

  // The program with breakpoints on the statements `brk`.
  void program(const std::vector<int>& brk) {
    blocks.clear();
    uint8_t* b = block(1);
    auto flags = [&](int s) {
      bool on = std::find(brk.begin(), brk.end(), s) != brk.end();
      return uint8_t(kInstFlagStmt | (on ? kInstFlagBreak : 0));
    };
    for (int s : {0, 1, 3, 5, 7, 8}) op(b, kStmtOff[s], INST_NOP, flags(s));
    uint8_t* g = op(b, 8, INST_GOSUB, flags(2));
    inst_addr_put(g + GOSUB_OFF_TARGET, InstAddr{1, 64});
    inst_addr_put(g + GOSUB_OFF_RETURN, InstAddr{1, 24});
    op(b, 28, INST_END, flags(4));
    op(b, 68, INST_RETURN, flags(6));
    op(b, 40, INST_END, flags(9));
    reload();
  }

  // The debugger block as the start-up leaves it for the program: one trap
  // per statement, two statement sets, a statement window of one line
  // (window 99, the current statement written as "S<n>"), the status line
  // in window 98, no statement file.
  void block_of_program() {
    auto* d = new DbgBlk;
    d->inst_arb = inst;
    d->trap_cnt = kStmts;
    d->traps.assign(size_t(kStmts) * kTrapSize, 0);
    for (int s = 0; s < kStmts; ++s) {
      uint8_t* t = d->traps.data() + size_t(s) * kTrapSize;
      bool a = s < kSetA;
      put_le32(t + TRAP_ADDR, 1u | uint32_t(kStmtOff[s]) << 16);
      put_le32(t + TRAP_SEQ, 100u + uint32_t(a ? s : s - kSetA));
      put_le16(t + TRAP_EP, a ? kEpImage : kEpChild);
      put_le16(t + TRAP_TOC, a ? 0 : 1);
      d->trap_ndx.push_back(uint32_t(s));
    }
    std::stable_sort(d->trap_ndx.begin(), d->trap_ndx.end(), [d](uint32_t x, uint32_t y) {
      return dbg_addr_key(dbg_trap(d, x).inst_addr) < dbg_addr_key(dbg_trap(d, y).inst_addr);
    });
    d->toc.assign(2 * kTocSize, 0);
    struct {
      uint16_t ep, owner;
      uint32_t first, last;
    } sets[2] = {{kEpImage, 5, 0, kSetA - 1}, {kEpChild, 6, kSetA, kStmts - 1}};
    for (uint16_t n = 0; n < 2; ++n) {
      uint8_t* toc = d->toc.data() + size_t(n) * kTocSize;
      toc[TOC_EP] = uint8_t(sets[n].ep);
      put_le16(toc + TOC_NO, n);
      put_le16(toc + TOC_OWNER, sets[n].owner);
      put_le32(toc + TOC_FIRST, sets[n].first);
      put_le32(toc + TOC_LAST, sets[n].last);
    }
    d->toc_cnt = 2;
    // Set 0's display lines as the window shows them.
    d->disp.assign(size_t(kSetA) * kDbgLineSize, 0);
    for (int s = 0; s < kSetA; ++s) {
      uint8_t* line = d->disp.data() + size_t(s) * kDbgLineSize;
      put_le32(line + DBG_LINE_TRAP, uint32_t(s));
      std::memset(line + DBG_LINE_TEXT, ' ', kDbgStmtText);
      line[DBG_LINE_TEXT] = 'S';
      line[DBG_LINE_TEXT + 1] = char('0' + s);
    }
    d->stmt_rows = 1;
    d->scr_cols = 80;
    for (DbgFldLine& l : d->fld) l.value.assign(80, ' ');
    d->wnd_stmt = dbg_test_window(1, 80);
    d->wnd_status = dbg_test_window(1, 80);
    ASSERT_NE(d->wnd_stmt, 0u);
    ASSERT_NE(d->wnd_status, 0u);
    std::memcpy(d->proc_type, "INP   ", 6);
    std::memcpy(d->stmt_ap, "TST", 3);
    delete pcb.dbg;
    pcb.dbg = d;
    com->com_no_db_traps = 0;
  }

  // Runs the program from a statement as event point `ep` runs it.
  uint32_t go(int stmt, uint16_t ep) {
    IiExecBlock b = request(1, kStmtOff[stmt]);
    b.ep = ep;
    com_dbg_ctl_bits = DBG_ENTERED;
    return run_level(&b);
  }

  // Records at every show what the statement window (its first two
  // characters) and the status window hold; `sample` does the same for a
  // stop shown without the window manager's show.
  void watch() {
    stmts_seen.clear();
    statuses_seen.clear();
    screen_watch_shows([this](const WmModelView& m) { sample(m); });
  }
  void sample(const WmModelView& m) {
    if (pcb.dbg == nullptr) return;
    const std::vector<std::string> stmt = dbg_window_rows(m, pcb.dbg->wnd_stmt);
    const std::vector<std::string> status = dbg_window_rows(m, pcb.dbg->wnd_status);
    stmts_seen.push_back(stmt.empty() ? std::string() : stmt[0].substr(0, 2));
    statuses_seen.push_back(status.empty() ? std::string() : status[0]);
  }
  static size_t char_shows() {
    size_t n = 0;
    for (const std::string& c : screen_standin_calls()) n += c.rfind("wm_show_new", 0) == 0 ? 1 : 0;
    return n;
  }

  // A status line of 80 columns with the items at their columns (from 1).
  static std::string status(const char* tf, const char* frame, const char* image, const char* item) {
    std::string line(80, ' ');
    auto at = [&](int col, const std::string& text) { line.replace(size_t(col - 1), text.size(), text); };
    at(1, tf);
    at(7, "ORDER ENTRY");
    at(38, frame);
    at(46, image);
    at(50, item);
    at(80 - 22, "INP");
    return line;
  }

  std::vector<uint8_t> em;
  std::vector<std::string> stmts_seen, statuses_seen;
};

// Two stops in different event points: each status line carries the T/F
// mask the statements before it left, and the frame, image and item of its
// own statement set's owner.
TEST_F(DbgStat, TheStatusLineIsFilledAtEveryStop) {
  program({1, 8});
  block_of_program();
  watch();
  screen_standin_push_key(kDbgContinue);
  EXPECT_EQ(go(0, kEpImage), uint32_t(INVOC_OK));
  screen_standin_push_key(kDbgContinue);
  EXPECT_EQ(go(7, kEpChild), uint32_t(INVOC_OK));
  EXPECT_EQ(screen_standin_replies_left(), 0u);
  const std::vector<std::string> want = {status("T    ", "0000012", "002", "      0"),
                                         status("FT   ", "0000000", "000", "     17")};
  EXPECT_EQ(statuses_seen, want);
  // The block keeps the last stop's items for the GUI front end.
  EXPECT_EQ(pcb.dbg->item_no, 17u);
  EXPECT_EQ(std::string(pcb.dbg->tf, 5), "FT   ");
}

// The same dialogue once through the character front end and once through
// the "DEBUG" process of a graphical client: a breakpoint, a step, a step
// over the GOSUB, a continue to the next breakpoint and a continue. Both
// stop at the same statements with the same status lines, and "DEBUG" gets
// each stop's T/F mask and description (frame and image) in DBGIF.
TEST_F(DbgStat, TheDebugProcessDrivesTheSameStopsAsTheCharacterDialogue) {
  const std::vector<uint32_t> answers = {kDbgStep, kDbgStepOver, kDbgContinue, kDbgContinue};
  std::vector<std::string> dbgif;  // T/F mask and description "DEBUG" read at each show
  size_t shows = 0;
  pi_sys_register("0LA", "DEBUG", [this, &dbgif, &answers, &shows](uint8_t*) -> uint32_t {
    sample(screen_model_view());
    // A dialogue that never gets the command back would show forever.
    if (dbgif.size() > 2 * answers.size()) {
      std::fprintf(stderr, "\"DEBUG\" shown %zu times: its commands do not reach the dialogue\n", dbgif.size());
      std::abort();
    }
    FDB f;
    INIT_DBGIF_FDB(&f);
    if (FM_OPEN(&f, com->com_gbl_scope, 0, 1, 15)) {
      uint8_t rec[kDbgIfSize];
      if (fp_one_read(f.fdb_arb, rec, kDbgIfSize)) dbgif.emplace_back(reinterpret_cast<char*>(rec), DBGIF_F1_AP);
      FM_CLOSE(f.fdb_arb, 0);
    }
    // The operator answers each show with the next command.
    return dbg_answer_show(answers[std::min(shows++, answers.size() - 1)]);
  });
  ASSERT_EQ(pi_init(), 1);
  std::vector<std::string> stops[2], statuses[2];
  for (int gui = 0; gui < 2; ++gui) {
    SCOPED_TRACE(gui ? "DEBUG" : "character dialogue");
    program({1, 4});
    block_of_program();
    screen_standin_reset();
    watch();
    tmnet_handshake_reset(1, 0);  // a graphical client
    if (gui) {
      unsetenv("KIVO_OLD_DBG");
    } else {
      setenv("KIVO_OLD_DBG", "1", 1);
      for (uint32_t a : answers) screen_standin_push_key(int32_t(a));
    }
    EXPECT_EQ(go(0, kEpImage), uint32_t(INVOC_OK));
    stops[gui] = stmts_seen;
    statuses[gui] = statuses_seen;
    EXPECT_EQ(char_shows(), gui ? 0u : answers.size());
    EXPECT_EQ(screen_standin_replies_left(), 0u);
  }
  EXPECT_EQ(stops[0], (std::vector<std::string>{"S1", "S2", "S3", "S4"}));
  EXPECT_EQ(stops[1], stops[0]);
  EXPECT_EQ(statuses[1], statuses[0]);
  ASSERT_EQ(statuses[0].size(), 4u);
  EXPECT_EQ(statuses[0][0], status("T    ", "0000012", "002", "      0"));
  std::string desc = "T    ORDER ENTRY" + std::string(19, ' ') + " 0000012.002 INP ";
  desc.resize(DBGIF_F1_AP, ' ');  // the event point's name and the rest blank
  EXPECT_EQ(dbgif, std::vector<std::string>(answers.size(), desc));
}

// The memory files' driver with a fault seam: while `g_refused` names an
// operation, that operation on a record of `g_refused_len` bytes (DBGIF's
// or DBGSTMT's) fails as a full store would.
enum Refused : uint8_t { kNone, kWrite, kRewrite };
Refused g_refused = kNone;
uint16_t g_refused_len = 0;
fms_fn g_faulty_mm;
const fms_fn* g_mm = nullptr;

bool refused(ARB* arb, Refused op) {
  if (g_refused != op || arb->arb_rlen != g_refused_len) return false;
  arb->arb_stat = FI_SYS_ERR;
  return true;
}
int faulty_write(ARB* arb, STRM* s) { return refused(arb, kWrite) ? 0 : g_mm->write(arb, s); }
int faulty_rewrite(ARB* arb, STRM* s) { return refused(arb, kRewrite) ? 0 : g_mm->rewrite(arb, s); }

// A DBGIF or DBGSTMT write the file manager refuses ends the dialogue with
// a system error, and the process goes on as after continue. "DEBUG" pages
// forward at every show, so a dialogue that took a failed write for an
// answer would show that stop for ever. The refusal starts at the first
// stop (DBGIF's first record), after "DEBUG"'s first answer (the
// dialogue's next write), or holds only while "DEBUG" answers (its own
// rewrite fails and its run ends with INVOC_FATAL).
enum When : uint8_t { kFromTheStart, kAfterTheFirstAnswer, kWhileAnswering };
struct WriteFault {
  const char* name;
  When when;
  Refused op;
  uint16_t len;
  const char* report;
  std::vector<uint32_t> results;  // of "DEBUG"'s runs
};

class DbgStatWriteFault : public DbgStat, public ::testing::WithParamInterface<WriteFault> {
 protected:
  DbgStatWriteFault() : DbgStat(false) {}  // its faults come back without the console
  void SetUp() override {
    DbgStat::SetUp();
    g_mm = fms_table(FMS_TYPE_MM);
    ASSERT_NE(g_mm, nullptr);
    g_faulty_mm = *g_mm;
    g_faulty_mm.write = faulty_write;
    g_faulty_mm.rewrite = faulty_rewrite;
    fms_register(FMS_TYPE_MM, &g_faulty_mm);
  }
  void TearDown() override {
    g_refused = kNone;
    DbgStat::TearDown();
    fms_register(FMS_TYPE_MM, g_mm);
  }
};

TEST_P(DbgStatWriteFault, EndsTheDialogueAndTheProcessGoesOn) {
  const WriteFault& c = GetParam();
  std::vector<uint32_t> results;
  pi_sys_register("0LA", "DEBUG", [&](uint8_t*) -> uint32_t {
    if (results.size() >= 4) {
      std::fprintf(stderr, "\"DEBUG\" shown %zu times: the dialogue took a failed write for an answer\n",
                   results.size() + 1);
      std::abort();
    }
    if (c.when == kWhileAnswering) g_refused = c.op;
    uint32_t r = dbg_answer_show(323);  // the operator's command at every show
    if (c.when != kFromTheStart) g_refused = c.when == kAfterTheFirstAnswer ? c.op : kNone;
    results.push_back(r);
    return r;
  });
  ASSERT_EQ(pi_init(), 1);
  program({1});
  block_of_program();
  tmnet_handshake_reset(1, 0);
  g_refused_len = c.len;
  g_refused = c.when == kFromTheStart ? c.op : kNone;
  ut_dbg[0] = '\0';
  EXPECT_EQ(go(0, kEpImage), uint32_t(INVOC_OK));
  g_refused = kNone;
  EXPECT_EQ(results, c.results);
  EXPECT_NE(std::string(ut_dbg).find(c.report), std::string::npos) << ut_dbg;
}

INSTANTIATE_TEST_SUITE_P(
    GuiFiles, DbgStatWriteFault,
    ::testing::Values(
        WriteFault{"DbgifFirstRecord", kFromTheStart, kWrite, kDbgIfSize, "gui_files() - can't add DBGIF", {}},
        WriteFault{"DbgifRewrite", kAfterTheFirstAnswer, kRewrite, kDbgIfSize, "invoc_dbg_proc() - can't upd DBGIF",
                   {INVOC_END}},
        WriteFault{"DbgstmtWrite", kAfterTheFirstAnswer, kWrite, kDbgStmtSize,
                   "fill_dbg_stmt_fi() - can't add DBGSTMT", {INVOC_END}},
        WriteFault{"DebugsOwnRewrite", kWhileAnswering, kRewrite, kDbgIfSize, "dbg_sys_debug() - can't upd DBGIF",
                   {INVOC_FATAL}}),
    [](const ::testing::TestParamInfo<WriteFault>& info) { return std::string(info.param.name); });

// A show that failed leaves the dialogue at once with code 0, on an error
// stop too (where 0 would otherwise do nothing); the error stays pending
// for the caller.
TEST_F(DbgStat, AFailedShowLeavesTheDialogueEvenOnAnErrorStop) {
  for (uint8_t err : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(err));
    DbgView v;
    v.err_pending = err;
    IiExecBlock b{};
    IiCtx ctx{};
    uint32_t code = kDbgAgain;
    int shows = 0;
    dbg_stmt_loop(&v, &b, &ctx, &code, [&shows](DbgView*) {
      return ++shows < 3 ? uint32_t(kDbgShowFailed) : uint32_t(kDbgCancel);  // cancel: the guard
    });
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(code, uint32_t(kDbgContinue));
    EXPECT_EQ(v.err_pending, err);
  }
}

}  // namespace
